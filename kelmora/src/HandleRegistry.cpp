#include "kelmora/src/HandleRegistry.h"

#include <algorithm>
#include <new>

namespace kelmora {

CHandleRegistry& CHandleRegistry::Instance() {
    // The list's storage goes with the library; readers still open then are left as they are.
    static CHandleRegistry registry;
    return registry;
}

bool CHandleRegistry::Register(CChrReader* reader) {
    if (std::find(m_handles.begin(), m_handles.end(), reader) != m_handles.end()) {
        return false;
    }
    try {
        m_handles.push_back(reader);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CHandleRegistry::Unregister(CChrReader* reader) {
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), reader), m_handles.end());
    m_current = nullptr;
}

CChrReader* CHandleRegistry::Validate(void* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    if (handle == m_current) {
        return m_current;
    }
    // Compared as addresses only: an unknown value is never dereferenced.
    const auto found = std::find_if(m_handles.begin(), m_handles.end(),
                                    [handle](const CChrReader* reader) { return reader == handle; });
    if (found == m_handles.end()) {
        return nullptr;
    }
    m_current = *found;
    return m_current;
}

}  // namespace kelmora
