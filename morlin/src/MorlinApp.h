#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// The library's one application object: it owns every open set. Sets are found by their handle in a
// hash table, so checking a handle costs the same however many sets are open. A handle is a number
// that is never given out twice: a handle kept after MorlinClose stays unknown, even when a later set
// lands at the same address. Sets still open when the library is unloaded are destroyed with it.
class CMorlinApp {
public:
    static constexpr const char* kAppName = "MORLIN.DLL";

    CMorlinApp() = default;
    virtual ~CMorlinApp() = default;
    CMorlinApp(const CMorlinApp&) = delete;
    CMorlinApp& operator=(const CMorlinApp&) = delete;

    // Takes ownership of `set` and returns its handle.
    void* Register(std::unique_ptr<CDataBlockSet> set);
    // The set behind `handle`, or nullptr for a handle that is not open.
    CDataBlockSet* Find(void* handle) const;
    // false for a handle that is not open.
    bool Close(void* handle);

private:
    std::unordered_map<std::uintptr_t, std::unique_ptr<CDataBlockSet>> m_sets;
    // Handles count up from here; the high bits keep them clear of small integers and null.
    std::uintptr_t m_nextHandle = 0x4D4C0000;
};

// Constructed when the library is loaded, before any caller can reach it, and destroyed after the
// libraries that link it.
extern CMorlinApp theApp;

}  // namespace morlin
