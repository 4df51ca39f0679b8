#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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
    std::filesystem::path m_folder;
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

// The text a copy function delivers into a large buffer, cut at its result.
std::string Copied(const std::function<int32_t(char*, int32_t)>& copy);

}  // namespace kelmora_test
