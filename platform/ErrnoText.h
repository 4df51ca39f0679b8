#pragma once
#include <cstring>
#include <string>

namespace platform {

// "what (the system's text for error)", the reason a file operation gives.
inline std::string ErrnoText(const char* what, int error) {
    std::string text = what;
    text += " (";
    text += std::strerror(error);
    text += ")";
    return text;
}

}  // namespace platform
