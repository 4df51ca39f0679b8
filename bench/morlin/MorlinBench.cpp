// Reads and writes the same 32 MiB image as S-records (S3, 16 data bytes a record) with the library,
// srec_cat and objcopy, and compares a file of one million records at scattered addresses with the
// contiguous one. Prints MB/s of S-record text (1 MB = 10^6 bytes), best of several runs each.
//   morlin_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "morlin.h"
#include "tests/support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;

// Times the Morlin library against objcopy and srec_cat in both directions, then times it loading
// contiguous against scattered records. The work runs in main from top to bottom: it writes one
// random image and its S-records into a temporary folder, and each timed step reads from there and
// leaves its own output beside them. The helpers find these files through the shared folder name,
// which must be set before a path is built. Each conversion's output is checked against the image
// outside the timed part, and a mismatch ends the program before that direction's figures are
// printed.
constexpr std::uint32_t kBase = 0x01000000;  // above 0xFFFFFF, so every record is S3
// Must stay a multiple of 8, because the image is filled in 8-byte steps, and must fit a signed
// 32-bit integer, because the library calls take the size as one.
constexpr std::size_t kImageSize = std::size_t{32} << 20;
constexpr std::size_t kScatteredRecords = 1000000;

// Global so that the capture-free lambdas handed to Best can reach the folder through PathOf.
std::string g_folder;

std::string PathOf(const char* name) {
    return (fs::path(g_folder) / name).string();
}

// Takes the size first and demands exactly that many bytes, so a short read ends the program
// rather than comparing a partial file. An empty file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "morlin_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
    return bytes;
}

// Does not return, so code after a failed check can rely on the condition it tested.
void Fail(const std::string& what) {
    std::fprintf(stderr, "morlin_bench: %s\n", what.c_str());
    std::exit(1);
}

// Best wall time of `rounds` runs, in seconds. The file a run writes is removed before it, outside the
// time, so that no run pays for the kernel dropping the previous run's output.
double Best(int rounds, const std::function<void()>& run, const char* output = nullptr) {
    // Larger than any real run, so the first round replaces it. main passes at least one round.
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        if (output != nullptr) {
            // Removing a file that does not exist is no error, which covers the first round.
            fs::remove(PathOf(output));
        }
        const auto start = std::chrono::steady_clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Any non-zero status from the shell ends the program. The tool's own error text is discarded, so
// the failure message repeats the command instead.
void Shell(const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) {
        Fail("failed: " + command);
    }
}

// The single quotes keep a path with spaces together as one shell argument.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

double MegabytesPerSecond(std::uint64_t bytes, double seconds) {
    return static_cast<double>(bytes) / 1e6 / seconds;
}

// S-records of one million 16-byte records at random addresses, none touching another, in random order.
std::string ScatteredText() {
    // The fixed seed gives the same addresses and data on every run, so results can be compared
    // between runs.
    std::mt19937_64 random(2026);
    std::unordered_set<std::uint32_t> slots;
    std::vector<std::uint32_t> order;
    // A slot drawn twice is rejected and drawn again, so exactly one million distinct slots
    // remain. The vector keeps the order of drawing, which the hash set would not.
    while (order.size() < kScatteredRecords) {
        const auto slot = static_cast<std::uint32_t>(random() % (0xFFFFFFF0u / 32));
        if (slots.insert(slot).second) {
            order.push_back(slot);
        }
    }
    std::string text;
    // One record is 46 characters (S3, 2 for the count, 8 for the address, 32 for the data, 2 for
    // the checksum) plus CR and LF, 48 in all.
    text.reserve(kScatteredRecords * 48);
    char line[64];
    for (const std::uint32_t slot : order) {
        // Each 32-byte slot holds one 16-byte record at offset 0x10, so even neighbouring slots
        // leave a 16-byte gap: slot 0 covers 0x10 to 0x1F and slot 1 starts at 0x30. The highest
        // slot gives 0xFFFFFFD0, which still fits 32 bits.
        const std::uint32_t address = slot * 32 + 0x10;
        // The checksum covers the count byte as well: 21 (0x15) is 4 address bytes, 16 data bytes
        // and the checksum byte itself.
        unsigned sum =
            21 + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
        int used = std::snprintf(line, sizeof line, "S315%08X", address);
        for (int i = 0; i < 16; ++i) {
            const auto byte = static_cast<unsigned>(random() & 0xFF);
            sum += byte;
            used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "%02X", byte);
        }
        // The checksum is the low byte of the inverted sum. The end record below shows it: 03 + 00
        // + 00 = 3, inverted FC.
        std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "%02X\r\n", (~sum) & 0xFF);
        text += line;
    }
    return text + "S9030000FC\r\n";
}

// Passing 0 as the last argument leaves out the comparison, as for Morlin's own rows. The factor
// compares times, not rates: 0.6 s against Morlin's 0.2 s prints 3.0 x.
void Report(const char* what, const char* tool, std::uint64_t bytes, double seconds, double morlinSeconds) {
    std::printf("  %-34s %-9s %8.1f MB/s  %7.3f s", what, tool, MegabytesPerSecond(bytes, seconds), seconds);
    if (morlinSeconds > 0) {
        std::printf("   Morlin is %.1f x", seconds / morlinSeconds);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number counts as 0 and is raised to 1, so there is always a run to time.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const test_support::TempDirectory folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    g_folder = folder.Path();

    // The image and its S-records, written once; every reader reads the same file.
    std::vector<std::uint8_t> image(kImageSize);
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < kImageSize; i += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), 8,
                    image.begin() + static_cast<std::ptrdiff_t>(i));
    }
    {
        // The inner block closes the file, and so flushes it, before another reader opens it.
        std::ofstream file(PathOf("image.bin"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    {
        void* set = MorlinNew();
        AddMorlinData(set, kBase, image.data(), static_cast<std::int32_t>(image.size()));
        if (MorlinSave(set, PathOf("image.s3").c_str()) != 1) {
            Fail("cannot write the S-record file");
        }
        MorlinClose(set);
    }
    const std::uint64_t textSize = fs::file_size(PathOf("image.s3"));
    // A string copy, so that it compares directly with what ReadFile returns.
    const std::string imageBytes(image.begin(), image.end());
    std::printf("32 MiB image, S3 records of 16 bytes: %.1f MB of S-record text; best of %d runs\n\n",
                static_cast<double>(textSize) / 1e6, rounds);

    // S-records in, binary image out.
    std::printf("read S-records, write the binary image:\n");
    // Opening, saving and closing are all timed, since the tools' times likewise cover their whole
    // run, including the start of the shell and the process.
    const double morlinRead = Best(
        rounds,
        [] {
            void* set = MorlinFileOpen(PathOf("image.s3").c_str());
            if (set == nullptr || MorlinSaveAsBin(set, PathOf("morlin.bin").c_str()) != 1) {
                Fail("library read failed");
            }
            MorlinClose(set);
        },
        "morlin.bin");
    const double objcopyRead = Best(
        rounds,
        [] {
            Shell(std::string(MORLIN_OBJCOPY) + " -I srec -O binary " + Quote(PathOf("image.s3")) + " " +
                  Quote(PathOf("objcopy.bin")));
        },
        "objcopy.bin");
    const double srecCatRead = Best(
        rounds,
        [] {
            // The negative offset moves the data from kBase down to 0; without it the binary file
            // would begin with a 16 MiB gap. The literal must follow kBase.
            Shell(std::string(MORLIN_SREC_CAT) + " " + Quote(PathOf("image.s3")) +
                  " -offset -0x01000000 -o " + Quote(PathOf("srec_cat.bin")) + " -binary");
        },
        "srec_cat.bin");
    // Only the last round's outputs still exist here, as Best removes the earlier ones.
    for (const char* name : {"morlin.bin", "objcopy.bin", "srec_cat.bin"}) {
        if (ReadFile(PathOf(name)) != imageBytes) {
            Fail(std::string(name) + " differs from the image");
        }
    }
    Report("S-records -> binary", "Morlin", textSize, morlinRead, 0);
    Report("S-records -> binary", "objcopy", textSize, objcopyRead, morlinRead);
    Report("S-records -> binary", "srec_cat", textSize, srecCatRead, morlinRead);

    // Binary image in, S-records out.
    std::printf("read the binary image, write S-records:\n");
    const double morlinWrite = Best(
        rounds,
        [] {
            // Read the image as a caller would, into memory that is not cleared first.
            const std::size_t size = fs::file_size(PathOf("image.bin"));
            const std::unique_ptr<char[]> bytes(new char[size]);
            std::FILE* file = std::fopen(PathOf("image.bin").c_str(), "rb");
            if (file == nullptr || std::fread(bytes.get(), 1, size, file) != size) {
                Fail("cannot read the image");
            }
            std::fclose(file);
            void* set = MorlinNew();
            AddMorlinData(set, kBase, bytes.get(), static_cast<std::int32_t>(size));
            if (MorlinSave(set, PathOf("morlin.s3").c_str()) != 1) {
                Fail("library write failed");
            }
            MorlinClose(set);
        },
        "morlin.s3");
    const double objcopyWrite = Best(
        rounds,
        [] {
            // A raw binary has no addresses and starts at 0, so it is shifted to kBase, which the
            // check below expects. The literal must change with kBase.
            Shell(std::string(MORLIN_OBJCOPY) +
                  " -I binary -O srec --srec-forceS3 --srec-len=16 --change-addresses 0x01000000 " +
                  Quote(PathOf("image.bin")) + " " + Quote(PathOf("objcopy.s3")));
        },
        "objcopy.s3");
    const double srecCatWrite = Best(
        rounds,
        [] {
            Shell(std::string(MORLIN_SREC_CAT) + " " + Quote(PathOf("image.bin")) +
                  " -binary -offset 0x01000000 -o " + Quote(PathOf("srec_cat.s3")) +
                  " -address-length=4 -obs=16");
        },
        "srec_cat.s3");
    // The files are compared by content, not as text, since the tools may format their records
    // differently. Each must load as one block at kBase holding the whole image. The null test
    // comes first so that the later calls get a real set.
    for (const char* name : {"morlin.s3", "objcopy.s3", "srec_cat.s3"}) {
        void* set = MorlinFileOpen(PathOf(name).c_str());
        std::string bytes(kImageSize, '\0');
        if (set == nullptr || GetMorlinNumberofDataBlocks(set) != 1 ||
            GetMorlinDataBlockStartAddress(set, 0) != kBase ||
            GetMorlinDataBlockData(set, 0, 0, bytes.data(), static_cast<std::int32_t>(kImageSize)) !=
                static_cast<std::int32_t>(kImageSize) ||
            bytes != imageBytes) {
            Fail(std::string(name) + " does not hold the image");
        }
        MorlinClose(set);
    }
    // Each rate uses the size of that tool's own output, as the texts may differ in length.
    Report("binary -> S-records", "Morlin", fs::file_size(PathOf("morlin.s3")), morlinWrite, 0);
    Report("binary -> S-records", "objcopy", fs::file_size(PathOf("objcopy.s3")), objcopyWrite, morlinWrite);
    Report("binary -> S-records", "srec_cat", fs::file_size(PathOf("srec_cat.s3")), srecCatWrite,
           morlinWrite);

    // One million records at scattered addresses against the contiguous file, reading only.
    {
        std::ofstream file(PathOf("scattered.s3"), std::ios::binary);
        const std::string text = ScatteredText();
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::uint64_t scatteredSize = fs::file_size(PathOf("scattered.s3"));
    std::printf("read S-records into a set (Morlin only):\n");
    // Only the load is timed; closing the set (freeing its blocks) is measured on its own.
    const auto load = [rounds](const char* name, std::int32_t blocks, double& closeSeconds) {
        double best = 1e30;
        closeSeconds = 1e30;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            void* set = MorlinFileOpen(PathOf(name).c_str());
            const auto loaded = std::chrono::steady_clock::now();
            if (set == nullptr || GetMorlinNumberofDataBlocks(set) != blocks) {
                Fail(std::string("reading ") + name);
            }
            const auto closing = std::chrono::steady_clock::now();
            MorlinClose(set);
            const auto closed = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(loaded - start).count());
            closeSeconds = std::min(closeSeconds, std::chrono::duration<double>(closed - closing).count());
        }
        return best;
    };
    double contiguousClose = 0;
    double scatteredClose = 0;
    const double contiguous = load("image.s3", 1, contiguousClose);
    // Expects one block per record, which holds because no two scattered records touch.
    const double scattered =
        load("scattered.s3", static_cast<std::int32_t>(kScatteredRecords), scatteredClose);
    // 32 MiB / 16 bytes = 2097152 records. The label is fixed text and must follow kImageSize.
    Report("contiguous, 2097152 records", "Morlin", textSize, contiguous, 0);
    Report("scattered, 1000000 records", "Morlin", scatteredSize, scattered, 0);
    std::printf("  (closing the set afterwards: contiguous %.3f s, scattered %.3f s)\n", contiguousClose,
                scatteredClose);

    const double contiguousRate = MegabytesPerSecond(textSize, contiguous);
    const double scatteredRate = MegabytesPerSecond(scatteredSize, scattered);
    std::printf("\ntargets:\n");
    // The verdict uses the unrounded ratio, so 2.96 prints as 3.0 but is still MISSED.
    std::printf("  reading  %.1f x objcopy (target 3)   %s\n", objcopyRead / morlinRead,
                objcopyRead / morlinRead >= 3 ? "met" : "MISSED");
    std::printf("  writing  %.1f x objcopy (target 2)   %s\n", objcopyWrite / morlinWrite,
                objcopyWrite / morlinWrite >= 2 ? "met" : "MISSED");
    // Here lower is better. This compares whole load times, although the scattered file has only
    // about 0.48 times as many records.
    std::printf("  scattered file loads in %.2f x the time of the contiguous one (target 2)   %s\n",
                scattered / contiguous, scattered / contiguous <= 2 ? "met" : "MISSED");
    std::printf("  scattered at %.2f of the contiguous rate in MB/s (for information)\n",
                scatteredRate / contiguousRate);
    // A missed target is only printed and does not change the exit status.
    return 0;
}
