/*
 * Collects output in memory and passes it to the file when room runs out, or before the position
 * or length changes. A failed step sets a flag that is never cleared, so callers can keep writing
 * and check the result of Close once.
 */
#include "morlin/src/OutputFile.h"

#include <algorithm>
#include <cstring>

#include "platform/LargeFile.h"

namespace morlin {

COutputFile::COutputFile(const char* path)
    : m_file(std::fopen(path, "wb")), m_buffer(new char[kBufferSize]) {}

void COutputFile::Flush() {
    if (m_used != 0 && std::fwrite(m_buffer.get(), 1, m_used, m_file.get()) != m_used) {
        m_failed = true;
    }
    // Reset even after a failed write, so that Room can still provide space.
    m_used = 0;
}

// With 1048000 bytes used, 576 are free, so asking for 600 flushes first and returns the buffer's
// start.
char* COutputFile::Room(std::size_t size) {
    if (kBufferSize - m_used < size) {
        Flush();
    }
    return m_buffer.get() + m_used;
}

void COutputFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    if (size >= kBufferSize) {
        // Large pieces go to the file directly rather than through the buffer.
        Flush();
        if (std::fwrite(bytes, 1, size, m_file.get()) != size) {
            m_failed = true;
        }
        return;
    }
    while (size != 0) {
        const std::size_t piece = std::min(size, kBufferSize);
        std::memcpy(Room(piece), bytes, piece);
        Commit(piece);
        bytes += piece;
        size -= piece;
    }
}

void COutputFile::Fill(std::uint8_t value, std::uint64_t size) {
    while (size != 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize));
        std::memset(Room(piece), value, piece);
        Commit(piece);
        size -= piece;
    }
}

void COutputFile::SetLength(std::uint64_t length) {
    Flush();
    if (std::fflush(m_file.get()) != 0 || !platform::SetFileLength(m_file.get(), length)) {
        m_failed = true;
    }
}

void COutputFile::Seek(std::uint64_t offset) {
    // Buffered bytes belong at the old position and must be written before moving.
    Flush();
    if (!platform::SeekFile(m_file.get(), offset)) {
        m_failed = true;
    }
}

bool COutputFile::Close() {
    Flush();
    // Ownership is released first, so the handle's destructor won't close the file again.
    const bool closed = std::fclose(m_file.release()) == 0;
    return closed && !m_failed;
}

}  // namespace morlin
