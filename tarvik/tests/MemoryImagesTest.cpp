/*
 * Loads image files into an EmulatedMemory and saves it again, checking the bytes, the messages
 * and what is left on disk. Load tests write S-record or raw files into a temporary directory,
 * pass the path through ParseImageSource and LoadImage, and compare the report lines whole. Save
 * tests call SaveImages and read the result back as blocks through the Morlin functions. The last
 * two put a save under stress, with a thread that writes the memory meanwhile and with child
 * processes killed in the middle of saving.
 */
#include "tarvik/MemoryImages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "morlin.h"
#include "tests/support/TempDirectory.h"

namespace tarvik {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::TempDirectory;
using test_support::WriteText;

// One S1 record line for the bytes at the address.
std::string S1(uint16_t address, const Bytes& data) {
    char text[16];
    // The count byte covers two address bytes, the data and the checksum, hence the 3; the
    // checksum is the complement of the low byte of the sum. Four bytes 90 to 93 at 0x400 sum to
    // 07 + 04 + 00 + 0x246 = 0x251, which gives AE. The count has two digits, so the data may hold
    // at most 252 bytes.
    unsigned sum = static_cast<unsigned>(data.size() + 3) + (address >> 8) + (address & 0xFF);
    std::snprintf(text, sizeof text, "S1%02X%04X", static_cast<unsigned>(data.size() + 3), address);
    std::string line = text;
    for (uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
    return line + text + "\n";
}

// Values start over at 0 after 0xFF, so a run longer than 256 bytes repeats itself.
Bytes Counting(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Reads by address, so where the ranges overlap this shows ROM; RAM under it has to be read by
// offset.
Bytes Read(const EmulatedMemory& memory, uint32_t address, uint32_t count) {
    Bytes bytes(count);
    EXPECT_TRUE(memory.ReadDirect(address, count, bytes.data())) << std::hex << address;
    return bytes;
}

// The last @ separates the address, which is why a@b/rom.bin@10 keeps its first one. The address
// is hexadecimal with or without 0x, so 10 means 16. The text field keeps the argument as typed,
// and the load messages quote it in that form.
TEST(ImageSource, ParsesFileAndAddress) {
    struct Case {
        const char* text;
        const char* path;
        std::optional<uint32_t> address;
    } cases[] = {
        {"rom.s19", "rom.s19", std::nullopt},
        {"rom.bin@0x2000", "rom.bin", 0x2000},
        {"dir/rom.bin@FFFFFFFF", "dir/rom.bin", 0xFFFFFFFF},
        {"a@b/rom.bin@10", "a@b/rom.bin", 0x10},
        {"images/v1@2x.s19", "images/v1@2x.s19", std::nullopt},  // not an address: part of the name
    };
    for (const Case& c : cases) {
        ImageSource source;
        std::string error;
        ASSERT_TRUE(ParseImageSource(c.text, &source, &error)) << c.text << ": " << error;
        EXPECT_EQ(source.path, c.path) << c.text;
        EXPECT_EQ(source.address, c.address) << c.text;
        EXPECT_EQ(source.text, c.text);
    }
    // Refused are an @ with nothing behind it, an address of 2^32, one more than fits, and two
    // forms without a file name.
    for (const char* bad : {"rom.bin@", "rom.bin@100000000", "@0x100", ""}) {
        ImageSource source;
        std::string error;
        EXPECT_FALSE(ParseImageSource(bad, &source, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// Blanks around an entry are trimmed and empty entries are dropped, so stray semicolons do no
// harm.
TEST(ImageSource, SplitsALists) {
    EXPECT_EQ(SplitList(" a.s19 ; ;b.bin@10;"), (std::vector<std::string>{"a.s19", "b.bin@10"}));
    EXPECT_TRUE(SplitList("").empty());
}

// The gap from 0x100 to 0x1FF lets one file hit ROM, unmapped addresses and RAM.
class LoadTest : public ::testing::Test {
protected:
    // ROM 0x000..0x0FF and RAM 0x200..0x2FF, zero-filled as at Start.
    void SetUp() override { memory.AllocateImages({0x000, 0x0FF, 0x200, 0x2FF}); }

    // LoadImage reports in lines of text and not with a status, so success, partial loading and
    // failure are all told apart by comparing the returned list.
    std::vector<std::string> Load(const std::string& text) {
        ImageSource source;
        std::string error;
        EXPECT_TRUE(ParseImageSource(text, &source, &error)) << error;
        return LoadImage(memory, source);
    }

    TempDirectory directory;
    EmulatedMemory memory;
};

TEST_F(LoadTest, SRecordsFillROMAndRAMAndTheRestIsReportedOnce) {
    const std::string path = directory.File("image.s19");
    // Across the end of ROM (8 in, 8 out), before and into RAM (16 out, 16 in), and far outside.
    WriteText(path, "S00600004844521B\n" + S1(0x0F8, Counting(16, 0x10)) + S1(0x1F0, Counting(32, 0x40)) +
                        S1(0x400, Counting(4, 0x90)) + "S9030000FC\n");
    // Loaded are 8 + 16 bytes, skipped 8 + 16 + 4. One line sums up the skipped bytes with the
    // lowest and the highest address among them; the span 0x100 to 0x403 also contains the RAM
    // bytes that were loaded.
    EXPECT_EQ(Load(path), (std::vector<std::string>{
                              "Loaded " + path + ": 24 bytes",
                              path + ": 28 bytes outside ROM and RAM not loaded (00000100 to 00000403)"}));
    EXPECT_EQ(Read(memory, 0x0F8, 8), Counting(8, 0x10));
    // RAM starts 16 bytes into the record at 0x1F0, so its first byte is 0x40 + 0x10 = 0x50.
    EXPECT_EQ(Read(memory, 0x200, 16), Counting(16, 0x50));
    EXPECT_EQ(Read(memory, 0x0F0, 8), Bytes(8, 0)) << "ROM before the image stays zero";
    EXPECT_EQ(Read(memory, 0x210, 16), Bytes(16, 0));
}

TEST_F(LoadTest, WhereTheRangesOverlapBothImagesGetTheBytes) {
    memory.Reset();
    memory.AllocateImages({0x000, 0x0FF, 0x080, 0x17F});
    const std::string path = directory.File("overlap.s19");
    WriteText(path, S1(0x0F0, Counting(32, 1)));
    // The count is that of the file's bytes: 32, although 16 of them are stored twice.
    EXPECT_EQ(Load(path), (std::vector<std::string>{"Loaded " + path + ": 32 bytes"}));
    EXPECT_EQ(Read(memory, 0x0F0, 16), Counting(16, 1));
    Bytes ram(32);
    // Read by offset, because address 0x0F0 resolves into ROM. 0x0F0 - 0x080 is offset 0x70.
    ASSERT_TRUE(memory.ReadRam(0x70, 32, ram.data()));
    EXPECT_EQ(ram, Counting(32, 1));
}

TEST_F(LoadTest, ABinaryImageLandsAtItsAddress) {
    const std::string path = directory.File("image.bin");
    // These 260 bytes begin with a zero, so the file is written from a string built with
    // iterators; a C string would end at once.
    const Bytes content = Counting(0x104, 0);
    WriteText(path, std::string(content.begin(), content.end()));
    // 0x1FE..0x301: two bytes before RAM, 256 in it, two after.
    EXPECT_EQ(Load(path + "@0x1FE"),
              (std::vector<std::string>{
                  "Loaded " + path + "@0x1FE: 256 bytes",
                  path + "@0x1FE: 4 bytes outside ROM and RAM not loaded (000001FE to 00000301)"}));
    Bytes ram(0x100);
    ASSERT_TRUE(memory.ReadRam(0, ram.size(), ram.data()));
    // Two bytes fall before RAM, so RAM begins with the file's third byte, 0x02, and ends with
    // index 0x101, which is 0x01 after the values have started over.
    EXPECT_EQ(ram, Bytes(content.begin() + 2, content.begin() + 0x102));
}

TEST_F(LoadTest, AFileThatCannotBeLoadedIsNamedWithTheReasonAndChangesNothing) {
    // This valid record stands ahead of the bad one in the S-record files. Its bytes must not
    // reach memory either, which the final check on ROM confirms: a file is loaded as a whole or
    // not at all.
    const std::string good = S1(0x000, Counting(16, 0x20));
    // With zero data the sum is 0x13 + 0x10 = 0x23, which calls for the checksum DC, so DD is off
    // by one.
    const std::string badChecksum = "S113001000000000000000000000000000000000DD\n";
    // CC is the right checksum for the record with a 0 in place of the G, so the digit is what has
    // to be caught.
    const std::string badDigit = "S1130020000000000000000000000000000000G0CC\n";
    const std::string tooLong = std::string(5, 'x');
    WriteText(directory.File("checksum.s19"), "S00600004844521B\n" + good + badChecksum);
    WriteText(directory.File("digit.s19"), good + "\n" + badDigit + good);
    // The checksum fits, 03 giving FC, so the refusal must come from the record type.
    WriteText(directory.File("type.s19"), good + "S4030000FC\n");
    // Five bytes from 0xFFFFFFFC would end at 0x100000000, one past the last address; four would
    // fit.
    WriteText(directory.File("tail.bin"), tooLong);
    std::filesystem::create_directory(directory.File("folder"));
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {directory.File("checksum.s19"), "bad S-record at line 3"},
        {directory.File("digit.s19"), "bad S-record at line 3"},
        {directory.File("type.s19"), "bad S-record at line 2"},
        {directory.File("missing.s19"), "No such file or directory"},
        {directory.File("folder"), "not a regular file"},
        {directory.File("tail.bin") + "@0xFFFFFFFC",
         "5 bytes at FFFFFFFC pass the end of the 32-bit address space"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.text), (std::vector<std::string>{"Cannot load " + c.text + ": " + c.reason}));
    }
    EXPECT_EQ(Read(memory, 0x000, 16), Bytes(16, 0));
}

// Returns start address and data for each block, in the order of the set. The data is copied into
// vectors before MorlinClose, so the result outlives the set. Adjoining records are expected back
// as one block: 256 bytes cannot fit one S-record, yet the save tests look for a single entry.
std::vector<std::pair<uint32_t, Bytes>> ReadBlocks(const std::string& path) {
    std::vector<std::pair<uint32_t, Bytes>> blocks;
    void* set = MorlinFileOpen(path.c_str());
    EXPECT_NE(set, nullptr) << path;
    for (int32_t i = 0; i < GetMorlinNumberofDataBlocks(set); ++i) {
        Bytes data(static_cast<size_t>(GetMorlinDataBlockLength(set, i)));
        GetMorlinDataBlockData(set, i, 0, data.data(), static_cast<int32_t>(data.size()));
        blocks.emplace_back(GetMorlinDataBlockStartAddress(set, i), data);
    }
    MorlinClose(set);
    return blocks;
}

TEST(SaveImages, WritesROMAndRAMAsOneSRecordFileInPlaceOfTheOld) {
    TempDirectory directory;
    EmulatedMemory memory;
    memory.AllocateImages({0x000, 0x0FF, 0x200, 0x27F});
    const Bytes rom = Counting(0x100, 3);
    const Bytes ram = Counting(0x80, 0x70);
    ASSERT_TRUE(memory.WriteDirect(0x000, 0x100, rom.data()));
    ASSERT_TRUE(memory.WriteRam(0, 0x80, ram.data()));
    const std::string path = directory.File("saved.s19");
    WriteText(path, "old\n");
    // A mode that a newly created file would not normally get, so finding it after the save means
    // it was carried over from the old file.
    chmod(path.c_str(), 0600);
    std::string error;
    ASSERT_TRUE(SaveImages(memory, path, &error)) << error;
    EXPECT_EQ(ReadBlocks(path), (std::vector<std::pair<uint32_t, Bytes>>{{0x000, rom}, {0x200, ram}}));
    // The word struct is needed because a function of the same name, stat, hides the type.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the replaced file's permissions are kept";
    // The directory must hold the saved file alone; a helper file used while saving would be
    // counted here.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST(SaveImages, ROMWinsWhereTheRangesOverlap) {
    TempDirectory directory;
    EmulatedMemory memory;
    memory.AllocateImages({0x000, 0x0FF, 0x080, 0x17F});
    ASSERT_TRUE(memory.WriteDirect(0x000, 0x100, Bytes(0x100, 0x11).data()));
    ASSERT_TRUE(memory.WriteRam(0, 0x100, Bytes(0x100, 0x22).data()));
    std::string error;
    ASSERT_TRUE(SaveImages(memory, directory.File("s.s19"), &error)) << error;
    // The file is one block of 0x180 bytes: 0x100 of ROM, then the 0x80 bytes of RAM above 0x0FF.
    // RAM's first 0x80 bytes, at 0x080 to 0x0FF, do not appear in it.
    Bytes expected(0x100, 0x11);
    expected.resize(0x180, 0x22);
    EXPECT_EQ(ReadBlocks(directory.File("s.s19")),
              (std::vector<std::pair<uint32_t, Bytes>>{{0x000, expected}}));
}

TEST(SaveImages, APathThatCannotBeWrittenIsRefusedAndNothingIsWritten) {
    TempDirectory directory;
    EmulatedMemory memory;
    memory.AllocateImages({0x000, 0x0FF, 0x200, 0x2FF});
    WriteText(directory.File("file"), "x");
    std::filesystem::create_directory(directory.File("folder"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {directory.File("missing/s.s19"), "the folder " + directory.File("missing") + " does not exist"},
        {directory.File("file/s.s19"), directory.File("file") + " is not a folder"},
        {directory.File("folder"), directory.File("folder") + " is a folder"},
        {"", "no file name"},
    };
    // The error text is compared in full, since it is what tells a missing folder from a file in
    // the folder's place.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(SaveImages(memory, c.path, &error)) << c.path;
        EXPECT_EQ(error, c.reason);
    }
    // The file and the folder that stood in the way must be exactly as they were.
    EXPECT_EQ(test_support::ReadText(directory.File("file")), "x");
    EXPECT_TRUE(std::filesystem::is_empty(directory.File("folder")));
}

// A save replaces only a regular file, writes through a symbolic link (which stays a link) and keeps
// the owner and mode of the file it replaces; what is not a regular file is refused and left as it
// was, a FIFO without being waited on.
TEST(SaveImages, ReplacesOnlyARegularFileAndWritesThroughLinks) {
    EmulatedMemory memory;
    memory.AllocateImages({0x000, 0x0FF, 0x200, 0x2FF});
    ASSERT_TRUE(memory.WriteDirect(0x10, 2, Bytes{0x5A, 0xA5}.data()));
    // Each entry makes an object at the path and names the reason expected for it. A link to a
    // FIFO gives the FIFO's reason, so the check looks at what the link leads to.
    const struct {
        const char* name;
        std::function<bool(const TempDirectory&, const std::string& path)> make;
        const char* reason;
    } refused[] = {
        {"FIFO",
         [](const TempDirectory&, const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
         "it is a FIFO, not a regular file"},
        {"link to a FIFO",
         [](const TempDirectory& dir, const std::string& path) {
             return mkfifo(dir.File("fifo").c_str(), 0644) == 0 &&
                    symlink(dir.File("fifo").c_str(), path.c_str()) == 0;
         },
         "it is a FIFO, not a regular file"},
        // A device node of the test's own, with the null device's numbers: as root a save would
        // otherwise replace it.
        {"device node",
         [](const TempDirectory&, const std::string& path) {
             return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "it is a device, not a regular file"},
        {"dangling link",
         [](const TempDirectory& dir, const std::string& path) {
             return symlink(dir.File("nothing").c_str(), path.c_str()) == 0;
         },
         "it is a symbolic link that leads nowhere"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps a name such as fifo free for the next one.
        TempDirectory dir;
        const std::string path = dir.File("s.s19");
        if (!c.make(dir, path)) {
            // Making a device node takes privileges, so EPERM skips the case. Any other error is
            // reported, as the case would otherwise vanish unnoticed.
            EXPECT_EQ(errno, EPERM) << "cannot make the " << c.name;
            continue;
        }
        // lstat looks at the link itself and not at its target, so a link replaced by a file would
        // be noticed.
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        std::string error;
        // CheckSavePath gives the same answer as SaveImages without saving, so a caller can ask
        // beforehand.
        EXPECT_FALSE(CheckSavePath(path, &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_FALSE(SaveImages(memory, path, &error));
        EXPECT_EQ(error, c.reason);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // The same inode number means that the object was not removed and made anew under its old
        // name.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }

    TempDirectory dir;
    // The target has a folder of its own, apart from the link, so a leftover beside either of them
    // can be told from the other.
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    const std::string target = dir.File("real/image.s19");
    WriteText(target, "old\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // As root the owner is given back to a file of another's; otherwise our own stays ours.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    ASSERT_EQ(chown(target.c_str(), owner, group), 0);
    ASSERT_EQ(symlink(target.c_str(), dir.File("link.s19").c_str()), 0);
    std::string error;
    ASSERT_TRUE(SaveImages(memory, dir.File("link.s19"), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.s19")));
    // Two blocks, since ROM ends at 0x0FF and RAM starts at 0x200. The marked bytes lie at offset
    // 0x10 of the first.
    const auto blocks = ReadBlocks(target);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(Bytes(blocks[0].second.begin() + 0x10, blocks[0].second.begin() + 0x12), (Bytes{0x5A, 0xA5}));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask takes in the set-ID and sticky bits besides the permissions, so none of them may
    // have been added.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("real")),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing but the file beside it";
}

// A save while the memory is being written holds the memory of one moment. The writer stamps each
// step's number into four places in turn (ROM's first and last bytes, then RAM's): at any moment
// the places read n, ..., n, n - 1, ..., n - 1 in that order, whatever n is.
TEST(SaveImages, ASaveUnderWritesIsTheMemoryOfOneMoment) {
    TempDirectory dir;
    EmulatedMemory memory;
    constexpr uint32_t kSize = 0x200000;  // 2 MiB each: a copy in pieces would be seen
    memory.AllocateImages({0x000000, kSize - 1, 0x400000, 0x400000 + kSize - 1});
    // The order of this list is the order of the writes and of the later comparison; changing it
    // in one place would break the test's reasoning.
    const uint32_t places[] = {0x000000, kSize - 4, 0x400000, 0x400000 + kSize - 4};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint32_t n = 1; !stop.load(); ++n) {
            // The most significant byte goes first, and stampAt puts the number together the same
            // way.
            const uint8_t stamp[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                      static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            for (uint32_t place : places) {
                memory.WriteDirect(place, 4, stamp);
            }
        }
    });
    const auto stampAt = [](const std::vector<std::pair<uint32_t, Bytes>>& blocks, uint32_t address) {
        for (const auto& [start, data] : blocks) {
            // The start is compared first, so the unsigned subtraction cannot wrap; adding 4 makes
            // sure the whole stamp lies in the block. UINT32_MAX is returned for a place that no
            // block holds.
            if (address >= start && address - start + 4 <= data.size()) {
                const uint8_t* b = data.data() + (address - start);
                return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
            }
        }
        return UINT32_MAX;
    };
    int moments = 0;
    constexpr int kSaves = 12;
    for (int save = 0; save < kSaves; ++save) {
        std::string error;
        ASSERT_TRUE(SaveImages(memory, dir.File("s.s19"), &error)) << error;
        const auto blocks = ReadBlocks(dir.File("s.s19"));
        std::vector<uint32_t> seen;
        for (uint32_t place : places) {
            seen.push_back(stampAt(blocks, place));
        }
        // Read backwards the stamps must not fall, and first and last may differ by one. 7 7 6 6
        // passes; 7 6 7 6 fails the order, and 8 8 6 6 fails the difference. The order is tested
        // first, so the unsigned difference cannot wrap.
        const bool oneMoment = std::is_sorted(seen.rbegin(), seen.rend()) && seen.front() - seen.back() <= 1;
        moments += oneMoment ? 1 : 0;
        EXPECT_TRUE(oneMoment) << "save " << save << ": " << seen[0] << " " << seen[1] << " " << seen[2]
                               << " " << seen[3];
    }
    // The writer runs until this is set, so it has to come before the join.
    stop = true;
    writer.join();
    EXPECT_EQ(moments, kSaves);
}

// Saves killed at random moments leave the old file whole and no temporary file beside it, once
// the next save has run.
TEST(SaveImages, KilledSavesLeaveNothingHiddenBehind) {
    TempDirectory dir;
    EmulatedMemory memory;
    memory.AllocateImages({0x000000, 0x3FFFFF, 0x500000, 0x500FFF});  // 4 MiB: a save takes a while
    const std::string path = dir.File("s.s19");
    std::string error;
    // The first save puts a complete file in place for the children to replace.
    ASSERT_TRUE(SaveImages(memory, path, &error)) << error;
    // The fixed seed gives the same sequence of delays in each run, although the point a child has
    // reached when it is killed still varies.
    std::mt19937 random(2024);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child has no way out of this loop except the kill, so it cannot return into the
            // test framework and run the remaining tests a second time.
            for (;;) {
                std::string ignored;
                SaveImages(memory, path, &ignored);
            }
        }
        // The delay is 20 to 219 ms, so that the kills fall at different stages of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        kill(child, SIGKILL);
        // Waiting makes sure the child is gone before the next round starts, so no two processes
        // save to the path at once.
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
    // This save runs to its end, and it must also clear away what the killed ones left.
    ASSERT_TRUE(SaveImages(memory, path, &error)) << error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"s.s19"});
    // ROM and RAM lie apart, so a complete file gives two blocks.
    EXPECT_EQ(ReadBlocks(path).size(), 2u);
}

}  // namespace
}  // namespace tarvik
