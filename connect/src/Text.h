#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "connect.h"

namespace connect {

// Copies text into a fixed field of size bytes, cut to fit with its terminator.
inline void CopyText(char* field, size_t size, std::string_view text) {
    if (size == 0) {
        return;
    }
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length > 0) {
        std::memcpy(field, text.data(), length);
    }
    field[length] = '\0';
}

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    CopyText(field, N, text);
}

// A field's text, never reading past the field even when an outside library left it unterminated.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The communication type word of a transaction library file name: its text up to the first dot.
inline std::string_view TypeWord(std::string_view library) {
    return library.substr(0, library.find('.'));
}

// The whole-connection type: its word is "VYX".
constexpr std::string_view kVyxWord = "VYX";

// "connection.device" split at its first dot.
struct QualifiedName {
    std::string connection;
    std::string device;
};

}  // namespace connect
