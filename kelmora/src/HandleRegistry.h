#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kelmora {

class CChrReader;

// One open characterization file and the lock that serialises the calls on it.
struct COpenReader {
    std::mutex lock;
    std::unique_ptr<CChrReader> reader;  // null once the handle is closed
};

// A reader held for one call: its lock is taken for as long as the lease lives, so no other thread
// can close or free the reader under the call. An empty lease stands for an invalid handle.
class CReaderLease {
public:
    CReaderLease() = default;
    explicit CReaderLease(std::shared_ptr<COpenReader> entry);

    explicit operator bool() const { return m_entry != nullptr; }
    const CChrReader& operator*() const { return *m_entry->reader; }

private:
    friend class CHandleRegistry;
    std::shared_ptr<COpenReader> m_entry;
    std::unique_lock<std::mutex> m_lock;
};

// The process-wide table of open Talvex handles. A handle is a number given out once: a handle kept
// after Chr_Close stays invalid, even when a later reader lands at the same address. Looking a
// handle up costs the same however many files are open.
//
// Every member may be called from any thread. The table's own lock is held only to look a handle up,
// add or remove it, never while waiting for a reader's lock.
class CHandleRegistry {
public:
    static CHandleRegistry& Instance();

    // Takes ownership of the reader and returns its new handle; null when memory runs out.
    void* Register(std::unique_ptr<CChrReader> reader) noexcept;
    // The reader behind an open handle, locked for the caller, or an empty lease.
    CReaderLease Acquire(void* handle) const;
    // Closes the reader that `lease` holds for `handle`: the handle leaves the table and the reader
    // (with its Morlin set) is destroyed. Calls waiting for it then find the handle invalid.
    void Close(void* handle, CReaderLease& lease);

private:
    mutable std::shared_mutex m_tableLock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<COpenReader>> m_readers;
    // Handles count up from here; the high bits keep them clear of small integers and null.
    std::uintptr_t m_nextHandle = 0x544C0000;
};

}  // namespace kelmora
