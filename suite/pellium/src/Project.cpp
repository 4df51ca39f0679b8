/*
 * Parses the text of a project file into nested maps of sections and keys and keeps the latest
 * result for the whole process. Current is the way in from a path: under a mutex it compares the
 * file's Stamp with the stored one and, when they differ, reads the file and builds a new object.
 * Names are trimmed and lower-cased both when stored and when looked up, so the two sides meet in
 * the same form. Parsed objects are handed out const, and a replaced one lives on until its last
 * holder lets go of it.
 */
#include "suite/pellium/src/Project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

namespace pellium {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the caller's text and lives no longer than that. A carriage return is
// not a blank here, which is why the constructor strips it before calling this.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Changes A to Z alone, whatever the locale; the bytes of other letters stay as they are, so such
// letters match only in the same case.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Only a regular file is read, and without waiting on whatever else may stand at the path.
bool ReadFile(const std::string& path, struct stat* status, std::string* content) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The status comes from the open descriptor, so it describes the very file the bytes are read
    // from, even if another file has taken the path since Current looked at it.
    bool read = fstat(fd, status) == 0 && S_ISREG(status->st_mode);
    char buffer[65536];
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content->append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            read = false;
        }
    }
    close(fd);
    return read;
}

// What tells one version of the file from another.
struct Stamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so a default Stamp equals no file's stamp and forces a read at
    // the next call that finds one.
    off_t size = -1;
    timespec modified{};
    bool operator==(const Stamp& other) const {
        return path == other.path && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

Stamp StampOf(const std::string& path, const struct stat& status) {
    return {path, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

}  // namespace

CProject::CProject(const std::string& content) {
    Keys* section = nullptr;  // null outside a section, and in a later section of a name already seen
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string_view line(content.data() + start, end - start);
        // Moved on before the continue statements below, which would otherwise repeat the same
        // line forever. After a last line without a line end, start is one past the size and the
        // loop ends.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            line.remove_prefix(kByteOrderMark.size());
        }
        line = Trim(line);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is ignored.
            const size_t close = line.find(']');
            const std::string name =
                Lower(Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1)));
            // A repeated name leaves section null, so its keys are skipped, not merged into the
            // first section. The pointer stays valid while sections are added, as map elements do
            // not move.
            const auto [place, added] = m_sections.try_emplace(name);
            section = added ? &place->second : nullptr;
            continue;
        }
        const size_t equals = line.find('=');
        if (section != nullptr && equals != std::string_view::npos) {
            // Split at the first '=', so "A=b=c" stores "b=c" under "a".
            section->try_emplace(Lower(Trim(line.substr(0, equals))),
                                 std::string(Trim(line.substr(equals + 1))));
        }
    }
}

bool CProject::HasSection(const std::string& section) const {
    return m_sections.count(Lower(Trim(section))) != 0;
}

// The pointer leads into this object's map; the caller must hold the project for as long as it
// uses the value.
const std::string* CProject::Find(const std::string& section, const std::string& key) const {
    const auto found = m_sections.find(Lower(Trim(section)));
    if (found == m_sections.end()) {
        return nullptr;
    }
    const auto value = found->second.find(Lower(Trim(key)));
    return value == found->second.end() ? nullptr : &value->second;
}

std::shared_ptr<const CProject> CProject::Current(const std::string& path) {
    static std::mutex mutex;
    static Stamp stamp;
    static std::shared_ptr<const CProject> parsed = std::make_shared<CProject>(std::string());
    // Held through reading and parsing too, so callers arriving together wait for one parse
    // instead of each doing their own.
    const std::lock_guard lock(mutex);
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        // The stamp is cleared along with the content. Otherwise the same file coming back
        // unchanged would match the old stamp and be answered with the empty project.
        stamp = Stamp{};
        parsed = std::make_shared<CProject>(std::string());
        return parsed;
    }
    if (StampOf(path, status) == stamp) {
        return parsed;
    }
    std::string content;
    struct stat opened {};
    if (!ReadFile(path, &opened, &content)) {
        stamp = Stamp{};
        parsed = std::make_shared<CProject>(std::string());
        return parsed;
    }
    // Stamped as opened: a change made while it was read shows as a change at the next call.
    stamp = StampOf(path, opened);
    parsed = std::make_shared<CProject>(content);
    return parsed;
}

}  // namespace pellium
