#include "morlin/src/MorlinApp.h"

namespace morlin {

CMorlinApp theApp;

void* CMorlinApp::Register(std::unique_ptr<CDataBlockSet> set) {
    const std::uintptr_t handle = m_nextHandle;
    m_sets.emplace(handle, std::move(set));
    ++m_nextHandle;
    return reinterpret_cast<void*>(handle);
}

CDataBlockSet* CMorlinApp::Find(void* handle) const {
    const auto found = m_sets.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == m_sets.end() ? nullptr : found->second.get();
}

bool CMorlinApp::Close(void* handle) {
    return m_sets.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

}  // namespace morlin
