#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "morlin.h"

#include "tests/support/TempDirectory.h"

namespace morlin_test {

using Bytes = std::vector<std::uint8_t>;

struct Block {
    std::uint32_t start;
    Bytes bytes;
    bool operator==(const Block&) const = default;
};

inline void PrintTo(const Block& block, std::ostream* out) {
    *out << "{0x" << std::hex << block.start << ", " << std::dec << block.bytes.size() << " bytes}";
}

// Every block of a set, read through the interface.
inline std::vector<Block> BlocksOf(void* handle) {
    std::vector<Block> blocks;
    const std::int32_t count = GetMorlinNumberofDataBlocks(handle);
    for (std::int32_t index = 0; index < count; ++index) {
        Block block{GetMorlinDataBlockStartAddress(handle, index),
                    Bytes(static_cast<std::size_t>(GetMorlinDataBlockLength(handle, index)))};
        const auto length = static_cast<std::int32_t>(block.bytes.size());
        if (length > 0 && GetMorlinDataBlockData(handle, index, 0, block.bytes.data(), length) != length) {
            block.bytes.clear();
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The blocks a byte map forms: maximal runs of consecutive addresses.
inline std::vector<Block> BlocksOf(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    std::vector<Block> blocks;
    for (const auto& [address, value] : bytes) {
        if (blocks.empty() || std::uint64_t{blocks.back().start} + blocks.back().bytes.size() != address) {
            blocks.push_back(Block{address, {}});
        }
        blocks.back().bytes.push_back(value);
    }
    return blocks;
}

// Bytes that differ from one place to the next, so a byte at a wrong address shows.
inline Bytes Pattern(std::size_t size, unsigned seed = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
    }
    return bytes;
}

// A folder of its own for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }

private:
    test_support::TempDirectory m_directory;  // removed with everything in it
    std::filesystem::path m_path;
};

// A record line as a writer of S-records would produce it, checksum included.
std::string Record(char type, std::uint32_t address, const Bytes& data);

// Progress calls of the Ex variants, recorded by LogProgress into the log g_log points at.
struct ProgressCall {
    intptr_t user;
    std::int32_t position;
    std::int32_t total;
    bool operator==(const ProgressCall&) const = default;
};

inline void PrintTo(const ProgressCall& call, std::ostream* out) {
    *out << "(" << call.user << ", " << call.position << ", " << call.total << ")";
}

struct ProgressLog {
    std::vector<ProgressCall> calls;
    std::size_t cancelAt = SIZE_MAX;  // the call that answers 0
};

extern ProgressLog* g_log;

int LogProgress(intptr_t user, std::int32_t position, std::int32_t total);

}  // namespace morlin_test
