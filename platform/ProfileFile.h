#pragma once
#include <string>
#include <vector>

namespace platform {

// Sectioned key=value settings file with the semantics of the Windows private-profile calls:
// - section and key names are compared without regard to case; the first match wins;
// - reading never fails: a missing file, section or key gives the default;
// - writing replaces a value in place, creates the file, section and key as needed, keeps every
//   other line (comments, unknown lines) untouched, writes CR LF line ends, and replaces the file
//   through ReplaceFile (platform/ReplaceFile.h): atomically, keeping its owner, mode and links;
// - no quoting or escaping: "DTR High At Startup=1" is stored as it stands.
// Every call reads the file afresh, so several objects or processes may use the same file.
//
// Only a regular file is ever read or replaced: what ReplaceFile refuses to replace (a link that
// leads nowhere, a link loop, a folder, a FIFO or a device node) reads as the defaults, without
// waiting on a FIFO. A file that exists but cannot be read is never written: what it holds would be
// lost.
struct ProfileValue {
    std::string section;
    std::string key;
    std::string value;
};

class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return m_path; }

    // Like GetPrivateProfileString: at most maxLength - 1 characters of the value (or the default).
    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          size_t maxLength = 260) const;

    // Like GetPrivateProfileInt: the leading decimal digits of the value (an optional sign first);
    // a value without leading digits gives 0; a missing key gives the default.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) const;

    // True when the file has a section of that name (without regard to case), even an empty one.
    bool HasSection(const std::string& section) const;

    // Like WritePrivateProfileString. Returns false when the file could not be written, with the
    // reason in *error (one phrase, without the path); callers that follow the "a failed write is
    // ignored" rule simply do not look at the result.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                     std::string* error = nullptr);

    // Several values, in order, in one replacement of the file: all of them are stored or none.
    bool WriteStrings(const std::vector<ProfileValue>& values, std::string* error = nullptr);

private:
    std::string m_path;
};

}  // namespace platform
