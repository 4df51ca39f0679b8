/*
 * Reduces fixed-width fields to their text and compares them by key. LabelKey builds a key as a
 * string, KeyMatches applies the same rules to a field in place, and CFieldKey packs a LabelKey
 * result into two words for repeated compares. A change to the trimming or case rules must also
 * reach CFieldKey's inline code, or the ways of matching disagree.
 */
#include "kelmora/src/ChrText.h"

#include <algorithm>
#include <cstring>

namespace kelmora {

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view BeforeNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string_view TrimTrailing(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string FieldText(std::string_view field) {
    // The NUL cut has to come first: "AB", a blank, NUL and "X" then give "AB".
    return std::string(TrimTrailing(BeforeNul(field)));
}

// Only the ASCII letters change case; every other byte compares as it is.
char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string LabelKey(std::string_view text) {
    std::string key = FieldText(text);
    for (char& c : key) {
        c = UpperCase(c);
    }
    return key;
}

bool KeyMatches(std::string_view field, std::string_view key) {
    const std::string_view text = TrimTrailing(BeforeNul(field));
    if (text.size() != key.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // Case is folded on the field's side alone, so a key with lower-case letters would not
        // match.
        if (UpperCase(text[i]) != key[i]) {
            return false;
        }
    }
    return true;
}

CFieldKey::CFieldKey(std::string_view text) {
    const std::string key = LabelKey(text);
    m_length = key.size();
    m_fits = m_length <= kWidth;
    if (!m_fits) {
        return;
    }
    uint8_t keyBytes[kWidth] = {};
    uint8_t maskBytes[kWidth] = {};
    if (m_length > 0) {
        std::memcpy(keyBytes, key.data(), m_length);
        std::memset(maskBytes, 0xFF, m_length);
    }
    std::memcpy(&m_key, keyBytes, kWidth);
    std::memcpy(&m_mask, maskBytes, kWidth);
}

int32_t CopyText(std::string_view text, char* buffer, int32_t size) {
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    const size_t room = static_cast<size_t>(size);
    // Text that fills the buffer gets no closing NUL: "ABCD" with size 3 leaves just "ABC".
    const std::string_view copied = BeforeNul(text).substr(0, room);
    if (!copied.empty()) {  // an empty text may have no storage at all
        std::memcpy(buffer, copied.data(), copied.size());
    }
    std::memset(buffer + copied.size(), 0, room - copied.size());
    return static_cast<int32_t>(std::min(room, text.size()));
}

}  // namespace kelmora
