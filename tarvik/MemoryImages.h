#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvik/EmulatedMemory.h"

namespace tarvik {

// Memory images in and out of the emulated memory, read and written through libmorlin.

// A file to load: S-records, or with "@ADDRESS" (hexadecimal, "0x" optional) a binary image whose
// first byte lands at that address.
struct ImageSource {
    std::string path;
    std::optional<uint32_t> address;
    std::string text;  // as written: what the log names
};

// "FILE" or "FILE@ADDRESS". The text after the last '@' is an address when it is hexadecimal;
// otherwise the whole text is the file name. False with a one-line reason for an address beyond
// 32 bits or an empty file name.
bool ParseImageSource(const std::string& text, ImageSource* source, std::string* error);

// The items of a "FILE;FILE..." list, blanks around each item dropped, empty items left out.
std::vector<std::string> SplitList(const std::string& list);

// Reads the file and writes its bytes into the ROM and RAM images where they fall (the overlay
// pages stay as they are; where the ranges overlap both images get them). Returns the log lines:
// what was loaded and, once, the bytes outside both ranges (how many, the lowest and the highest
// address); or one line naming the file and why it was not loaded, with the memory unchanged.
std::vector<std::string> LoadImage(EmulatedMemory& memory, const ImageSource& source);

// The same, with what came of it: whether the file was read, and how many of its bytes went into
// ROM or RAM and how many lay outside both.
struct ImageLoad {
    bool loaded = false;
    uint64_t bytes = 0;
    uint64_t outside = 0;
    std::vector<std::string> lines;
};
ImageLoad LoadImageCounted(EmulatedMemory& memory, const ImageSource& source);

// Whether a file can be saved at path: its folder (the folder of the file a symbolic link leads to)
// exists, is a folder and may be written, and path names a regular file or nothing yet (not a
// folder, a FIFO, a device or a link that leads nowhere). False with a one-line reason.
bool CheckSavePath(const std::string& path, std::string* error);

// Writes the ROM and RAM images as one S-record file (ROM wins where the ranges overlap). Both are
// copied at one moment, under one hold of the memory's lock, and the file is then written through
// platform::ReplaceFile: path holds the old file or the whole new one at any moment, a link is
// written through, the replaced file's owner and mode are kept, and a save killed half-way leaves
// nothing behind. False with a one-line reason, path untouched.
bool SaveImages(const EmulatedMemory& memory, const std::string& path, std::string* error);

}  // namespace tarvik
