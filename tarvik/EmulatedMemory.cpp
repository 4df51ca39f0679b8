#include "tarvik/EmulatedMemory.h"

#include <algorithm>
#include <cstring>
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

size_t ImageSize(uint32_t start, uint32_t end) {
    const uint64_t size = EmulatedMemory::RangeSize(start, end);
    return size <= EmulatedMemory::kMaxImageSize ? static_cast<size_t>(size) : 0;
}

// Whether page n's 512-byte window holds the address. A page that would reach past 0xFFFFFFFF ends
// there; its window never wraps round to address 0.
bool PageHolds(uint32_t pageAddress, uint32_t address) {
    return address >= pageAddress && address - pageAddress < EmulatedMemory::kPageSize;
}

bool ValidPage(int index) {
    return index >= 0 && index < EmulatedMemory::kPageCount;
}

}  // namespace

uint8_t* EmulatedMemory::ResolveLocked(uint32_t address, uint32_t count, bool* inRom) const {
    uint32_t last = 0;
    *inRom = false;
    if (!LastAddress(address, count, &last)) {
        return nullptr;
    }
    // ROM is tried first, so where the ranges overlap the ROM image wins.
    if (m_rom && Contains(m_ranges.romStart, m_ranges.romEnd, address, last)) {
        *inRom = true;
        return m_rom.get() + (address - m_ranges.romStart);
    }
    if (m_ram && Contains(m_ranges.ramStart, m_ranges.ramEnd, address, last)) {
        return m_ram.get() + (address - m_ranges.ramStart);
    }
    return nullptr;
}

// Copies a resolved request between the message and the memory. Through the pages, every enabled
// page that holds the first or the last address of a ROM request forms one run; walking the request,
// a run that starts at the current position (the lowest-numbered page's when several do) is copied
// whole between the message and the page buffer, and every other byte goes to the ROM image.
template <bool kWrite, typename Self, typename Message>
bool EmulatedMemory::Copy(Self& self, uint32_t address, uint32_t count, Message message, bool throughPages) {
    std::lock_guard<std::mutex> guard(self.m_mutex);
    bool inRom = false;
    uint8_t* image = self.ResolveLocked(address, count, &inRom);
    if (image == nullptr || message == nullptr) {
        return false;
    }
    auto copy = [message](auto* target, uint32_t messageOffset, size_t length) {
        if constexpr (kWrite) {
            std::memmove(target, message + messageOffset, length);
        } else {
            std::memmove(message + messageOffset, target, length);
        }
    };
    const uint32_t last = address + (count - 1);
    auto& pageData = self.m_pageData;  // const for the reads

    struct Run {
        bool used = false;
        uint32_t requestOffset = 0;  // where in the request the run starts
        uint32_t pageOffset = 0;     // where in the page buffer
        uint32_t length = 0;
    };
    std::array<Run, kPageCount> runs{};
    bool anyRun = false;
    for (int n = 0; throughPages && inRom && n < kPageCount; ++n) {
        const uint32_t page = self.m_pageAddress[n];
        if (self.m_pageEnabled[n] == 0 || !(PageHolds(page, address) || PageHolds(page, last))) {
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
        for (int n = 0; n < kPageCount; ++n) {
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
            copy(pageData[winner].data() + run.pageOffset, position, run.length);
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

void EmulatedMemory::Reset() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rom.reset();
    m_ram.reset();
    m_ranges = MemoryRanges{};
    m_pageEnabled.fill(0);
    m_pageAddress.fill(0);
    for (auto& page : m_pageData) {
        page.fill(0);
    }
}

uint64_t EmulatedMemory::RangeSize(uint32_t start, uint32_t end) {
    return end > start ? uint64_t{end} - start + 1 : 0;
}

bool EmulatedMemory::ReadImages(
    const std::function<bool(uint32_t address, const uint8_t* bytes, size_t count)>& take) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_ram && !take(m_ranges.ramStart, m_ram.get(), ImageSize(m_ranges.ramStart, m_ranges.ramEnd))) {
        return false;
    }
    return !m_rom || take(m_ranges.romStart, m_rom.get(), ImageSize(m_ranges.romStart, m_ranges.romEnd));
}

void EmulatedMemory::AllocateImages(const MemoryRanges& ranges) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ranges = ranges;
    // A range too large for this machine has no image, and every address in it stays unresolved.
    auto create = [](uint32_t start, uint32_t end) {
        const size_t size = ImageSize(start, end);
        return Image(size > 0 ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr);
    };
    m_rom = create(ranges.romStart, ranges.romEnd);
    m_ram = create(ranges.ramStart, ranges.ramEnd);
}

MemoryRanges EmulatedMemory::Ranges() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ranges;
}

size_t EmulatedMemory::RomSize() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rom ? ImageSize(m_ranges.romStart, m_ranges.romEnd) : 0;
}

size_t EmulatedMemory::RamSize() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ram ? ImageSize(m_ranges.ramStart, m_ranges.ramEnd) : 0;
}

bool EmulatedMemory::Resolves(uint32_t address, uint32_t count) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    bool inRom = false;
    return ResolveLocked(address, count, &inRom) != nullptr;
}

int64_t EmulatedMemory::RamOffset(uint32_t address, uint32_t count) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    uint32_t last = 0;
    if (!m_ram || !LastAddress(address, count, &last) ||
        !Contains(m_ranges.ramStart, m_ranges.ramEnd, address, last)) {
        return -1;
    }
    return static_cast<int64_t>(address - m_ranges.ramStart);
}

bool EmulatedMemory::ReadMemory(uint32_t address, uint32_t count, uint8_t* destination) const {
    return Copy<false>(*this, address, count, destination, true);
}

bool EmulatedMemory::WriteMemory(uint32_t address, uint32_t count, const uint8_t* source) {
    return Copy<true>(*this, address, count, source, true);
}

bool EmulatedMemory::ReadDirect(uint32_t address, uint32_t count, uint8_t* destination) const {
    return Copy<false>(*this, address, count, destination, false);
}

bool EmulatedMemory::WriteDirect(uint32_t address, uint32_t count, const uint8_t* source) {
    return Copy<true>(*this, address, count, source, false);
}

bool EmulatedMemory::ReadRam(size_t offset, size_t count, uint8_t* destination) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const size_t size = m_ram ? ImageSize(m_ranges.ramStart, m_ranges.ramEnd) : 0;
    if (destination == nullptr || count == 0 || offset >= size || count > size - offset) {
        return false;
    }
    std::memcpy(destination, m_ram.get() + offset, count);
    return true;
}

bool EmulatedMemory::WriteRam(size_t offset, size_t count, const uint8_t* source) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const size_t size = m_ram ? ImageSize(m_ranges.ramStart, m_ranges.ramEnd) : 0;
    if (source == nullptr || count == 0 || offset >= size || count > size - offset) {
        return false;
    }
    std::memcpy(m_ram.get() + offset, source, count);
    return true;
}

void EmulatedMemory::SetPage(int index, uint32_t address, uint8_t flags) {
    if (!ValidPage(index)) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pageAddress[index] = address;
    if ((flags & 0x02) != 0) {
        m_pageEnabled[index] = 0;
        auto& page = m_pageData[index];
        page.fill(0);
        // Only the part of the page that lies inside the ROM image is copied; the rest stays zero.
        if (m_rom && address >= m_ranges.romStart && address <= m_ranges.romEnd) {
            const uint32_t offset = address - m_ranges.romStart;
            const size_t romSize = ImageSize(m_ranges.romStart, m_ranges.romEnd);
            const size_t available = std::min<size_t>(kPageSize, romSize - offset);
            std::memcpy(page.data(), m_rom.get() + offset, available);
        }
    }
    m_pageEnabled[index] = (flags & 0x01) != 0 ? 1 : 0;
}

uint32_t EmulatedMemory::GetPageAddress(int index) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return ValidPage(index) ? m_pageAddress[index] : 0;
}

uint8_t EmulatedMemory::GetPageEnabled(int index) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return ValidPage(index) ? m_pageEnabled[index] : 0;
}

bool EmulatedMemory::ReadPage(int index, uint8_t* destination) const {
    if (!ValidPage(index) || destination == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    std::memcpy(destination, m_pageData[index].data(), kPageSize);
    return true;
}

bool EmulatedMemory::WritePage(int index, const uint8_t* source) {
    if (!ValidPage(index) || source == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    std::memcpy(m_pageData[index].data(), source, kPageSize);
    return true;
}

}  // namespace tarvik
