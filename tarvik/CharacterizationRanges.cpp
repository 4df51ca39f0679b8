/*
 * Checks a characterization file and takes a session's ROM and RAM ranges from its memory blocks.
 * CharacterizationFileProblem runs from the cheapest test to the deepest: the path, the file
 * system, the kelmora reader, and finally DeriveRangesFromCharacterization itself, so its verdict
 * rests on the same ranges a session would get. Each function opens its own reader handle and
 * closes it before returning; no state is kept between calls.
 */
#include "tarvik/CharacterizationRanges.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "kelmora.h"

namespace tarvik {

namespace {

constexpr int32_t kEmulationBlock = 0;

// A JSON description is what chrtool builds a characterization file from: easily passed by mistake.
bool LooksLikeJson(const std::string& path) {
    // The first character that is not white space decides. A file that cannot be opened or holds
    // only white space ends the loop at once or at its end, and counts as not JSON.
    std::ifstream file(path);
    char c = 0;
    while (file.get(c)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c == '{';
        }
    }
    return false;
}

}  // namespace

std::string CharacterizationFileProblem(const std::string& path) {
    if (path.empty()) {
        return "no file named";
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a file";
    }
    // stat succeeds on a file the process may not read, so without this test a missing permission
    // would be reported as a wrong format.
    if (access(path.c_str(), R_OK) != 0) {
        return std::strerror(errno);
    }
    void* handle = Chr_Open(path.c_str());
    if (handle == nullptr) {
        if (LooksLikeJson(path)) {
            return "not a characterization file but a description (chrtool build makes the file from it)";
        }
        return "not a characterization file";
    }
    Chr_Close(handle);
    const MemoryRanges ranges = DeriveRangesFromCharacterization(path);
    // Ends are inclusive, and an end not above its start counts as no range, as in
    // EmulatedMemory::RangeSize. One usable range is enough.
    if (ranges.romEnd <= ranges.romStart && ranges.ramEnd <= ranges.ramStart) {
        return "no readable memory block of type 0 for ROM or RAM";
    }
    return {};
}

MemoryRanges DeriveRangesFromCharacterization(const std::string& path) {
    MemoryRanges ranges;
    void* handle = Chr_Open(path.c_str());
    if (handle == nullptr) {
        return ranges;
    }
    const int32_t count = Chr_GetNumberofMemoryBlocks(handle);
    for (int32_t i = 0; i < count; ++i) {
        if (Chr_GetMemoryBlockType(handle, i) != kEmulationBlock) {
            continue;
        }
        const int32_t start = Chr_GetMemoryBlockStartAddress(handle, i);
        if (Chr_IsMemoryBlockReadAccessEnabled(handle, i) == 0) {
            continue;
        }
        const int32_t size = Chr_GetMemoryBlockSize(handle, i);
        // A block whose start or size the file does not hold (the reader's failure values) spans
        // nothing; it is not made a range that ends below its start.
        if (start < 0 || size <= 0) {
            continue;
        }
        // Start 0x8000 with size 0x2000 gives 0x8000..0x9FFF. Both values are positive int32_t or
        // a zero start here, so the unsigned sum stays at or below 0xFFFFFFFD and cannot wrap.
        const uint32_t first = static_cast<uint32_t>(start);
        const uint32_t last = first + static_cast<uint32_t>(size) - 1;
        if (Chr_IsMemoryBlockWriteAccessEnabled(handle, i) != 0) {
            if (ranges.ramStart == 0) {
                ranges.ramStart = first;
                ranges.ramEnd = last;
            }
        } else if (ranges.romStart == 0) {
            ranges.romStart = first;
            ranges.romEnd = last;
        }
    }
    Chr_Close(handle);
    return ranges;
}

}  // namespace tarvik
