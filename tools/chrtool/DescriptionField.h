#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace chrtool {

// A fault in a description; the message starts with the path of the field ("parameters[3].label: ...").
class CDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value of a description together with its path, so that every complaint names the field.
// A field that is not in the description is "missing": its readers give their defaults.
class CDescriptionField {
public:
    CDescriptionField(const nlohmann::json* value, std::string path)
        : m_value(value), m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    bool IsMissing() const { return m_value == nullptr || m_value->is_null(); }
    bool IsString() const { return !IsMissing() && m_value->is_string(); }
    bool IsNumber() const { return !IsMissing() && m_value->is_number(); }
    bool IsObject() const { return !IsMissing() && m_value->is_object(); }
    bool IsArray() const { return !IsMissing() && m_value->is_array(); }
    const nlohmann::json& Json() const { return *m_value; }

    // An object whose keys are all among the allowed ones (a misspelt key is an error, not ignored).
    void ExpectObject(std::initializer_list<const char*> allowedKeys) const;
    bool Has(const char* key) const;
    CDescriptionField Child(const char* key) const;

    // An array of at most maxCount elements; a missing field is an empty array.
    size_t ExpectArray(size_t maxCount) const;
    CDescriptionField At(size_t index) const;

    // Integers are JSON integers, or strings in decimal or with 0x in hexadecimal.
    int64_t Integer(int64_t minimum, int64_t maximum, int64_t defaultValue) const;
    uint32_t Address(uint32_t defaultValue = 0) const {
        return static_cast<uint32_t>(Integer(0, 0xFFFFFF, defaultValue));
    }
    uint8_t Byte(uint8_t defaultValue = 0) const {
        return static_cast<uint8_t>(Integer(0, 0xFF, defaultValue));
    }
    bool Flag(bool defaultValue = false) const;
    double Real(double defaultValue) const;
    std::string String(const std::string& defaultValue) const;

    // A text field of a fixed width: a string of printable characters, or {"hex": "..."} for any bytes;
    // never longer than the width (the caller pads it).
    std::string Text(size_t width, const std::string& defaultValue = "") const;

    // Bytes written as hexadecimal digits, spaces allowed between them.
    std::vector<uint8_t> HexBytes() const;

    [[noreturn]] void Fail(const std::string& what) const;

private:
    const nlohmann::json* m_value;
    std::string m_path;
};

}  // namespace chrtool
