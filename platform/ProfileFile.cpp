#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ErrnoText.h"
#include "platform/NoCase.h"
#include "platform/ReplaceFile.h"
#include "platform/UniqueFd.h"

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
        result.reason =
            ErrnoText(errno == ELOOP ? "it is a symbolic link loop" : "it cannot be reached", errno);
        return result;
    }
    if (!S_ISREG(named.st_mode)) {
        result.state = ReadState::Refused;
        result.reason = NotARegularFile(named.st_mode);
        return result;
    }
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return result;
        }
        result.state = ReadState::Refused;
        result.reason = ErrnoText("it cannot be read", errno);
        return result;
    }
    struct stat opened {};
    if (fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        // Replaced between the look and the opening.
        result.state = ReadState::Refused;
        result.reason = NotARegularFile(opened.st_mode);
        return result;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.state = ReadState::Refused;
            result.reason = ErrnoText("it cannot be read", errno);
            return result;
        }
        break;
    }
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

// The content as the whole of the new file at path.
bool WriteWhole(const std::string& path, const std::string& content, std::string* error) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) {
        *error = ErrnoText("it cannot be written", errno);
        return false;
    }
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = ErrnoText("it cannot be written", n < 0 ? errno : ENOSPC);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // A write that failed late is told by the close.
    if (!fd.Close()) {
        *error = ErrnoText("it cannot be written", errno);
        return false;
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
    if (!IsReplaceable(m_path, reason)) {
        return false;
    }
    ReadResult file = ReadLines(m_path);
    if (file.state == ReadState::Refused) {
        // What the file holds would be lost with it.
        *reason = file.reason;
        return false;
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
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    return ReplaceFile(
        m_path,
        [&content](const std::string& file, std::string* why) { return WriteWhole(file, content, why); },
        reason);
}

}  // namespace platform
