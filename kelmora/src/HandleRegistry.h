#pragma once

#include <vector>

namespace kelmora {

class CChrReader;

// The process-wide list of open Talvex handles, in the order they were opened, with a one-entry cache
// of the handle that last passed validation. A handle is the address of its reader.
class CHandleRegistry {
public:
    static CHandleRegistry& Instance();

    // Appends a new handle; false when it is already listed or memory runs out.
    bool Register(CChrReader* reader);
    // Removes the handle and forgets the current handle, whichever it was.
    void Unregister(CChrReader* reader);
    // The reader behind an open handle, or null; a handle found in the list becomes the current one.
    CChrReader* Validate(void* handle);

private:
    std::vector<CChrReader*> m_handles;
    CChrReader* m_current = nullptr;
};

}  // namespace kelmora
