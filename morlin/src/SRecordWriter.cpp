/*
 * Turns a block set into S-record text. Save walks the set's blocks, cuts each into records and
 * lets FormatRecord write every line straight into room taken from the output file, which is then
 * told how many characters were used. Bytes too few for a full record at the end of a chunk are
 * staged until the next chunk of the same block completes them, so records do not depend on chunk
 * borders. The closing line is written only after all blocks went through without a cancel.
 */
#include "morlin/src/SRecordWriter.h"

#include <array>
#include <cstring>

#include "morlin/src/OutputFile.h"
#include "morlin/src/Progress.h"

namespace morlin {

namespace {

// Two upper-case hexadecimal digits for every byte value.
constexpr std::array<char, 512> MakeHexPairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs[2 * value] = kDigits[value >> 4];
        pairs[2 * value + 1] = kDigits[value & 0x0F];
    }
    return pairs;
}

constexpr std::array<char, 512> kHexPairs = MakeHexPairs();

inline char* PutByte(char* out, std::uint8_t value) {
    std::memcpy(out, &kHexPairs[2 * value], 2);
    return out + 2;
}

}  // namespace

std::size_t CSRecordWriter::FormatRecord(std::uint32_t address, const std::uint8_t* data, std::size_t length,
                                         char* line) {
    // The type follows the last byte's address, so a record that would cross 0xFFFF or 0xFFFFFF
    // already takes the wider address.
    const std::uint32_t last = address + static_cast<std::uint32_t>(length) - 1;
    // 16 bytes at 0xFFF0 end at 0xFFFF and give an S1; at 0xFFF8 they end at 0x10007 and give an
    // S2.
    const std::size_t addressSize = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    // Counts address, data and checksum, not itself: 16 data bytes with a 2-byte address give 19,
    // written as 13.
    const auto count = static_cast<std::uint8_t>(length + addressSize + 1);
    char* out = line;
    *out++ = 'S';
    *out++ = static_cast<char>('0' + addressSize - 1);
    out = PutByte(out, count);
    unsigned sum = count;
    // The highest address byte goes first. The test comes before the decrement, so the unsigned
    // index stops at 0.
    for (std::size_t i = addressSize; i-- > 0;) {
        const auto byte = static_cast<std::uint8_t>(address >> (8 * i));
        sum += byte;
        out = PutByte(out, byte);
    }
    for (std::size_t i = 0; i < length; ++i) {
        sum += data[i];
        out = PutByte(out, data[i]);
    }
    // One data byte 01 at address 0 has the count 4, so the sum is 5 and the checksum FA.
    out = PutByte(out, static_cast<std::uint8_t>(~sum));
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<std::size_t>(out - line);
}

std::int32_t CSRecordWriter::Save(const CDataBlockSet& set, const char* path, MorlinProgressFunction progress,
                                  intptr_t user) {
    if (path == nullptr) {
        return 0;
    }
    COutputFile file(path);
    if (!file.IsOpen()) {
        return 0;
    }
    std::uint64_t total = 0;
    if (progress != nullptr) {
        for (const auto& [start, block] : set.GetBlocks()) {
            total += block.Length();
        }
    }
    std::uint64_t written = 0;
    for (const auto& [start, block] : set.GetBlocks()) {
        // Records start every 16 bytes from the block's start; a record may take bytes from two chunks.
        std::uint8_t staged[kMaxDataBytes];
        std::size_t stagedSize = 0;
        std::uint32_t address = start;
        // Room is asked for the longest line because the real length is known only after
        // formatting. False means that the progress function cancelled.
        const auto emit = [&](const std::uint8_t* data, std::size_t size) {
            file.Commit(FormatRecord(address, data, size, file.Room(kMaxLineLength)));
            address += static_cast<std::uint32_t>(size);
            written += size;
            return progress == nullptr || ReportProgress(progress, user, written, total);
        };
        for (std::size_t index = 0; index < block.ChunkCount(); ++index) {
            const CDataChunk& chunk = block.ChunkAt(index);
            const std::uint8_t* data = chunk.Data();
            std::size_t left = chunk.Size();
            // Chunks of 20 and 30 bytes give 16 bytes directly, 4 staged plus 12 from the second
            // chunk, 16 directly and a last record of 2.
            if (stagedSize != 0) {
                const std::size_t take = std::min(left, kMaxDataBytes - stagedSize);
                std::memcpy(staged + stagedSize, data, take);
                stagedSize += take;
                data += take;
                left -= take;
                if (stagedSize == kMaxDataBytes) {
                    stagedSize = 0;
                    if (!emit(staged, kMaxDataBytes)) {
                        file.Close();
                        return 0;
                    }
                }
            }
            while (left >= kMaxDataBytes) {
                if (!emit(data, kMaxDataBytes)) {
                    file.Close();
                    return 0;
                }
                data += kMaxDataBytes;
                left -= kMaxDataBytes;
            }
            // Either nothing is staged here or the chunk is used up, so the staged bytes stay
            // below 16.
            std::memcpy(staged + stagedSize, data, left);
            stagedSize += left;
        }
        // The rest is flushed for each block, as the next block starts at an address of its own.
        if (stagedSize != 0 && !emit(staged, stagedSize)) {
            file.Close();
            return 0;
        }
    }
    file.Write(kEndLine, std::strlen(kEndLine));
    return file.Close() ? 1 : 0;
}

}  // namespace morlin
