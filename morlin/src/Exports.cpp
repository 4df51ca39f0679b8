// The library's exported functions. Each one checks its handle and catches every exception of the
// library (file, memory and record errors), so nothing is raised across the interface. A call holds
// its set's lease from the handle check to its return, so calls on one set run one after another.
#include <cstdint>
#include <limits>
#include <utility>

#include "morlin.h"
#include "morlin/src/BinaryWriter.h"
#include "morlin/src/MorlinApp.h"
#include "morlin/src/SRecordReader.h"
#include "morlin/src/SRecordWriter.h"

using morlin::CDataBlock;
using morlin::CDataBlockSet;
using morlin::CSetLease;
using morlin::theApp;

namespace {

// Answers an index that has no block; an unknown handle gets 0 instead.
constexpr std::uint32_t kBadIndexAddress = 0xFFFFFFFF;

// Clamps rather than wraps: a block covering all 2^32 addresses reports 2147483647, where a plain
// cast would give 0.
std::int32_t ToInt32(std::uint64_t value) {
    constexpr auto kTop = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value > kTop ? kTop : value);
}

void* OpenFile(const char* path, MorlinProgressFunction progress, intptr_t user) {
    try {
        auto set = morlin::CSRecordReader::ReadFile(path, progress, user);
        // A reader that returns no set and one that throws look the same to the caller: a null
        // handle.
        return set ? theApp.Register(std::move(set)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Marks a set as being saved for as long as the save runs.
class CSavingGuard {
public:
    // The earlier flag is kept because a progress function may start a second save of the same set
    // on this thread. When that inner save ends, the flag goes back to true, and the outer save
    // still refuses changes.
    explicit CSavingGuard(CDataBlockSet& set) : m_set(set), m_wasSaving(set.IsSaving()) {
        set.SetSaving(true);
    }
    ~CSavingGuard() { m_set.SetSaving(m_wasSaving); }
    CSavingGuard(const CSavingGuard&) = delete;
    CSavingGuard& operator=(const CSavingGuard&) = delete;

private:
    CDataBlockSet& m_set;
    bool m_wasSaving;
};

// Shared by both output formats; Writer only has to supply a static Save with these arguments.
template <typename Writer>
std::int32_t Save(void* handle, const char* path, MorlinProgressFunction progress, intptr_t user) {
    try {
        const CSetLease set = theApp.Find(handle);
        if (!set) {
            return 0;
        }
        // Declared after the lease, so it is destroyed first: the flag is restored while the set
        // is still locked, and no other thread can see it set.
        const CSavingGuard saving(*set);
        return Writer::Save(*set, path, progress, user);
    } catch (...) {
        return 0;
    }
}

// The set behind a handle for a change, or an empty lease when the handle is unknown or its set is
// being saved.
CSetLease FindForChange(void* handle) {
    CSetLease set = theApp.Find(handle);
    // The flag is read under the set's lock. Another thread therefore waits for a save to finish
    // and then goes ahead; only a call made from within the save, on its own thread, finds the
    // flag set and is refused.
    return !set || set->IsSaving() ? CSetLease() : std::move(set);
}

}  // namespace

extern "C" {

void* MorlinNew(void) {
    try {
        return theApp.Register(std::make_unique<CDataBlockSet>());
    } catch (...) {
        return nullptr;
    }
}

void* MorlinFileOpen(const char* path) {
    return OpenFile(path, nullptr, 0);
}

void* MorlinFileOpenEx(const char* path, MorlinProgressFunction progress, intptr_t user) {
    return OpenFile(path, progress, user);
}

int32_t MorlinClose(void* handle) {
    CSetLease set = FindForChange(handle);
    if (!set) {
        return 0;
    }
    // The lease is still held here, so no other call is using the set when it is destroyed.
    theApp.Close(handle, set);
    return 1;
}

int32_t IsValidMorlinHandle(void* handle) {
    // The temporary lease takes the set's lock, so this check waits while another thread is busy
    // with the same set.
    return theApp.Find(handle) ? 1 : 0;
}

int32_t MorlinSave(void* handle, const char* path) {
    return Save<morlin::CSRecordWriter>(handle, path, nullptr, 0);
}

int32_t MorlinSaveEx(void* handle, const char* path, MorlinProgressFunction progress, intptr_t user) {
    return Save<morlin::CSRecordWriter>(handle, path, progress, user);
}

int32_t MorlinSaveAsBin(void* handle, const char* path) {
    return Save<morlin::CBinaryWriter>(handle, path, nullptr, 0);
}

int32_t MorlinSaveAsBinEx(void* handle, const char* path, MorlinProgressFunction progress, intptr_t user) {
    return Save<morlin::CBinaryWriter>(handle, path, progress, user);
}

int32_t GetMorlinNumberofDataBlocks(void* handle) {
    const CSetLease set = theApp.Find(handle);
    return !set ? 0 : ToInt32(set->Count());
}

uint32_t GetMorlinDataBlockStartAddress(void* handle, int32_t index) {
    const CSetLease set = theApp.Find(handle);
    if (!set) {
        return 0;
    }
    // Even this read needs the lease: BlockAt moves the set's cached cursor, which two threads
    // must not do at once.
    const CDataBlock* block = set->BlockAt(index);
    return block == nullptr ? kBadIndexAddress : block->Start();
}

int32_t GetMorlinDataBlockLength(void* handle, int32_t index) {
    const CSetLease set = theApp.Find(handle);
    const CDataBlock* block = !set ? nullptr : set->BlockAt(index);
    return block == nullptr ? 0 : ToInt32(block->Length());
}

int32_t GetMorlinDataBlockData(void* handle, int32_t index, int32_t offset, void* buffer, int32_t length) {
    const CSetLease set = theApp.Find(handle);
    const CDataBlock* block = !set ? nullptr : set->BlockAt(index);
    // Signs are checked before the casts, since a negative length would become a huge unsigned
    // size and let the copy run past the caller's buffer.
    if (block == nullptr || buffer == nullptr || offset < 0 ||
        static_cast<std::uint64_t>(offset) >= block->Length() || length <= 0) {
        return 0;
    }
    // A request may reach past the block's end: with 10 bytes stored, offset 8 and length 5 copy 2
    // bytes and return 2.
    const std::size_t copied =
        block->CopyOut(static_cast<std::uint64_t>(offset), static_cast<std::uint8_t*>(buffer),
                       static_cast<std::size_t>(length));
    return static_cast<int32_t>(copied);
}

int32_t AddMorlinData(void* handle, uint32_t address, const void* data, int32_t length) {
    try {
        const CSetLease set = FindForChange(handle);
        if (!set) {
            return 0;
        }
        // Null data or a length of zero or less changes nothing, yet still returns 1, because 0 is
        // kept for a handle that can't be changed.
        if (data != nullptr && length > 0) {
            set->AddData(address, static_cast<const std::uint8_t*>(data), static_cast<std::uint64_t>(length));
        }
        return 1;
    } catch (...) {
        return 1;  // the add stopped part-way; the set is still whole
    }
}

int32_t RemoveMorlinBlock(void* handle, int32_t index) {
    const CSetLease set = FindForChange(handle);
    if (!set) {
        return 0;
    }
    // Later blocks move down one index, so a caller removing several by index should go from the
    // highest to the lowest.
    return set->RemoveBlock(index) ? 1 : 0;
}

int32_t RemoveMorlinData(void* handle, uint32_t address, int32_t length) {
    try {
        const CSetLease set = FindForChange(handle);
        if (!set) {
            return 0;
        }
        // Without this test a length of -1 would turn into a huge unsigned size and clear
        // everything from the address upwards.
        if (length > 0) {
            set->RemoveData(address, static_cast<std::uint64_t>(length));
        }
        return 1;
    } catch (...) {
        return 1;
    }
}

}  // extern "C"
