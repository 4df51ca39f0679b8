#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The file as lines, without their line ends (CR LF or plain LF).
std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
    std::vector<std::string> lines;
    *exists = false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return lines;
    }
    *exists = true;
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, got);
    }
    std::fclose(file);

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
        lines.emplace_back(content, start, stop - start);
        start = next;
    }
    return lines;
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

// Writes the lines to a temporary file beside the target and renames it over the target, so a reader
// sees either the old file or the new one, never a part.
bool WriteAtomically(const std::string& path, const std::vector<std::string>& lines) {
    std::string target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        target = resolved;  // a settings file reached through a symbolic link stays a link
    }
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    mode_t mode;
    if (stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    bool ok = fchmod(fd, mode) == 0;
    size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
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
    bool exists;
    const std::vector<std::string> lines = ReadLines(m_path, &exists);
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
    bool exists;
    const std::vector<std::string> lines = ReadLines(m_path, &exists);
    return Find(lines, section, std::string_view()).sectionLine.has_value();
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

bool ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A line break in any part would make new lines of the file (and let a value forge other keys);
    // a bracket in a section name or an '=' in a key could never be read back as written.
    if (key.empty() || Trim(key).empty() || Contains(section, "\r\n]") || Contains(key, "\r\n=") ||
        Contains(value, "\r\n")) {
        return false;
    }
    std::lock_guard<std::mutex> lock(WriteMutex());
    bool exists;
    std::vector<std::string> lines = ReadLines(m_path, &exists);
    const Location location = Find(lines, section, key);
    if (location.keyLine) {
        // In place: the key keeps its spelling and its position.
        const std::string_view stored = ParseKey(lines[*location.keyLine])->key;
        lines[*location.keyLine] = KeyLineText(stored, value);
    } else if (location.sectionLine) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(location.insertAt),
                     KeyLineText(Trim(key), value));
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) {
            lines.emplace_back();
        }
        std::string header = "[";
        header.append(Trim(section));
        header.append("]");
        lines.push_back(std::move(header));
        lines.push_back(KeyLineText(Trim(key), value));
    }
    return WriteAtomically(m_path, lines);
}

}  // namespace platform
