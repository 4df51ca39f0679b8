/*
 * Gives checked access to one value of a JSON description together with its path, so that each
 * complaint can name the place it concerns. Child and At step down the tree and extend the path;
 * the typed readers then convert the value or call Fail, which throws. A missing value is carried
 * along as a field of its own, and the readers answer it with their default, so callers can chain
 * calls without testing for presence.
 */
#include "tools/chrtool/DescriptionField.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace chrtool {

namespace {

// A number in the base its field was written in: hexadecimal for a "0x" text, decimal otherwise.
std::string Number(int64_t value, bool hexadecimal) {
    char text[32];
    // Negative values stay decimal, since %llX would show -1 as sixteen F digits.
    std::snprintf(text, sizeof text, hexadecimal && value >= 0 ? "0x%llX" : "%lld",
                  static_cast<long long>(value));
    return text;
}

bool IsHexadecimalText(const nlohmann::json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    const size_t digits = text.starts_with('-') ? 1 : 0;
    return text.size() > digits + 1 && text[digits] == '0' &&
           (text[digits + 1] == 'x' || text[digits + 1] == 'X');
}

// Reads an optional minus, an optional 0x prefix and at least one digit. Anything else, such as a
// plus sign, a space or a bare "0x", makes it return false with *value unchanged.
bool ParseInteger(const std::string& text, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    size_t pos = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        pos = 1;
    }
    int base = 10;
    if (text.size() > pos + 1 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    if (pos >= text.size()) {
        return false;
    }
    int64_t result = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Tested before multiplying, because signed overflow is undefined. In decimal,
        // 922337203685477580 may still take a 7, which gives INT64_MAX, but not an 8.
        if (result > (INT64_MAX - digit) / base) {
            return false;
        }
        result = result * base + digit;
    }
    *value = negative ? -result : result;
    return true;
}

}  // namespace

void CDescriptionField::Fail(const std::string& what) const {
    throw CDescriptionError(m_path + ": " + what);
}

// Refuses keys outside the list, so a misspelled optional field is reported instead of silently
// taking its default. A missing object passes.
void CDescriptionField::ExpectObject(std::initializer_list<const char*> allowedKeys) const {
    if (IsMissing()) {
        return;
    }
    if (!m_value->is_object()) {
        Fail("expected an object");
    }
    for (const auto& item : m_value->items()) {
        const bool known = std::any_of(allowedKeys.begin(), allowedKeys.end(),
                                       [&](const char* key) { return item.key() == key; });
        if (!known) {
            // The complaint is raised on the unknown member itself, so its own path is shown.
            CDescriptionField(&item.value(), m_path.empty() ? item.key() : m_path + "." + item.key())
                .Fail("unknown field");
        }
    }
}

bool CDescriptionField::Has(const char* key) const {
    // The order of the tests matters: [] on a constant object requires the key to exist. An
    // explicit null counts as absent.
    return IsObject() && m_value->contains(key) && !(*m_value)[key].is_null();
}

CDescriptionField CDescriptionField::Child(const char* key) const {
    const std::string path = m_path.empty() ? std::string(key) : m_path + "." + key;
    // A value of another type also yields a missing child, not an error, so callers that need an
    // object must call ExpectObject first.
    if (!IsObject()) {
        return CDescriptionField(nullptr, path);
    }
    auto found = m_value->find(key);
    // Points into the parsed document without copying, so the document must outlive the field.
    return CDescriptionField(found == m_value->end() ? nullptr : &*found, path);
}

size_t CDescriptionField::ExpectArray(size_t maxCount) const {
    if (IsMissing()) {
        return 0;
    }
    if (!m_value->is_array()) {
        Fail("expected an array");
    }
    if (m_value->size() > maxCount) {
        Fail("more than " + std::to_string(maxCount) + " entries");
    }
    return m_value->size();
}

CDescriptionField CDescriptionField::At(size_t index) const {
    // Gives paths such as "directory[2]"; an index past the end yields a missing field with that
    // path.
    const std::string path = m_path + "[" + std::to_string(index) + "]";
    if (!IsArray() || index >= m_value->size()) {
        return CDescriptionField(nullptr, path);
    }
    return CDescriptionField(&(*m_value)[index], path);
}

// Accepts JSON integers, whole floating-point numbers such as 8.0 and texts such as "0x1F" or
// "-12". The range applies to the value given, not to the default, which is returned unchecked.
int64_t CDescriptionField::Integer(int64_t minimum, int64_t maximum, int64_t defaultValue) const {
    if (IsMissing()) {
        return defaultValue;
    }
    int64_t value = 0;
    if (m_value->is_number_integer()) {
        value = m_value->get<int64_t>();
    } else if (m_value->is_number_unsigned()) {
        const uint64_t raw = m_value->get<uint64_t>();
        if (raw > static_cast<uint64_t>(INT64_MAX)) {
            Fail("number out of range");
        }
        value = static_cast<int64_t>(raw);
    } else if (m_value->is_number_float()) {
        const double real = m_value->get<double>();
        // The limit lies just below 2^53, up to which a double holds every integer exactly; it
        // also keeps the cast below in range.
        if (std::floor(real) != real || std::fabs(real) > 9.0e15) {
            Fail("expected an integer");
        }
        value = static_cast<int64_t>(real);
    } else if (m_value->is_string()) {
        if (!ParseInteger(m_value->get<std::string>(), &value)) {
            Fail("expected an integer, got \"" + m_value->get<std::string>() + "\"");
        }
    } else {
        Fail("expected an integer");
    }
    if (value < minimum || value > maximum) {
        // Limits are shown in the base the user wrote: "0x100" against 0 to 255 reads "0x100 is
        // out of range 0x0 to 0xFF".
        const bool hexadecimal = IsHexadecimalText(*m_value);
        Fail(Number(value, hexadecimal) + " is out of range " + Number(minimum, hexadecimal) + " to " +
             Number(maximum, hexadecimal));
    }
    return value;
}

bool CDescriptionField::Flag(bool defaultValue) const {
    if (IsMissing()) {
        return defaultValue;
    }
    if (m_value->is_boolean()) {
        return m_value->get<bool>();
    }
    if (m_value->is_number_integer() || m_value->is_number_unsigned()) {
        // The numbers 0 and 1 serve as flags; any other integer fails with the range message of
        // Integer.
        return Integer(0, 1, 0) != 0;
    }
    Fail("expected true or false");
}

double CDescriptionField::Real(double defaultValue) const {
    if (IsMissing()) {
        return defaultValue;
    }
    if (!m_value->is_number()) {
        Fail("expected a number");
    }
    return m_value->get<double>();
}

std::string CDescriptionField::String(const std::string& defaultValue) const {
    if (IsMissing()) {
        return defaultValue;
    }
    if (!m_value->is_string()) {
        Fail("expected a string");
    }
    return m_value->get<std::string>();
}

std::string CDescriptionField::Text(size_t width, const std::string& defaultValue) const {
    std::string text;
    if (IsMissing()) {
        text = defaultValue;
    } else if (m_value->is_string()) {
        text = m_value->get<std::string>();
        // The unsigned type matters: as signed characters, the bytes of UTF-8 letters would be
        // negative.
        for (unsigned char c : text) {
            if (c < 0x20 || c > 0x7E) {
                Fail("holds a character that is not printable ASCII; give such bytes as {\"hex\": \"...\"}");
            }
        }
    } else if (m_value->is_object()) {
        ExpectObject({"hex"});
        // The hex form is the way to give bytes that the plain form refuses, such as NUL.
        const std::vector<uint8_t> bytes = Child("hex").HexBytes();
        text.assign(bytes.begin(), bytes.end());
    } else {
        Fail("expected a text");
    }
    // Applies to all three sources, the default included. Shorter texts are returned unpadded.
    if (text.size() > width) {
        Fail("longer than " + std::to_string(width) + " characters");
    }
    return text;
}

std::vector<uint8_t> CDescriptionField::HexBytes() const {
    const std::string text = String("");
    std::vector<uint8_t> bytes;
    // The first digit of a byte that still waits for its second, or -1 between bytes.
    int high = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c == ' ' || c == '\n' || c == '\t') {
            // White space may separate bytes but not split one: "80 03" gives 0x80 and 0x03, while
            // "8 003" fails.
            if (high >= 0) {
                Fail("odd number of hexadecimal digits in a byte");
            }
            continue;
        } else {
            Fail(std::string("'") + c + "' is not a hexadecimal digit");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail("odd number of hexadecimal digits");
    }
    return bytes;
}

}  // namespace chrtool
