#pragma once
// Positions and lengths past 2 GiB in files opened with fopen, wherever the libraries are built: on
// Windows fseek takes a 32-bit long, so plain fseek cannot reach the top half of a 32-bit address
// space. Everything works on the open FILE, never on its name again, so a file name is interpreted
// once, by fopen. Header-only: Morlin uses it without linking the platform layer.
#include <cstdint>
#include <cstdio>
#include <optional>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
static_assert(sizeof(off_t) >= 8, "files past 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");
#endif

namespace platform {

// Moves to offset bytes from the start; false when the system refuses.
inline bool SeekFile(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The size of an open regular file; nullopt for anything else (a pipe, a device) or on error.
inline std::optional<std::uint64_t> RegularFileSize(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return std::nullopt;
    }
#else
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
#endif
    return static_cast<std::uint64_t>(status.st_size);
}

// Cuts or extends an open file to length bytes; what the FILE buffers must have been flushed.
inline bool SetFileLength(std::FILE* file, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

}  // namespace platform
