#pragma once
// Files for tests: a private temporary folder, and whole-file reads and writes.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace test_support {

// A fresh directory in the system's temporary folder, removed with everything in it when the test
// ends. The name is random, and create_directory fails for one that exists, so tests running at the
// same time never share one. Path() is empty when no folder could be made.
class TempDirectory {
public:
    TempDirectory() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; !error && attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / ("tarvik_test." + std::to_string(random()) + "." + std::to_string(counter++));
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate.string();
                return;
            }
        }
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace test_support
