#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// One open set and the lock that serialises every call on it. The lock is recursive so that a
// progress function may call back into the library for the set being saved (the set refuses changes
// then, see CDataBlockSet::IsSaving) on the thread that runs the save.
struct COpenSet {
    std::recursive_mutex lock;
    std::unique_ptr<CDataBlockSet> set;  // null once the handle is closed
};

// A set held for one call: its lock is taken for as long as the lease lives, so no other thread can
// change, close or free the set under the call. An empty lease stands for an unknown handle.
class CSetLease {
public:
    CSetLease() = default;
    explicit CSetLease(std::shared_ptr<COpenSet> entry);

    explicit operator bool() const { return m_entry != nullptr; }
    CDataBlockSet& operator*() const { return *m_entry->set; }
    CDataBlockSet* operator->() const { return m_entry->set.get(); }

private:
    friend class CMorlinApp;
    std::shared_ptr<COpenSet> m_entry;
    std::unique_lock<std::recursive_mutex> m_lock;
};

// The library's one application object: it owns every open set. Sets are found by their handle in a
// hash table, so checking a handle costs the same however many sets are open. A handle is a number
// that is never given out twice: a handle kept after MorlinClose stays unknown, even when a later set
// lands at the same address. Sets still open when the library is unloaded are destroyed with it.
//
// Every member may be called from any thread. The table has its own lock, held only to look a handle
// up, add or remove it; it is never held while waiting for a set's lock, so a long call on one set
// (a save, say) holds up only the calls on that set.
class CMorlinApp {
public:
    static constexpr const char* kAppName = "MORLIN.DLL";

    CMorlinApp() = default;
    virtual ~CMorlinApp() = default;
    CMorlinApp(const CMorlinApp&) = delete;
    CMorlinApp& operator=(const CMorlinApp&) = delete;

    // Takes ownership of `set` and returns its handle.
    void* Register(std::unique_ptr<CDataBlockSet> set);
    // The set behind `handle`, locked for the caller, or an empty lease for a handle that is not open.
    CSetLease Find(void* handle) const;
    // Closes the set that `lease` holds: the handle leaves the table and the set is destroyed; calls
    // waiting for the set then find its handle unknown. The lease stays locked but empty of a set.
    void Close(void* handle, CSetLease& lease);

private:
    mutable std::shared_mutex m_tableLock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<COpenSet>> m_sets;
    // Handles count up from here; the high bits keep them clear of small integers and null.
    std::uintptr_t m_nextHandle = 0x4D4C0000;
};

// Constructed when the library is loaded, before any caller can reach it, and destroyed after the
// libraries that link it.
extern CMorlinApp theApp;

}  // namespace morlin
