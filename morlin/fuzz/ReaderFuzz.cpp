// Feeds arbitrary text to the S-record reader through the library's interface and checks what comes
// back against a plain, independent reading of the same text: the file is accepted exactly when the
// plain reading accepts it, every byte lands at its address (a later record wins), and the blocks are in
// ascending order, never overlap, never touch, and hand out exactly their length. A set that was read
// is saved and read back, and must come back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morlin.h"

namespace {

using ByteMap = std::map<std::uint32_t, std::uint8_t>;

// Unlike assert, this stays active in release builds, and the abort is what the fuzzer records as
// a crash for the current input.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "morlin reader check failed: %s\n", what);
        std::abort();
    }
}

// Takes both cases, so 'C' and 'c' both give 12. The -1 for any other character cannot be mistaken
// for a digit.
int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The bytes a file describes, or nothing when the file must be rejected.
std::optional<ByteMap> PlainReading(const std::uint8_t* text, std::size_t size) {
    // An S1 record such as S1050010AABB85 shows the steps: count 5 covers two address bytes, two
    // data bytes and the checksum, so AA lands at 0x10 and BB at 0x11. The sum 05+00+10+AA+BB is
    // 0x17A, and the inverted low byte is 0x85, which matches.
    ByteMap bytes;
    std::size_t position = 0;
    const auto byteAt = [&](std::size_t at) -> int {
        // A pair cut off by the end of the text gives -1, just as a character that is no hex digit
        // does, so callers need one test for both.
        if (at + 2 > size) {
            return -1;
        }
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    for (;;) {
        // Whatever stands between records is skipped, line ends included. Text without any 'S'
        // therefore gives an empty map, which counts as accepted, not as a rejection.
        while (position < size && text[position] != 'S') {
            ++position;
        }
        if (position == size) {
            return bytes;
        }
        ++position;
        if (position == size) {
            return std::nullopt;
        }
        const std::uint8_t type = text[position++];
        if (type < '0' || type > '9' || type == '4') {
            return std::nullopt;
        }
        // Other record types carry no data here. The scan goes on right after the type digit, so
        // their count and checksum are not examined, and data records after an S9 are still read.
        if (type != '1' && type != '2' && type != '3') {
            continue;
        }
        // S1, S2 and S3 have addresses of 2, 3 and 4 bytes.
        const int addressSize = type - '0' + 1;
        const int count = byteAt(position);
        // The count must cover at least the address and the checksum. This also catches the -1 of
        // an unreadable count.
        if (count < addressSize + 1) {
            return std::nullopt;
        }
        std::vector<int> fields;
        for (int i = 0; i < count; ++i) {
            fields.push_back(byteAt(position + 2 + 2 * static_cast<std::size_t>(i)));
            if (fields.back() < 0) {
                return std::nullopt;
            }
        }
        // The checksum covers the count, address and data bytes but not itself, hence the loop
        // stops one short.
        unsigned sum = static_cast<unsigned>(count);
        for (int i = 0; i + 1 < count; ++i) {
            sum += static_cast<unsigned>(fields[static_cast<std::size_t>(i)]);
        }
        if (((~sum) & 0xFF) != static_cast<unsigned>(fields.back())) {
            return std::nullopt;
        }
        std::uint64_t address = 0;
        for (int i = 0; i < addressSize; ++i) {
            address = address * 256 + static_cast<unsigned>(fields[static_cast<std::size_t>(i)]);
        }
        const int dataSize = count - addressSize - 1;
        // The end is computed in 64 bits so that it cannot wrap. One byte at 0xFFFFFFFF ends
        // exactly at 2^32 and is accepted; two bytes there are not.
        if (address + static_cast<std::uint64_t>(dataSize) > (std::uint64_t{1} << 32)) {
            return std::nullopt;
        }
        for (int i = 0; i < dataSize; ++i) {
            bytes[static_cast<std::uint32_t>(address + static_cast<std::uint64_t>(i))] =
                static_cast<std::uint8_t>(fields[static_cast<std::size_t>(addressSize + i)]);
        }
        // Position still points at the count, so the step is its two digits plus two for each byte
        // counted.
        position += 2 + 2 * static_cast<std::size_t>(count);
    }
}

// Every byte of the set, after checking the shape of its blocks.
ByteMap ReadBack(void* handle) {
    ByteMap bytes;
    const std::int32_t count = GetMorlinNumberofDataBlocks(handle);
    Require(count >= 0, "block count");
    std::uint64_t previousEnd = 0;
    for (std::int32_t index = 0; index < count; ++index) {
        const std::uint32_t start = GetMorlinDataBlockStartAddress(handle, index);
        const std::int32_t length = GetMorlinDataBlockLength(handle, index);
        Require(length > 0, "block length above 0");
        // The strict comparison rejects touching blocks as well as overlapping ones: after a block
        // ending at 0x100, the next may start at 0x101 but not at 0x100. The first block is exempt
        // because it may start at 0, which equals the initial previousEnd.
        Require(index == 0 || start > previousEnd, "blocks ascending, apart and not touching");
        const std::uint64_t end = std::uint64_t{start} + static_cast<std::uint64_t>(length);
        Require(end <= (std::uint64_t{1} << 32), "block inside the address space");
        // The request asks for 8 bytes more than the block holds, with a buffer large enough for
        // them, so a library that hands out too much is noticed by its return value and does not
        // write past the vector.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length) + 8);
        Require(GetMorlinDataBlockData(handle, index, 0, data.data(), length + 8) == length,
                "block data as long as the block");
        for (std::int32_t i = 0; i < length; ++i) {
            bytes[start + static_cast<std::uint32_t>(i)] = data[static_cast<std::size_t>(i)];
        }
        previousEnd = end;
    }
    // Valid indexes end at count - 1, so count itself must give the bad-index value; 0 would mean
    // an unknown handle.
    Require(GetMorlinDataBlockStartAddress(handle, count) == 0xFFFFFFFF, "no block past the last");
    return bytes;
}

// The process id keeps fuzzing processes that run side by side from overwriting each other's
// files.
std::string ScratchPath(const char* suffix) {
    return (std::filesystem::temp_directory_path() / ("morlin-fuzz-" + std::to_string(::getpid()) + suffix))
        .string();
}

}  // namespace

// Removes the run's scratch files when the process ends.
struct ScratchFiles {
    std::string input = ScratchPath(".s19");
    std::string saved = ScratchPath("-saved.s19");
    // The error_code overloads keep a failed removal from throwing out of the destructor. An abort
    // in Require runs no static destructors, so the files of a failing input stay on disk.
    ~ScratchFiles() {
        std::error_code ignored;
        std::filesystem::remove(input, ignored);
        std::filesystem::remove(saved, ignored);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the paths are built once and each input overwrites the same two files.
    static const ScratchFiles files;
    const std::string& input = files.input;
    const std::string& saved = files.saved;
    {
        // The inner scope closes the stream before the library opens the path; otherwise bytes
        // could still sit in the stream's buffer.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        Require(file.good(), "writing the input file");
    }
    const std::optional<ByteMap> expected = PlainReading(data, size);
    void* handle = MorlinFileOpen(input.c_str());
    Require((handle != nullptr) == expected.has_value(), "accepted exactly when the text is well formed");
    if (handle != nullptr) {
        Require(IsValidMorlinHandle(handle) == 1, "handle registered");
        // Dereferencing expected is allowed here because the check above ties a non-null handle to
        // an accepted reading.
        Require(ReadBack(handle) == *expected, "bytes at their addresses");
        Require(MorlinSave(handle, saved.c_str()) == 1, "saving");
        void* again = MorlinFileOpen(saved.c_str());
        Require(again != nullptr, "reading the saved file");
        Require(ReadBack(again) == *expected, "saved file reads back the same");
        Require(GetMorlinNumberofDataBlocks(again) == GetMorlinNumberofDataBlocks(handle), "same blocks");
        Require(MorlinClose(again) == 1, "closing the saved set");
        Require(MorlinClose(handle) == 1, "closing");
        // No set is opened after the close, so the old handle value cannot have been given out
        // again.
        Require(IsValidMorlinHandle(handle) == 0, "closed handle unknown");
    }
    return 0;
}
