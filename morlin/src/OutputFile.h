#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "morlin/src/FileHandle.h"

namespace morlin {

// A file written through one large buffer. Errors are remembered and reported by Close.
class COutputFile {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Creates the file, truncating one that exists; IsOpen tells whether that worked.
    explicit COutputFile(const char* path);
    virtual ~COutputFile() = default;

    bool IsOpen() const { return static_cast<bool>(m_file); }
    // Space for `size` (at most kBufferSize) characters; Commit says how many were written there.
    char* Room(std::size_t size);
    void Commit(std::size_t size) { m_used += size; }
    void Write(const void* data, std::size_t size);
    void Fill(std::uint8_t value, std::uint64_t size);
    // Sets the file's length (the buffer is written out first).
    void SetLength(std::uint64_t length);
    void Seek(std::uint64_t offset);
    // Writes out what is buffered and closes; true when every write succeeded.
    bool Close();

private:
    void Flush();

    FileHandle m_file;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_failed = false;
};

}  // namespace morlin
