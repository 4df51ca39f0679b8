#include "platform/ProfileFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Reason(const char* what, int error) {
    std::string text = what;
    text += " (";
    text += std::strerror(error);
    text += ")";
    return text;
}

// What a settings path names, told apart so that a writer never replaces what is not its own.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

enum class ReadState { Missing, Read, Refused };

struct ReadResult {
    ReadState state = ReadState::Missing;
    std::string reason;  // why it was refused
    std::vector<std::string> lines;
};

// The file as lines, without their line ends (CR LF or plain LF). Only a regular file is opened, and
// without blocking: a FIFO or a device named as the settings file is never waited on.
ReadResult ReadLines(const std::string& path) {
    ReadResult result;
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return result;  // also a symbolic link that leads nowhere
        }
        result.state = ReadState::Refused;
        result.reason = Reason(errno == ELOOP ? "it is a symbolic link loop" : "it cannot be reached", errno);
        return result;
    }
    if (!S_ISREG(named.st_mode)) {
        result.state = ReadState::Refused;
        result.reason = KindOf(named.st_mode);
        return result;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return result;
        }
        result.state = ReadState::Refused;
        result.reason = Reason("it cannot be read", errno);
        return result;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        // Replaced between the look and the opening.
        ::close(fd);
        result.state = ReadState::Refused;
        result.reason = KindOf(opened.st_mode);
        return result;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            result.state = ReadState::Refused;
            result.reason = Reason("it cannot be read", error);
            return result;
        }
        break;
    }
    ::close(fd);
    result.state = ReadState::Read;

    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos) {
            end = content.size();
        }
        size_t stop = end;
        if (stop > start && content[stop - 1] == '\r') {
            --stop;
        }
        result.lines.emplace_back(content, start, stop - start);
        start = next;
    }
    return result;
}

// A file saved by an editor as UTF-8 may start with a byte order mark; it belongs to no name.
std::string_view TrimLine(std::string_view line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        line.remove_prefix(kByteOrderMark.size());
    }
    return Trim(line);
}

// "[name]" opens a section; the name is what stands between the brackets, blanks trimmed.
std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view text = TrimLine(line);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
        return Trim(text.substr(1));
    }
    return Trim(text.substr(1, close - 1));
}

// "key=value" inside a section; comment lines (';') are never keys.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKey(std::string_view line) {
    const std::string_view text = TrimLine(line);
    if (text.empty() || text.front() == ';' || text.front() == '[') {
        return std::nullopt;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

struct Location {
    std::optional<size_t> sectionLine;  // the line that opens the first matching section
    std::optional<size_t> keyLine;      // the first matching key in it
    size_t insertAt = 0;                // where a new key of that section goes
};

Location Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    Location location;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            if (inSection) {
                break;  // only the first section of that name is looked at
            }
            if (EqualNoCase(*name, section)) {
                inSection = true;
                location.sectionLine = i;
                location.insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!Trim(lines[i]).empty()) {
            location.insertAt = i + 1;  // new keys follow the section's last non-blank line
        }
        if (const auto parsed = ParseKey(lines[i])) {
            if (EqualNoCase(parsed->key, key)) {
                location.keyLine = i;
                return location;
            }
        }
    }
    return location;
}

bool Contains(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// The file a write replaces: the settings path itself, or the regular file a symbolic link leads to.
struct Target {
    std::string path;
    bool exists = false;
    struct stat status {};
};

bool FindTarget(const std::string& path, Target* target, std::string* error) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) {
        if (errno == ENOENT) {
            target->path = path;  // a new file; a missing folder shows when the file is made
            return true;
        }
        *error = Reason("it cannot be reached", errno);
        return false;
    }
    target->path = path;
    if (S_ISLNK(named.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            if (errno == ENOENT) {
                *error = "it is a symbolic link that leads nowhere";
            } else if (errno == ELOOP) {
                *error = "it is a symbolic link loop";
            } else {
                *error = Reason("its symbolic link cannot be followed", errno);
            }
            return false;
        }
        target->path = resolved;  // a settings file reached through a symbolic link stays a link
        if (lstat(resolved, &named) != 0) {
            *error = Reason("its symbolic link cannot be followed", errno);
            return false;
        }
    }
    if (!S_ISREG(named.st_mode)) {
        *error = KindOf(named.st_mode);
        return false;
    }
    target->exists = true;
    target->status = named;
    return true;
}

// Temporary files of this program beside a settings file "NAME" are ".NAME.PID.SEQUENCE.tmp".
std::string TemporaryPrefix(const std::string& base) {
    return "." + base + ".";
}
constexpr std::string_view kTemporarySuffix = ".tmp";

// The process that made a temporary file of ours, from its name; 0 when the name is not one of ours.
pid_t TemporaryOwner(std::string_view name, const std::string& prefix) {
    if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
        return 0;
    }
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
    const size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == middle.size()) {
        return 0;
    }
    uint64_t pid = 0;
    for (size_t i = 0; i < middle.size(); ++i) {
        if (i == dot) {
            continue;
        }
        if (middle[i] < '0' || middle[i] > '9') {
            return 0;
        }
        if (i < dot) {
            pid = pid * 10 + static_cast<uint64_t>(middle[i] - '0');
            if (pid > INT32_MAX) {
                return 0;
            }
        }
    }
    return static_cast<pid_t>(pid);
}

// A write that was killed between making its temporary file and renaming it left that file behind;
// the next write removes it. A file of a process that still runs is its write in progress. Writers of
// this process are serialised, so none of its own is in progress here.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    const pid_t self = getpid();
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(directory)) {
        const pid_t owner = TemporaryOwner(entry->d_name, prefix);
        if (owner > 0 && (owner == self || (kill(owner, 0) != 0 && errno == ESRCH))) {
            stale.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    for (const std::string& name : stale) {
        unlinkat(AT_FDCWD, (folder + "/" + name).c_str(), 0);
    }
}

bool WriteAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Writes the lines to a temporary file beside the target and renames it over the target, so a reader
// sees either the old file or the new one, never a part. The file is made unnamed where the file
// system allows it (O_TMPFILE) and gets its temporary name only once it is whole and on disk, so a
// killed write leaves a file behind only in the moment between naming and renaming.
bool WriteAtomically(const Target& target, const std::vector<std::string>& lines, std::string* error) {
    const size_t slash = target.path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
    const std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    RemoveStaleTemporaries(folder, base);

    static std::atomic<uint32_t> sequence{0};
    const std::string temporary = folder + "/" + TemporaryPrefix(base) + std::to_string(getpid()) + "." +
                                  std::to_string(sequence.fetch_add(1)) + std::string(kTemporarySuffix);
    // A new file gets the usual permissions less the umask; a replaced one keeps its own.
    constexpr mode_t kNewFileMode = 0666;
    bool named = false;
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        named = fd >= 0;
    }
    if (fd < 0) {
        *error = Reason("its folder cannot be written", errno);
        return false;
    }
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    bool ok = true;
    int failure = 0;
    const auto step = [&ok, &failure](bool done) {
        if (!done) {
            ok = false;
            failure = errno;
        }
        return done;
    };
    if (target.exists) {
        step(fchmod(fd, target.status.st_mode & 07777) == 0);
        if (ok && (target.status.st_uid != geteuid() || target.status.st_gid != getegid())) {
            // Kept where we may (as the owner's group, or as root); a file we may not give away is
            // still written.
            [[maybe_unused]] const int ignored = fchown(fd, target.status.st_uid, target.status.st_gid);
        }
    }
    if (ok && step(WriteAll(fd, content)) && step(fsync(fd) == 0) && !named) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        named = step(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0);
    }
    if (::close(fd) != 0 && ok) {
        step(false);
    }
    if (ok) {
        step(std::rename(temporary.c_str(), target.path.c_str()) == 0);
    }
    if (!ok) {
        if (named) {
            ::unlink(temporary.c_str());
        }
        *error = Reason("it cannot be written", failure);
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

std::string KeyLineText(std::string_view key, const std::string& value) {
    std::string text(key);
    text.append("=");
    text.append(value);
    return text;
}

// Writers in this process are serialised, so two threads never lose each other's change.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : m_path(std::move(path)) {}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue, size_t maxLength) const {
    if (maxLength == 0) {
        return {};
    }
    const ReadResult file = ReadLines(m_path);
    const std::vector<std::string>& lines = file.lines;
    const Location location = Find(lines, section, key);
    std::string value;
    if (location.keyLine) {
        value = std::string(ParseKey(lines[*location.keyLine])->value);
    } else {
        // As the Windows call does, trailing blanks of the default are dropped.
        const size_t last = defaultValue.find_last_not_of(kBlanks);
        value = last == std::string::npos ? std::string() : defaultValue.substr(0, last + 1);
    }
    if (value.size() > maxLength - 1) {
        value.resize(maxLength - 1);
    }
    return value;
}

bool ProfileFile::HasSection(const std::string& section) const {
    const ReadResult file = ReadLines(m_path);
    return Find(file.lines, section, std::string_view()).sectionLine.has_value();
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string text = GetString(section, key, std::string(), 260);
    if (text.empty()) {
        return defaultValue;  // an empty value reads as a missing one, as the Windows call has it
    }
    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    // 32-bit unsigned arithmetic: an overlong number wraps as the Windows conversion does, without
    // undefined behaviour.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int>(value);
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value,
                              std::string* error) {
    return WriteStrings({ProfileValue{section, key, value}}, error);
}

bool ProfileFile::WriteStrings(const std::vector<ProfileValue>& values, std::string* error) {
    std::string ignored;
    std::string* reason = error != nullptr ? error : &ignored;
    reason->clear();
    for (const ProfileValue& entry : values) {
        // A line break in any part would make new lines of the file (and let a value forge other
        // keys); a bracket in a section name or an '=' in a key could never be read back as written.
        if (entry.key.empty() || Trim(entry.key).empty() || Contains(entry.section, "\r\n]") ||
            Contains(entry.key, "\r\n=") || Contains(entry.value, "\r\n")) {
            *reason = "a name or value holds what the file cannot keep";
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(WriteMutex());
    Target target;
    if (!FindTarget(m_path, &target, reason)) {
        return false;
    }
    ReadResult file = ReadLines(target.path);
    if (file.state == ReadState::Refused) {
        // What the file holds would be lost with it.
        *reason = file.reason;
        return false;
    }
    if (target.exists && file.state == ReadState::Missing) {
        target.exists = false;  // removed meanwhile: made afresh
    }
    std::vector<std::string>& lines = file.lines;
    for (const ProfileValue& entry : values) {
        const Location location = Find(lines, entry.section, entry.key);
        if (location.keyLine) {
            // In place: the key keeps its spelling and its position.
            const std::string_view stored = ParseKey(lines[*location.keyLine])->key;
            lines[*location.keyLine] = KeyLineText(stored, entry.value);
        } else if (location.sectionLine) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(location.insertAt),
                         KeyLineText(Trim(entry.key), entry.value));
        } else {
            if (!lines.empty() && !Trim(lines.back()).empty()) {
                lines.emplace_back();
            }
            std::string header = "[";
            header.append(Trim(entry.section));
            header.append("]");
            lines.push_back(std::move(header));
            lines.push_back(KeyLineText(Trim(entry.key), entry.value));
        }
    }
    return WriteAtomically(target, lines, reason);
}

}  // namespace platform
