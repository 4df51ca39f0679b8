// The output file past 2 GiB: a binary image spans up to 4 GiB, and the saver seeks into it and sets
// its length. The files are sparse; nothing of their size is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "morlin/src/OutputFile.h"
#include "morlin/tests/MorlinTestSupport.h"

namespace {

using morlin::COutputFile;
using morlin_test::ScratchDir;

constexpr std::uint64_t kPast2GiB = 0xC0000000;  // above every 32-bit long
constexpr std::uint64_t k4GiB = 0x100000000;

char ByteAt(const std::string& path, std::uint64_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.get(byte);
    return file ? byte : '?';
}

TEST(OutputFileTest, SeeksPast2GiB) {
    ScratchDir dir;
    const std::string path = dir.Path("seek.bin");
    COutputFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    file.Write("a", 1);
    file.Seek(kPast2GiB);
    file.Write("z", 1);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(std::filesystem::file_size(path), kPast2GiB + 1);
    EXPECT_EQ(ByteAt(path, 0), 'a');
    EXPECT_EQ(ByteAt(path, kPast2GiB), 'z');
}

TEST(OutputFileTest, SetsLengthOf4GiB) {
    ScratchDir dir;
    const std::string path = dir.Path("length.bin");
    COutputFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    file.Write("abc", 3);
    file.SetLength(k4GiB);
    file.Write("d", 1);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(std::filesystem::file_size(path), k4GiB);
    EXPECT_EQ(ByteAt(path, 3), 'd') << "writing goes on where it was";
}

}  // namespace
