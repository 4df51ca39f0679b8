#pragma once
#include <string>

namespace platform {

// Sectioned key=value settings file with the semantics of the Windows private-profile calls:
// - section and key names are compared without regard to case; the first match wins;
// - reading never fails: a missing file, section or key gives the default;
// - writing replaces a value in place, creates the file, section and key as needed, keeps every
//   other line (comments, unknown lines) untouched, writes CR LF line ends, and replaces the file
//   atomically (temporary file and rename);
// - no quoting or escaping: "DTR High At Startup=1" is stored as it stands.
// Every call reads the file afresh, so several objects or processes may use the same file.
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

    // Like WritePrivateProfileString. Returns false when the file could not be written; callers that
    // follow the "a failed write is ignored" rule simply do not look at the result.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);

private:
    std::string m_path;
};

}  // namespace platform
