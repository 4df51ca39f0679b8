#pragma once

#include <memory>
#include <unordered_map>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// The library's one application object: it owns every open set. A handle is the address of its set and
// is looked up in a hash table, so checking it costs the same however many sets are open. Sets still
// open when the library is unloaded are destroyed with it.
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
    std::unordered_map<const void*, std::unique_ptr<CDataBlockSet>> m_sets;
};

// Constructed when the library is loaded, before any caller can reach it, and destroyed after the
// libraries that link it.
extern CMorlinApp theApp;

}  // namespace morlin
