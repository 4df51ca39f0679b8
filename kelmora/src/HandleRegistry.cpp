#include "kelmora/src/HandleRegistry.h"

#include "kelmora/src/ChrReader.h"

namespace kelmora {

CReaderLease::CReaderLease(std::shared_ptr<COpenReader> entry)
    : m_entry(std::move(entry)), m_lock(m_entry->lock) {
    // The handle may have been closed between the look-up and the lock.
    if (m_entry->reader == nullptr) {
        m_lock.unlock();
        m_lock.release();
        m_entry.reset();
    }
}

CHandleRegistry& CHandleRegistry::Instance() {
    // The table goes with the library; readers still open then are closed with it.
    static CHandleRegistry registry;
    return registry;
}

void* CHandleRegistry::Register(std::unique_ptr<CChrReader> reader) noexcept {
    try {
        auto entry = std::make_shared<COpenReader>();
        entry->reader = std::move(reader);
        const std::unique_lock table(m_tableLock);
        const std::uintptr_t handle = m_nextHandle;
        m_readers.emplace(handle, std::move(entry));
        ++m_nextHandle;
        return reinterpret_cast<void*>(handle);
    } catch (...) {
        return nullptr;
    }
}

CReaderLease CHandleRegistry::Acquire(void* handle) const {
    if (handle == nullptr) {
        return {};
    }
    std::shared_ptr<COpenReader> entry;
    {
        // Compared as numbers only: an unknown value is never dereferenced.
        const std::shared_lock table(m_tableLock);
        const auto found = m_readers.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_readers.end()) {
            return {};
        }
        entry = found->second;
    }
    return CReaderLease(std::move(entry));
}

void CHandleRegistry::Close(void* handle, CReaderLease& lease) {
    {
        const std::unique_lock table(m_tableLock);
        m_readers.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    lease.m_entry->reader.reset();
}

}  // namespace kelmora
