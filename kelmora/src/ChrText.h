#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora {

// The value of a fixed-width text field: the bytes before the first NUL, trailing white space removed.
std::string FieldText(std::string_view field);

// The key by which labels and names are matched: trailing white space removed, ASCII letters upper-cased.
// The caller's text and a stored field compare equal when their keys do.
std::string LabelKey(std::string_view text);
// Whether a stored field's key equals a key made by LabelKey, without building the field's key.
bool KeyMatches(std::string_view field, std::string_view key);

// Copies a text result into a caller's buffer of size bytes: at most size characters, stopping at the
// text's first NUL, the rest of the buffer NUL-filled. Returns the smaller of size and the text's
// length; a size of 0 or below writes nothing and returns 0.
int32_t CopyText(std::string_view text, char* buffer, int32_t size);

}  // namespace kelmora
