#include "morlin/src/MorlinApp.h"

namespace morlin {

CMorlinApp theApp;

void* CMorlinApp::Register(std::unique_ptr<CDataBlockSet> set) {
    void* handle = set.get();
    m_sets.emplace(handle, std::move(set));
    return handle;
}

CDataBlockSet* CMorlinApp::Find(void* handle) const {
    const auto found = m_sets.find(handle);
    return found == m_sets.end() ? nullptr : found->second.get();
}

bool CMorlinApp::Close(void* handle) {
    return m_sets.erase(handle) != 0;
}

}  // namespace morlin
