#pragma once
// The samples' settings blocks: "key=value" lines, read and written whole.
#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace samples {

using Settings = std::map<std::string, std::string>;

inline Settings ParseSettings(const std::vector<char>& block) {
    Settings settings;
    const std::string text(block.begin(), block.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            settings[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return settings;
}

inline std::string FormatSettings(const Settings& settings) {
    std::string text;
    for (const auto& [key, value] : settings) {
        text += key + "=" + value + "\n";
    }
    return text;
}

// The name the library was loaded under, without "lib" and ".so": one sample serves under the name of
// every library it stands in for.
inline std::string OwnName(const void* address, const char* fallback) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return fallback;
    }
    std::string name = info.dli_fname;
    name = name.substr(name.rfind('/') + 1);
    if (name.rfind("lib", 0) == 0) {
        name.erase(0, 3);
    }
    const size_t so = name.find(".so");
    return so == std::string::npos || so == 0 ? fallback : name.substr(0, so);
}

}  // namespace samples
