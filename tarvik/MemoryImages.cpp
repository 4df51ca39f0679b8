/*
 * Moves bytes between files and the emulated memory, with a libmorlin data-block set as the middle
 * stage in both directions. A load first turns the whole file into a set, then cuts each block
 * against the ROM and RAM ranges, writes the overlapping parts and counts the rest. Because the
 * set is complete before the first write, a file that cannot be read leaves the memory as it was.
 * A save checks the path, copies both images into a new set and has that set written out as the
 * replacement of the old file. Failures come back as one-line reasons.
 */
#include "tarvik/MemoryImages.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "morlin.h"
#include "platform/ReplaceFile.h"
#include "tarvik/NumberText.h"

namespace tarvik {

namespace {

// Pieces copied between a data-block set and the images; a set takes at most 2 GiB a call.
constexpr uint64_t kChunk = 1u << 20;

// Ties a libmorlin handle to its owner's scope, so every early return below closes the set.
// unique_ptr does not call the deleter for a null handle.
struct SetCloser {
    void operator()(void* handle) const { MorlinClose(handle); }
};
using MorlinSet = std::unique_ptr<void, SetCloser>;

// Pads with zeros to at least eight digits: 0x1F00 gives "00001F00".
std::string Hex8(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%8.8llX", static_cast<unsigned long long>(value));
    return text;
}

// Judges the form alone, not the size: "123456789" passes here and is refused later as too large,
// while "0x" without a digit fails and so stays part of a file name.
bool IsHexForm(const std::string& text) {
    const size_t digits = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Held in 64 bits so that last + 1 does not wrap when a range ends at FFFFFFFF.
struct Interval {
    uint64_t first;
    uint64_t last;  // inclusive
};

// The line of the record that made libmorlin refuse the file: the first record from `position` on
// that the reader does not pass over (S0 and S5 to S9 carry nothing and are passed over).
size_t BadRecordLine(const std::string& path, uint64_t position) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A position past the end is cut to the text's size, and so is a negative one, which the
    // caller's cast has made huge.
    size_t at = std::min<uint64_t>(position, text.size());
    for (;;) {
        at = text.find('S', at);
        if (at == std::string::npos) {
            // With no record left, the last character stands for the error. Its own newline is not
            // counted below, so a file ending in a newline reports its last line, not the one
            // after it.
            at = text.empty() ? 0 : text.size() - 1;
            break;
        }
        const char type = at + 1 < text.size() ? text[at + 1] : '\0';
        // Stops at S1 to S4, and also at an S followed by an unknown character or by nothing.
        if (type != '0' && (type < '5' || type > '9')) {
            break;
        }
        at += 2;
    }
    return 1 + static_cast<size_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Progress callback whose user value is the address of ReadSet's local position. Each report
// overwrites the one before, so after a failed open the variable holds the latest position
// reported.
int RecordPosition(intptr_t user, int32_t position, int32_t /*total*/) {
    *reinterpret_cast<int32_t*>(user) = position;
    return 1;
}

// The file as a data-block set, or null with the reason.
MorlinSet ReadSet(const ImageSource& source, std::string* error) {
    struct stat info {};
    if (stat(source.path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // Tested before the file is opened, since opening a FIFO for reading would block until
    // something writes to it.
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return nullptr;
    }
    // Opened once just for errno: a file that may not be read is then reported with the system's
    // reason instead of as a bad S-record.
    if (std::FILE* probe = std::fopen(source.path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (!source.address) {
        // Stays 0 if the open fails before the first report, and the search for the bad record
        // then begins at the top of the file.
        int32_t position = 0;
        MorlinSet set(
            MorlinFileOpenEx(source.path.c_str(), RecordPosition, reinterpret_cast<intptr_t>(&position)));
        if (!set) {
            *error = "bad S-record at line " +
                     std::to_string(BadRecordLine(source.path, static_cast<uint64_t>(position)));
        }
        return set;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // The sum is made in 64 bits, so it can pass FFFFFFFF and be noticed: 16 bytes at FFFFFFF0 end
    // exactly at FFFFFFFF and are accepted, 17 are refused. An empty file skips the test, because
    // at address 0 its size - 1 would wrap.
    if (size > 0 && *source.address + size - 1 > UINT32_MAX) {
        *error = std::to_string(size) + " bytes at " + Hex8(*source.address) +
                 " pass the end of the 32-bit address space";
        return nullptr;
    }
    MorlinSet set(MorlinNew());
    std::ifstream in(source.path, std::ios::binary);
    std::vector<char> buffer(kChunk);
    // A null set skips the loop and gets its reason after it. An empty file adds no data and
    // returns an empty set, which counts as loaded with 0 bytes.
    for (uint64_t done = 0; set && done < size;) {
        const auto piece = static_cast<std::streamsize>(std::min(kChunk, size - done));
        // A file that has shrunk since stat comes up short here; bytes appended since then are not
        // read, because size is fixed.
        if (!in.read(buffer.data(), piece)) {
            *error = "read error";
            return nullptr;
        }
        if (AddMorlinData(set.get(), static_cast<uint32_t>(*source.address + done), buffer.data(),
                          static_cast<int32_t>(piece)) == 0) {
            *error = "out of memory";
            return nullptr;
        }
        done += static_cast<uint64_t>(piece);
    }
    if (!set) {
        *error = "out of memory";
    }
    return set;
}

}  // namespace

bool ParseImageSource(const std::string& text, ImageSource* source, std::string* error) {
    ImageSource parsed;
    parsed.text = text;
    parsed.path = text;
    const size_t at = text.rfind('@');
    if (at != std::string::npos) {
        const std::string suffix = text.substr(at + 1);
        if (suffix.empty()) {
            *error = "'" + text + "': no address after '@'";
            return false;
        }
        if (IsHexForm(suffix)) {
            uint64_t address = 0;
            // The form has been checked, so the size is the one thing that can still fail here.
            if (!ParseHexNumber(suffix, UINT32_MAX, &address)) {
                *error = "'" + text + "': the address " + suffix + " lies beyond 32 bits";
                return false;
            }
            parsed.address = static_cast<uint32_t>(address);
            parsed.path = text.substr(0, at);
        }
    }
    // Catches an empty text as well as "@8000", which has an address but no name before it.
    if (parsed.path.empty()) {
        *error = "'" + text + "': no file name";
        return false;
    }
    *source = std::move(parsed);
    return true;
}

// For example, " a.s19 ; ;b.bin@100" gives "a.s19" and "b.bin@100". The last item ends at the
// list's size, which moves from beyond it and ends the loop.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(';', from);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(from, end - from);
        const size_t first = item.find_first_not_of(" \t");
        if (first != std::string::npos) {
            item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
            items.push_back(item);
        }
        from = end + 1;
    }
    return items;
}

// Each load and save works on a data-block set of its own; libmorlin takes calls from any thread, and
// the memory copies hold the memory's own lock, so loads and saves need no lock of their own.
std::vector<std::string> LoadImage(EmulatedMemory& memory, const ImageSource& source) {
    return LoadImageCounted(memory, source).lines;
}

ImageLoad LoadImageCounted(EmulatedMemory& memory, const ImageSource& source) {
    std::string error;
    const MorlinSet set = ReadSet(source, &error);
    ImageLoad load;
    if (!set) {
        load.lines = {"Cannot load " + source.text + ": " + error};
        return load;
    }
    const MemoryRanges ranges = memory.Ranges();
    std::vector<Interval> images;
    // A range without an image adds no interval, so bytes that fall in it count as outside.
    const bool hasRom = memory.RomSize() > 0;
    const bool hasRam = memory.RamSize() > 0;
    if (hasRom) {
        images.push_back({ranges.romStart, ranges.romEnd});
    }
    if (hasRam) {
        images.push_back({ranges.ramStart, ranges.ramEnd});
    }

    uint64_t total = 0;
    uint64_t outside = 0;
    uint64_t lowestOutside = UINT64_MAX;
    uint64_t highestOutside = 0;
    std::vector<uint8_t> buffer(kChunk);
    const int32_t blocks = GetMorlinNumberofDataBlocks(set.get());
    for (int32_t index = 0; index < blocks; ++index) {
        const uint64_t first = GetMorlinDataBlockStartAddress(set.get(), index);
        const auto length = static_cast<uint64_t>(GetMorlinDataBlockLength(set.get(), index));
        // An empty block has no last byte: first + length - 1 would lie before its start.
        if (length == 0) {
            continue;
        }
        const uint64_t last = first + length - 1;
        total += length;
        // The parts of the block inside each image, in address order, for the bytes left outside.
        std::vector<Interval> inside;
        for (size_t i = 0; i < images.size(); ++i) {
            // The overlap of two inclusive intervals runs from the larger start to the smaller
            // end; it is empty when the start comes out above the end.
            const uint64_t from = std::max(first, images[i].first);
            const uint64_t to = std::min(last, images[i].last);
            if (from > to) {
                continue;
            }
            inside.push_back({from, to});
            // The index alone does not tell: without a ROM image, RAM sits at index 0.
            const bool rom = hasRom && i == 0;
            // at has 64 bits, so it can step past an end of FFFFFFFF and finish the loop.
            for (uint64_t at = from; at <= to;) {
                const uint64_t piece = std::min(kChunk, to - at + 1);
                GetMorlinDataBlockData(set.get(), index, static_cast<int32_t>(at - first), buffer.data(),
                                       static_cast<int32_t>(piece));
                // A piece inside ROM resolves to ROM, which is tried first; RAM is reached by offset,
                // so that where the ranges overlap the RAM image gets the bytes too.
                if (rom) {
                    memory.WriteDirect(static_cast<uint32_t>(at), static_cast<uint32_t>(piece),
                                       buffer.data());
                } else {
                    memory.WriteRam(static_cast<size_t>(at - ranges.ramStart), static_cast<size_t>(piece),
                                    buffer.data());
                }
                at += piece;
            }
        }
        // The images are listed ROM first, but RAM may lie lower, and the walk below needs
        // ascending starts.
        std::sort(inside.begin(), inside.end(),
                  [](const Interval& a, const Interval& b) { return a.first < b.first; });
        // The cursor is the first address not yet accounted for. With a block 1000-1FFF, ROM
        // 1000-17FF and RAM 1400-1BFF, it moves to 1800, then to 1C00, and the gap 1C00-1FFF adds
        // 1024 bytes.
        uint64_t cursor = first;
        auto gap = [&](uint64_t from, uint64_t to) {
            outside += to - from + 1;
            lowestOutside = std::min(lowestOutside, from);
            highestOutside = std::max(highestOutside, to);
        };
        for (const Interval& part : inside) {
            if (part.first > cursor) {
                gap(cursor, part.first - 1);
            }
            // The maximum keeps the cursor from moving back when one part lies inside the part
            // before it.
            cursor = std::max(cursor, part.last + 1);
        }
        if (cursor <= last) {
            gap(cursor, last);
        }
    }
    load.loaded = true;
    // A byte written to both images counts once here, as total and outside count the block's
    // bytes, not the writes.
    load.bytes = total - outside;
    load.outside = outside;
    load.lines = {"Loaded " + source.text + ": " + std::to_string(total - outside) + " bytes"};
    // Without outside bytes the two addresses still hold their start values and must not be
    // printed. They mark the extremes only; loaded bytes may lie between them.
    if (outside > 0) {
        load.lines.push_back(source.text + ": " + std::to_string(outside) +
                             " bytes outside ROM and RAM not loaded (" + Hex8(lowestOutside) + " to " +
                             Hex8(highestOutside) + ")");
    }
    return load;
}

bool CheckSavePath(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "no file name";
        return false;
    }
    // A save through a symbolic link replaces the file the link leads to, in that file's folder.
    std::error_code ignored;
    // canonical gives an empty path when it fails, which the next test relies on.
    const std::filesystem::path file = std::filesystem::is_symlink(path, ignored)
                                           ? std::filesystem::canonical(path, ignored)
                                           : std::filesystem::path(path);
    if (file.empty()) {
        return platform::IsReplaceable(path, error);  // a link that leads nowhere, or a loop
    }
    // A bare name such as "out.s19" has no parent path and is checked against the current folder.
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        *error = "the folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        *error = "the folder " + folder + " is not writable: " + std::strerror(errno);
        return false;
    }
    // stat follows links, so a link to a folder is refused too; a path that does not exist yet
    // goes on to the last check.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = path + " is a folder";
        return false;
    }
    return platform::IsReplaceable(path, error);
}

bool SaveImages(const EmulatedMemory& memory, const std::string& path, std::string* error) {
    // Checked before any copying, so an unusable path costs no memory and takes no lock.
    if (!CheckSavePath(path, error)) {
        return false;
    }
    const MorlinSet set(MorlinNew());
    if (!set) {
        *error = "out of memory";
        return false;
    }
    // Both images are copied under one hold of the memory's lock, so the file is the memory of one
    // moment even while a tool writes; RAM first, so that ROM, added after it, replaces it where the
    // ranges overlap, as ROM wins there.
    const bool copied = memory.ReadImages([&set](uint32_t address, const uint8_t* bytes, size_t count) {
        // Called with one image at a time; the pieces keep each count within the int32_t that
        // libmorlin takes.
        for (size_t offset = 0; offset < count;) {
            const size_t piece = std::min<size_t>(kChunk, count - offset);
            if (AddMorlinData(set.get(), static_cast<uint32_t>(address + offset), bytes + offset,
                              static_cast<int32_t>(piece)) == 0) {
                return false;
            }
            offset += piece;
        }
        return true;
    });
    if (!copied) {
        *error = "out of memory while the images were copied";
        return false;
    }
    std::string reason;
    if (!platform::ReplaceFile(
            path,
            [&set](const std::string& file, std::string* why) {
                // Writes to the name handed in by ReplaceFile, not to path, which has to keep its
                // old content if the write fails.
                if (MorlinSave(set.get(), file.c_str()) == 0) {
                    *why = "writing the S-record file failed (is the disk full?)";
                    return false;
                }
                return true;
            },
            &reason)) {
        *error = reason;
        return false;
    }
    return true;
}

}  // namespace tarvik
