#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A system-wide mutex known by name: every process that opens the same name is serialised with the
// others. A holder that dies does not leave it locked forever: the next waiter recovers it.
class NamedMutex {
public:
    virtual ~NamedMutex() = default;

    // Waits at most timeoutMs for the mutex. True when it is now held by the caller.
    virtual bool Lock(uint32_t timeoutMs) = 0;
    virtual void Unlock() = 0;

    // Creates or opens the mutex of that name, not owned. Null when the system refuses.
    static std::unique_ptr<NamedMutex> Open(const std::string& name);

    // The same for a name that only this process uses (the lock of a line the process made itself):
    // every OpenLocal of one name in this process is one mutex, and nothing of it is left on the
    // system when the process ends, however it ends.
    static std::unique_ptr<NamedMutex> OpenLocal(const std::string& name);

    // Takes the name off the system; objects already open keep working with the old mutex, later
    // Open calls make a new one. For clean-up after tests: otherwise the name goes when the last
    // object that has it open is closed, or the next user's is after that holder was killed.
    static void RemoveName(const std::string& name);
};

}  // namespace platform
