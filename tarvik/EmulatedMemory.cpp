#include "tarvik/EmulatedMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace tarvik {

namespace {

// Last address of a request, when the request is not empty and does not run past 0xFFFFFFFF. A
// request that wraps would otherwise end "below" its start and pass a range test it has no part in.
bool LastAddress(uint32_t address, uint32_t count, uint32_t* last) {
    if (count == 0) {
        return false;
    }
    *last = address + (count - 1);
    return *last >= address;
}

bool Contains(uint32_t start, uint32_t end, uint32_t address, uint32_t last) {
    return start <= address && last <= end;
}

EmulatedMemory::Image CreateImage(uint32_t start, uint32_t end) {
    if (end <= start) {
        return nullptr;
    }
    // A range too large for this machine has no image, and every address in it stays unresolved.
    const size_t size = static_cast<size_t>(end - start) + 1;
    return EmulatedMemory::Image(static_cast<uint8_t*>(std::calloc(size, 1)));
}

// Whether page n's 512-byte window holds the address. A page that would reach past 0xFFFFFFFF ends
// there; its window never wraps round to address 0.
bool PageHolds(uint32_t pageAddress, uint32_t address) {
    return address >= pageAddress && address - pageAddress < EmulatedMemory::kPageSize;
}

// The image byte that holds the request, and whether it is the ROM image (the only one that
// overlay pages shadow). ROM is tried first, so where the ranges overlap the ROM image wins.
uint8_t* Resolve(EmulatedMemory& memory, uint32_t address, uint32_t count, bool* inRom) {
    uint32_t last = 0;
    *inRom = false;
    if (!LastAddress(address, count, &last)) {
        return nullptr;
    }
    if (memory.Rom && Contains(memory.RomStart, memory.RomEnd, address, last)) {
        *inRom = true;
        return memory.Rom.get() + (address - memory.RomStart);
    }
    if (memory.Ram && Contains(memory.RamStart, memory.RamEnd, address, last)) {
        return memory.Ram.get() + (address - memory.RamStart);
    }
    return nullptr;
}

// Copies a resolved request between the message and the memory. Every enabled page that holds the
// first or the last address of a ROM request forms one run; walking the request, a run that starts
// at the current position (the lowest-numbered page's when several do) is copied whole between the
// message and the page buffer, and every other byte goes to the ROM image.
template <bool kWrite>
bool CopyThroughPages(EmulatedMemory& memory, uint32_t address, uint32_t count,
                      std::conditional_t<kWrite, const uint8_t*, uint8_t*> message) {
    bool inRom = false;
    uint8_t* image = Resolve(memory, address, count, &inRom);
    if (image == nullptr || message == nullptr) {
        return false;
    }
    auto copy = [message](uint8_t* target, uint32_t messageOffset, size_t length) {
        if constexpr (kWrite) {
            std::memmove(target, message + messageOffset, length);
        } else {
            std::memmove(message + messageOffset, target, length);
        }
    };
    constexpr uint32_t kPageSize = EmulatedMemory::kPageSize;
    const uint32_t last = address + (count - 1);

    struct Run {
        bool used = false;
        uint32_t requestOffset = 0;  // where in the request the run starts
        uint32_t pageOffset = 0;     // where in the page buffer
        uint32_t length = 0;
    };
    std::array<Run, EmulatedMemory::kPageCount> runs{};
    bool anyRun = false;
    for (int n = 0; inRom && n < EmulatedMemory::kPageCount; ++n) {
        const uint32_t page = memory.PageAddress[n];
        if (memory.PageEnabled[n] == 0 || !(PageHolds(page, address) || PageHolds(page, last))) {
            continue;
        }
        Run& run = runs[n];
        if (page > address) {
            run.requestOffset = page - address;
            run.pageOffset = 0;
            run.length = count - run.requestOffset;
        } else {
            run.requestOffset = 0;
            run.pageOffset = address - page;
            run.length = PageHolds(page, last) ? count : kPageSize - run.pageOffset;
        }
        // Neither the request nor the page buffer is ever left, whatever the page addresses.
        if (run.requestOffset >= count || run.pageOffset >= kPageSize) {
            continue;
        }
        run.length = std::min({run.length, count - run.requestOffset, kPageSize - run.pageOffset});
        run.used = run.length > 0;
        anyRun = anyRun || run.used;
    }
    if (!anyRun) {
        copy(image, 0, count);
        return true;
    }

    uint32_t position = 0;
    while (position < count) {
        int winner = -1;
        uint32_t nextRun = count;  // the nearest run start at or after the position
        for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
            const Run& run = runs[n];
            if (!run.used || run.requestOffset < position) {
                continue;
            }
            if (run.requestOffset == position && winner < 0) {
                winner = n;
            }
            nextRun = std::min(nextRun, run.requestOffset);
        }
        if (winner >= 0) {
            const Run& run = runs[winner];
            copy(memory.PageData[winner].data() + run.pageOffset, position, run.length);
            position += run.length;
        } else {
            // The bytes up to the next run start go to the image. A run that starts inside a run
            // already copied is passed over: its start position is never reached.
            copy(image + position, position, nextRun - position);
            position = nextRun;
        }
    }
    return true;
}

}  // namespace

void EmulatedMemory::Reset() {
    Rom.reset();
    Ram.reset();
    RomStart = RomEnd = RamStart = RamEnd = 0;
    PageEnabled.fill(0);
    PageAddress.fill(0);
    for (auto& page : PageData) {
        page.fill(0);
    }
}

void EmulatedMemory::AllocateImages() {
    Rom = CreateImage(RomStart, RomEnd);
    Ram = CreateImage(RamStart, RamEnd);
}

size_t EmulatedMemory::RomSize() const {
    return Rom ? static_cast<size_t>(RomEnd - RomStart) + 1 : 0;
}

size_t EmulatedMemory::RamSize() const {
    return Ram ? static_cast<size_t>(RamEnd - RamStart) + 1 : 0;
}

uint8_t* EmulatedMemory::ResolveAddress(uint32_t address, uint32_t count) {
    bool inRom = false;
    return Resolve(*this, address, count, &inRom);
}

int64_t EmulatedMemory::RamOffset(uint32_t address, uint32_t count) const {
    uint32_t last = 0;
    if (!Ram || !LastAddress(address, count, &last) || !Contains(RamStart, RamEnd, address, last)) {
        return -1;
    }
    return static_cast<int64_t>(address - RamStart);
}

bool EmulatedMemory::ReadMemory(uint32_t address, uint32_t count, uint8_t* destination) {
    return CopyThroughPages<false>(*this, address, count, destination);
}

bool EmulatedMemory::WriteMemory(uint32_t address, uint32_t count, const uint8_t* source) {
    return CopyThroughPages<true>(*this, address, count, source);
}

void EmulatedMemory::SetPage(int index, uint32_t address, uint8_t flags) {
    if (index < 0 || index >= kPageCount) {
        return;
    }
    PageAddress[index] = address;
    if ((flags & 0x02) != 0) {
        PageEnabled[index] = 0;
        auto& page = PageData[index];
        page.fill(0);
        // Only the part of the page that lies inside the ROM image is copied; the rest stays zero.
        if (Rom && address >= RomStart && address <= RomEnd) {
            const uint32_t offset = address - RomStart;
            const size_t available = std::min<size_t>(kPageSize, RomSize() - offset);
            std::memcpy(page.data(), Rom.get() + offset, available);
        }
    }
    PageEnabled[index] = (flags & 0x01) != 0 ? 1 : 0;
}

uint32_t ParseHexField(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        value = (value << 4) | digit;  // more than eight digits keep the low 32 bits
    }
    return value;
}

}  // namespace tarvik
