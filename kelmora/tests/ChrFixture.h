#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Hex.h"
#include "tests/support/TempDirectory.h"

// Test fixtures: characterization files built from short JSON descriptions, opened through Kelmora.
namespace kelmora_test {

// A file in a fresh temporary folder, removed with the object.
class CTempFile {
public:
    CTempFile();
    ~CTempFile();
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    test_support::TempDirectory m_folder;  // removed with the file
    std::string m_path;
};

// A characterization file built from a description; the test fails when the builder refuses it.
class CChrFile {
public:
    explicit CChrFile(const std::string& json);
    const std::string& Path() const { return m_file.Path(); }

private:
    CTempFile m_file;
};

// A characterization file built and opened; closed with the object.
class COpenChr {
public:
    explicit COpenChr(const std::string& json);
    ~COpenChr();
    COpenChr(const COpenChr&) = delete;
    COpenChr& operator=(const COpenChr&) = delete;
    void* Handle() const { return m_handle; }
    operator void*() const { return m_handle; }

private:
    CChrFile m_file;
    void* m_handle = nullptr;
};

// With one section, the builder places it right after the header and its one directory entry.
constexpr int kFirstSection = 28 + 4;

// Bytes as the builder's "hex" texts take them: "0A 1B ".
using test_support::Hex;

// One memory block as the memory-block queries report it.
struct Block {
    int32_t type;
    int32_t start;
    int32_t size;
    int32_t read;
    int32_t write;
    int32_t autodownload = 0;
    int32_t writeProtect = 0;
    int32_t abCompare = 0;
    int32_t rom1 = 0;
    bool operator==(const Block&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Block& b);

// Every memory block of an open file, by the queries.
std::vector<Block> Blocks(void* handle);

// The text a copy function delivers into a large buffer, cut at its result.
std::string Copied(const std::function<int32_t(char*, int32_t)>& copy);

}  // namespace kelmora_test
