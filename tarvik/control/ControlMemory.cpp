/*
 * Reads and writes emulated memory for a control client by address range. Both entry points first
 * split the range into pieces that each lie in one image, and copy after the whole range has been
 * resolved, so an address outside the images is refused before the first byte moves. The copy can
 * still fail if the memory changes in between, which has its own sentence.
 */
#include "tarvik/control/ControlMemory.h"

#include <algorithm>
#include <cstdio>

namespace tarvik {

namespace {

struct Piece {
    uint32_t address;
    uint32_t count;
};

// Pads to at least six digits, so 1F becomes 00001F; a larger value keeps all its digits.
std::string Hex6(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%6.6llX", static_cast<unsigned long long>(value));
    return text;
}

std::string RangesText(const EmulatedMemory& memory) {
    const MemoryRanges ranges = memory.Ranges();
    // An image of size zero has no meaningful range and is shown as "none".
    auto range = [](const char* name, size_t size, uint32_t start, uint32_t end) {
        return size > 0 ? std::string(name) + " " + Hex6(start) + "-" + Hex6(end)
                        : std::string(name) + " none";
    };
    return range("ROM", memory.RomSize(), ranges.romStart, ranges.romEnd) + ", " +
           range("RAM", memory.RamSize(), ranges.ramStart, ranges.ramEnd);
}

// Splits the request at the ends of the images, ROM first where they overlap, as an address
// resolves. False with the sentence when a byte lies outside both.
bool SplitIntoImages(const EmulatedMemory& memory, uint32_t address, uint64_t count, const char* refused,
                     std::vector<Piece>* pieces, std::string* error) {
    const MemoryRanges ranges = memory.Ranges();
    const struct {
        bool present;
        uint64_t start;
        uint64_t end;
    } images[] = {{memory.RomSize() > 0, ranges.romStart, ranges.romEnd},
                  {memory.RamSize() > 0, ranges.ramStart, ranges.ramEnd}};
    // The count is 64 bits wide, so the sum does not wrap at the top of the address space: four
    // bytes at FFFFFFFE run on to 100000001 and are refused at 100000000. The count must be at
    // least 1.
    const uint64_t last = address + count - 1;
    for (uint64_t at = address; at <= last;) {
        const auto image = std::find_if(std::begin(images), std::end(images), [at](const auto& i) {
            return i.present && at >= i.start && at <= i.end;
        });
        if (image == std::end(images)) {
            *error = "Address " + Hex6(at) + " is in neither ROM nor RAM (" + RangesText(memory) +
                     "): " + refused + ".";
            return false;
        }
        // A piece ends with the request or the image, whichever comes first. With ROM at 0-FFFF
        // and RAM from 10000, four bytes at FFFE become two at FFFE and two at 10000.
        const uint64_t end = std::min(last, image->end);
        pieces->push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(end - at + 1)});
        at = end + 1;
    }
    return true;
}

}  // namespace

bool ReadControlMemory(const EmulatedMemory& memory, uint32_t address, uint32_t count,
                       std::vector<uint8_t>* bytes, std::string* error) {
    std::vector<Piece> pieces;
    if (!SplitIntoImages(memory, address, count, "nothing was read", &pieces, error)) {
        return false;
    }
    // Sized before the copy, as each piece is written straight into its place through the pointer.
    bytes->assign(count, 0);
    uint8_t* into = bytes->data();
    for (const Piece& piece : pieces) {
        if (!memory.ReadMemory(piece.address, piece.count, into)) {
            *error = "The memory changed while it was read (a session started).";
            return false;
        }
        into += piece.count;
    }
    return true;
}

bool WriteControlMemory(EmulatedMemory& memory, uint32_t address, const std::vector<uint8_t>& bytes,
                        std::string* error) {
    std::vector<Piece> pieces;
    // Empty data is turned away before the split, which computes count - 1.
    if (bytes.empty() ||
        !SplitIntoImages(memory, address, bytes.size(), "nothing was written", &pieces, error)) {
        return false;
    }
    const uint8_t* from = bytes.data();
    for (const Piece& piece : pieces) {
        if (!memory.WriteMemory(piece.address, piece.count, from)) {
            *error = "The memory changed while it was written (a session started).";
            return false;
        }
        from += piece.count;
    }
    return true;
}

}  // namespace tarvik
