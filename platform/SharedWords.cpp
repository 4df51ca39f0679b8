#include "platform/SharedWords.h"

#include "platform/SharedSegment.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The words live in a POSIX shared-memory segment of the user's own (mode 0600, the user ID in its
// name), so another user's programs can neither read nor change them. The segment is made with
// O_EXCL; one that is there already is used only when the open descriptor shows it is ours and closed
// to everybody else, so that nobody can lay a segment of their own in the way beforehand.
//
// Who is first is told by an flock on the segment: every process holds a shared lock on it for as long
// as it has the words open. A process that gets the lock exclusively, without waiting, is alone, and
// clears the words before it takes its shared lock like the others. The kernel drops the lock of a
// process that dies, so a crashed process never keeps the words alive, and a process that finds others
// already there keeps what they wrote. The last process to close the words takes the name off the
// system, and a process that died holding them is followed by the next to use the name doing it.

namespace {

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

std::string EncodedName(const std::string& name) {
    return "/tarvik-words-" + std::to_string(geteuid()) + "-" + EncodeSegmentName(name).substr(0, 180);
}

// The segment, made here or found and checked; none with refusal set when one is there that is not ours.
UniqueFd OpenSegment(const std::string& segment, std::string* refusal) {
    UniqueFd fd(shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) {
        return fd;
    }
    fd.Reset(shm_open(segment.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd) {
        return fd;
    }
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) {
        return UniqueFd();
    }
    if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s belongs to user %u with mode %03o, not to this user alone",
                      segment.c_str(), static_cast<unsigned>(status.st_uid),
                      static_cast<unsigned>(status.st_mode & 0777));
        *refusal = text;
        return UniqueFd();
    }
    return fd;
}

class CPrivateWords : public SharedWords {
public:
    explicit CPrivateWords(size_t count) : m_words(count) {}
    size_t Count() const override { return m_words.size(); }
    uint32_t Load(size_t index) const override { return index < m_words.size() ? m_words[index].load() : 0; }
    void Store(size_t index, uint32_t value) override {
        if (index < m_words.size()) {
            m_words[index].store(value);
        }
    }

private:
    std::vector<std::atomic<uint32_t>> m_words;
};

class CMappedWords : public SharedWords {
public:
    CMappedWords(UniqueFd fd, std::string segment, uint32_t* words, size_t count)
        : m_fd(std::move(fd)), m_segment(std::move(segment)), m_words(words), m_count(count) {}
    ~CMappedWords() override {
        munmap(m_words, m_count * sizeof(uint32_t));
        // The next to open the name would clear the words anyway: the last to close them takes the
        // name off the system.
        RemoveSegmentIfLast(m_fd.Get(), m_segment);
        // m_fd goes next, and this process's lock with it.
    }
    size_t Count() const override { return m_count; }
    uint32_t Load(size_t index) const override {
        return index < m_count ? std::atomic_ref<uint32_t>(m_words[index]).load() : 0;
    }
    void Store(size_t index, uint32_t value) override {
        if (index < m_count) {
            std::atomic_ref<uint32_t>(m_words[index]).store(value);
        }
    }

private:
    UniqueFd m_fd;
    std::string m_segment;
    uint32_t* m_words;
    size_t m_count;
};

std::unique_ptr<SharedWords> OpenMapped(const std::string& name, size_t count, std::string* refusal) {
    const size_t size = count * sizeof(uint32_t);
    const std::string segment = SharedWords::SystemName(name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        UniqueFd fd = OpenSegment(segment, refusal);
        if (!fd) {
            return nullptr;
        }
        bool ok;
        if (FlockRetrying(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            // Alone: whatever an earlier process left goes; truncating to nothing and back zero-fills.
            ok = ftruncate(fd.Get(), 0) == 0 && ftruncate(fd.Get(), static_cast<off_t>(size)) == 0;
            ok = FlockRetrying(fd.Get(), LOCK_SH) == 0 && ok;
        } else {
            ok = errno == EWOULDBLOCK && FlockRetrying(fd.Get(), LOCK_SH) == 0;
            struct stat status {};
            if (ok && fstat(fd.Get(), &status) == 0 && static_cast<size_t>(status.st_size) < size) {
                ok = ftruncate(fd.Get(), static_cast<off_t>(size)) == 0;  // growing zero-fills what is new
            }
        }
        if (ok && !SegmentStillNamed(fd.Get(), segment)) {
            continue;  // the last user took the name off before the lock: open it again
        }
        void* memory = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0) : MAP_FAILED;
        if (memory == MAP_FAILED) {
            return nullptr;
        }
        return std::make_unique<CMappedWords>(std::move(fd), segment, static_cast<uint32_t*>(memory), count);
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<SharedWords> SharedWords::Open(const std::string& name, size_t count, std::string* refusal) {
    std::string refused;
    if (refusal != nullptr) {
        refusal->clear();
    }
    if (!name.empty() && count > 0) {
        if (auto mapped = OpenMapped(name, count, &refused)) {
            return mapped;
        }
    }
    if (refusal != nullptr) {
        *refusal = refused;
    }
    return std::make_unique<CPrivateWords>(count);
}

std::string SharedWords::SystemName(const std::string& name) {
    return EncodedName(name);
}

void SharedWords::RemoveName(const std::string& name) {
    if (!name.empty()) {
        shm_unlink(SystemName(name).c_str());
    }
}

}  // namespace platform
