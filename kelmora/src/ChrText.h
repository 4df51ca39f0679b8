#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A caller's label or name made ready to be compared with many stored 8-byte fields: a field matches
// exactly when KeyMatches(field, LabelKey(text)) would hold. The key's own end (its NUL and trailing
// blanks) is dealt with once here; a field costs one word compare, and a look at its tail only when its
// leading bytes already match.
class CFieldKey {
public:
    static constexpr size_t kWidth = 8;

    explicit CFieldKey(std::string_view text);
    // field: kWidth bytes. Inline: the walks call it once for every record.
    bool Matches(const uint8_t* field) const {
        uint64_t word;
        std::memcpy(&word, field, kWidth);
        if (!m_fits || ((UpperCaseWord(word) ^ m_key) & m_mask) != 0) {
            return false;
        }
        // The key has no NUL and ends in no blank, so the field's text ends right after the key's
        // bytes exactly when only blanks follow them up to a NUL or the field's end.
        for (size_t i = m_length; i < kWidth && field[i] != 0; ++i) {
            if (!IsBlank(field[i])) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr uint64_t kEveryByte = 0x0101010101010101;

    // The white space that trailing-blank removal takes off.
    static bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // Upper-cases every byte of a word at once, as LabelKey does one byte at a time: a byte is a
    // lower-case letter when its low seven bits lie from 'a' to 'z' and its bit 7 is clear. No sum
    // carries out of its byte (0x7F + 0x1F < 0x100).
    static uint64_t UpperCaseWord(uint64_t word) {
        const uint64_t low = word & (0x7F * kEveryByte);
        const uint64_t atLeastA = low + (0x80 - 'a') * kEveryByte;
        const uint64_t pastZ = low + (0x80 - 'z' - 1) * kEveryByte;
        const uint64_t lower = atLeastA & ~pastZ & ~word & (0x80 * kEveryByte);
        return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
    }

    uint64_t m_key = 0;   // the key's bytes in memory order, 0 past its end
    uint64_t m_mask = 0;  // 0xFF over the key's bytes
    size_t m_length = 0;
    bool m_fits = false;  // a key longer than a field matches none
};

// Copies a text result into a caller's buffer of size bytes: at most size characters, stopping at the
// text's first NUL, the rest of the buffer NUL-filled. Returns the smaller of size and the text's
// length; a size of 0 or below writes nothing and returns 0.
int32_t CopyText(std::string_view text, char* buffer, int32_t size);

}  // namespace kelmora
