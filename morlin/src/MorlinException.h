#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace morlin {

// The reader's error. It never leaves the library: the open functions catch it and return 0.
class CMorlinException : public std::exception {
public:
    enum Code : std::int32_t {
        kChecksum = 0,         // the checksum byte does not match the record
        kBadHexDigit = 1,      // a character that is not a hexadecimal digit where one is expected
        kBadRecordType = 2,    // record type 4 or not a digit
        kMalformedRecord = 3,  // cut off by the end of the content, a count too small for the address,
                               // or data running past the top of the address space
    };

    explicit CMorlinException(std::int32_t code) : m_code(code) {}

    std::int32_t GetCode() const { return m_code; }
    const char* what() const noexcept override;

private:
    std::string m_message;  // always empty; the code says what went wrong
    std::int32_t m_code;
};

}  // namespace morlin
