/*
 * Gives the tests scratch files, S-record lines and a progress callback. A ScratchDir resolves
 * names inside its own folder for writing and reading, Record builds the lines that tests put into
 * such files, and LogProgress notes each call in the log g_log points at, which a test must set
 * before it hands the callback to the library.
 */
#include "morlin/tests/MorlinTestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace morlin_test {

ScratchDir::ScratchDir() : m_path(m_directory.Path()) {
    if (m_directory.Path().empty()) {
        throw std::runtime_error("no scratch folder");
    }
}

ScratchDir::~ScratchDir() = default;

std::string ScratchDir::Write(const std::string& name, const std::string& content) const {
    const std::string path = Path(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return path;
}

std::string ScratchDir::Read(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A missing file
    // reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Record(char type, std::uint32_t address, const Bytes& data) {
    const int addressSize = type == '1' || type == '0' || type == '5' || type == '9' ? 2
                            : type == '2'                                            ? 3
                                                                                     : 4;
    // The count covers address, data and checksum: 4 data bytes in an S1 record give 4 + 2 + 1 =
    // 7. It is one byte, so S1 data ends at 252 bytes.
    Bytes fields{static_cast<std::uint8_t>(data.size() + static_cast<std::size_t>(addressSize) + 1)};
    for (int i = addressSize - 1; i >= 0; --i) {
        fields.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    }
    fields.insert(fields.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = std::string("S") + type;
    char digits[3];
    for (const std::uint8_t byte : fields) {
        sum += byte;
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    // The checksum is the complement of the sum's low byte: 03 00 00 adds up to 3 and gives FC.
    std::snprintf(digits, sizeof digits, "%02X", (~sum) & 0xFF);
    return line + digits;
}

ProgressLog* g_log = nullptr;

int LogProgress(intptr_t user, std::int32_t position, std::int32_t total) {
    g_log->calls.push_back(ProgressCall{user, position, total});
    // The call just stored has index size() - 1. With cancelAt left at SIZE_MAX no call matches
    // and the answer stays 1.
    return g_log->calls.size() - 1 == g_log->cancelAt ? 0 : 1;
}

}  // namespace morlin_test
