#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A few 32-bit words shared by every process of the user that opens the same name: what a data
// section shared between all processes loading a library was. Each word is read and written as one
// atomic value, with no further lock.
//
// The words are 0 when the first process opens them: a process that opens the name while no other
// process has it open starts from zero, whatever a process before it left there. A process that dies
// counts as having closed it.
class SharedWords {
public:
    virtual ~SharedWords() = default;

    virtual size_t Count() const = 0;
    virtual uint32_t Load(size_t index) const = 0;
    virtual void Store(size_t index, uint32_t value) = 0;

    // Opens (creating when needed) the segment of that name with count words. A name that cannot be
    // shared (empty, or refused by the system) gives words private to this process, so callers always
    // have words to use. A segment of that name that is not this user's own (another owner, or open to
    // others) is never used: the words are private then too, and refusal (when given) says why.
    static std::unique_ptr<SharedWords> Open(const std::string& name, size_t count,
                                             std::string* refusal = nullptr);

    // The system's name of the segment.
    static std::string SystemName(const std::string& name);

    // Takes the name off the system, for clean-up after tests; otherwise the last process to close
    // the words does.
    static void RemoveName(const std::string& name);
};

}  // namespace platform
