/*
 * Maps handles to open sets and hands out locked leases on them. A look-up copies the shared entry
 * under the table lock, lets that lock go, and only then waits for the set. Closing removes the
 * handle first and destroys the set second, so a thread already waiting wakes to a null set and
 * gets an empty lease.
 */
#include "morlin/src/MorlinApp.h"

namespace morlin {

CMorlinApp theApp;

CSetLease::CSetLease(std::shared_ptr<COpenSet> entry) : m_entry(std::move(entry)), m_lock(m_entry->lock) {
    // The handle may have been closed between the look-up and the lock.
    if (m_entry->set == nullptr) {
        // Unlock before dropping the entry, which may be the last owner of the mutex.
        m_lock.unlock();
        m_lock.release();
        m_entry.reset();
    }
}

void* CMorlinApp::Register(std::unique_ptr<CDataBlockSet> set) {
    auto entry = std::make_shared<COpenSet>();
    entry->set = std::move(set);
    const std::unique_lock table(m_tableLock);
    const std::uintptr_t handle = m_nextHandle;
    m_sets.emplace(handle, std::move(entry));
    ++m_nextHandle;
    return reinterpret_cast<void*>(handle);
}

CSetLease CMorlinApp::Find(void* handle) const {
    std::shared_ptr<COpenSet> entry;
    {
        const std::shared_lock table(m_tableLock);
        const auto found = m_sets.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_sets.end()) {
            return {};
        }
        entry = found->second;
    }
    return CSetLease(std::move(entry));
}

void CMorlinApp::Close(void* handle, CSetLease& lease) {
    {
        const std::unique_lock table(m_tableLock);
        m_sets.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    lease.m_entry->set.reset();
}

}  // namespace morlin
