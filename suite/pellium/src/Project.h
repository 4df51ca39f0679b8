#pragma once
#include <map>
#include <memory>
#include <string>

namespace pellium {

// The project file parsed once: its sections and keys with the rules of the suite's settings files
// (names without regard to case, blanks around names and values trimmed, the first section and the
// first key of a name win, ';' lines are comments).
class CProject {
public:
    // The project file as it is now: parsed again only when the path, size, modification time or the
    // file itself changed since the last call. Never null; a missing or unreadable file has no sections.
    static std::shared_ptr<const CProject> Current(const std::string& path);

    explicit CProject(const std::string& content);

    bool HasSection(const std::string& section) const;
    // The value, or nullptr when the section or key is not there.
    const std::string* Find(const std::string& section, const std::string& key) const;

private:
    using Keys = std::map<std::string, std::string>;  // lower-case key to value
    std::map<std::string, Keys> m_sections;           // lower-case section name to its keys
};

}  // namespace pellium
