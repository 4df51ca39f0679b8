#include "platform/NamedMutex.h"

#include "platform/Clock.h"
#include "platform/SharedSegment.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace platform {

// The mutex is a robust, process-shared, recursive pthread mutex in a POSIX shared-memory segment of
// its own. That gives the Windows mutex's behaviour directly: any process opening the name shares it;
// waiting has a time-out (pthread_mutex_clocklock on the steady clock) without polling; the owning
// thread may lock it again; and when the owner dies the next waiter gets it (EOWNERDEAD, which makes
// it consistent and counts as acquired, as an abandoned Windows mutex does). An flock'd lock file was
// the alternative, but flock has neither a timed wait (it would have to poll) nor thread ownership.
//
// The last user to close the mutex takes its name off the system (see Open), and a process that was
// killed is followed by the next user of the name doing it. A name that no other process can use
// (the lock of a virtual line) needs none of that: OpenLocal keeps the mutex in this process's
// memory, so a process that is killed leaves nothing behind.

namespace {

constexpr uint32_t kReadyMagic = 0x54524D58u;  // written last by the initialiser

struct SharedMutex {
    pthread_mutex_t mutex;
    std::atomic<uint32_t> ready;
};

// A segment name for shm_open: "/" then the mutex name encoded. A name too long for the file system
// is cut and completed by a hash of the whole name.
std::string SegmentName(const std::string& name) {
    std::string segment = "/tarvik-mutex-" + EncodeSegmentName(name);
    constexpr size_t kMaxLength = 200;
    if (segment.size() > kMaxLength) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (const unsigned char c : name) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        segment = segment.substr(0, kMaxLength - 17) + tail;
    }
    return segment;
}

bool InitialiseMutex(pthread_mutex_t* mutex, bool shared) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return false;
    }
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_setpshared(&attributes,
                                           shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

// A mutex owned by every object that has it open: a mapping of the segment, or memory of this process.
using SharedMutexPointer = std::shared_ptr<SharedMutex>;

// A mutex in a mapping of its segment: unmapped, and the name taken off by the last user, when the
// last object that has it open goes.
struct MappedMutex {
    MappedMutex(SharedMutex* mapped, UniqueFd segmentFd, std::string segmentName)
        : memory(mapped), fd(std::move(segmentFd)), segment(std::move(segmentName)) {}
    ~MappedMutex() {
        munmap(memory, sizeof(SharedMutex));
        RemoveSegmentIfLast(fd.Get(), segment);
    }
    MappedMutex(const MappedMutex&) = delete;
    MappedMutex& operator=(const MappedMutex&) = delete;

    SharedMutex* const memory;
    const UniqueFd fd;  // its lock on the segment goes with it
    const std::string segment;
};

SharedMutexPointer PrivateMutex() {
    auto* shared = new (std::nothrow) SharedMutex{};
    if (shared == nullptr || !InitialiseMutex(&shared->mutex, false)) {
        delete shared;
        return nullptr;
    }
    return SharedMutexPointer(shared, [](SharedMutex* m) {
        pthread_mutex_destroy(&m->mutex);
        delete m;
    });
}

class CSharedNamedMutex : public NamedMutex {
public:
    explicit CSharedNamedMutex(SharedMutexPointer shared) : m_shared(std::move(shared)) {}

    ~CSharedNamedMutex() override {
        // What this object still holds is given back, so the mutex is not left locked by a thread
        // that has no way to reach it any more.
        while (m_heldByThisObject.load() > 0 && pthread_mutex_unlock(&m_shared->mutex) == 0) {
            m_heldByThisObject.fetch_sub(1);
        }
    }

    bool Lock(uint32_t timeoutMs) override {
        int result;
        if (timeoutMs == UINT32_MAX) {  // the Windows INFINITE
            result = pthread_mutex_lock(&m_shared->mutex);
        } else {
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
            deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            do {
                result = pthread_mutex_clocklock(&m_shared->mutex, CLOCK_MONOTONIC, &deadline);
            } while (result == EINTR);
        }
        if (result == EOWNERDEAD) {
            // The previous owner died holding it: whatever it guarded is as it left it, which is
            // all a serial exchange can ask for. The mutex is ours now.
            pthread_mutex_consistent(&m_shared->mutex);
            result = 0;
        }
        if (result != 0) {
            return false;
        }
        m_heldByThisObject.fetch_add(1);
        return true;
    }

    void Unlock() override {
        if (pthread_mutex_unlock(&m_shared->mutex) == 0) {
            m_heldByThisObject.fetch_sub(1);
        }
    }

private:
    SharedMutexPointer m_shared;
    std::atomic<int> m_heldByThisObject{0};
};

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    if (name.empty()) {
        // An unnamed mutex is private to this object, as on Windows.
        SharedMutexPointer shared = PrivateMutex();
        return shared ? std::make_unique<CSharedNamedMutex>(std::move(shared)) : nullptr;
    }

    const std::string segment = SegmentName(name);
    // Every object holds a shared lock on the segment's file while it has the mutex open, so that
    // the last one to close it knows that it is the last and takes the name off the system (see
    // ~CSharedNamedMutex): the lock goes with the process however it ends, so a holder that was
    // killed is found out by the next user of the name. Between shm_open and the lock the last user
    // may have taken the name off; what was opened is then nobody's, and the open starts again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        UniqueFd fd(shm_open(segment.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd) {
            return nullptr;
        }
        // Alone, the opener (re)initialises what needs it; an initialiser that died half-way (lock
        // released, magic not written) is simply followed by the next opener doing it again.
        const bool alone = FlockRetrying(fd.Get(), LOCK_EX | LOCK_NB) == 0;
        if (!alone && (errno != EWOULDBLOCK || FlockRetrying(fd.Get(), LOCK_SH) != 0)) {
            return nullptr;
        }
        SharedMutex* shared = nullptr;
        bool retry = !SegmentStillNamed(fd.Get(), segment);
        if (!retry) {
            struct stat status {};
            bool ok = fstat(fd.Get(), &status) == 0;
            if (ok && alone && static_cast<size_t>(status.st_size) < sizeof(SharedMutex)) {
                ok = ftruncate(fd.Get(), sizeof(SharedMutex)) == 0;
            } else if (ok && static_cast<size_t>(status.st_size) < sizeof(SharedMutex)) {
                retry = true;  // its initialiser died before it gave it its size
                ok = false;
            }
            void* memory =
                ok ? mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0)
                   : MAP_FAILED;
            shared = memory == MAP_FAILED ? nullptr : static_cast<SharedMutex*>(memory);
            if (shared != nullptr && shared->ready.load() != kReadyMagic) {
                if (alone && InitialiseMutex(&shared->mutex, true)) {
                    shared->ready.store(kReadyMagic);
                } else {
                    retry = !alone;
                    munmap(memory, sizeof(SharedMutex));
                    shared = nullptr;
                }
            }
            // From the initialiser's lock to the shared one of every user; the change is not
            // atomic, so the name is looked at again after it.
            if (shared != nullptr && alone &&
                (FlockRetrying(fd.Get(), LOCK_SH) != 0 || !SegmentStillNamed(fd.Get(), segment))) {
                munmap(shared, sizeof(SharedMutex));
                shared = nullptr;
                retry = true;
            }
        }
        if (shared != nullptr) {
            auto mapped = std::make_shared<MappedMutex>(shared, std::move(fd), segment);
            return std::make_unique<CSharedNamedMutex>(SharedMutexPointer(mapped, mapped->memory));
        }
        fd.Reset();
        if (!retry) {
            return nullptr;
        }
        platform::SleepMs(1);
    }
    return nullptr;
}

std::unique_ptr<NamedMutex> NamedMutex::OpenLocal(const std::string& name) {
    if (name.empty()) {
        return Open(name);
    }
    // The names open in this process; a mutex goes when its last object does.
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<SharedMutex>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    SharedMutexPointer shared = registry[name].lock();
    if (!shared) {
        shared = PrivateMutex();
        if (!shared) {
            return nullptr;
        }
        registry[name] = shared;
    }
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    return std::make_unique<CSharedNamedMutex>(std::move(shared));
}

void NamedMutex::RemoveName(const std::string& name) {
    if (!name.empty()) {
        shm_unlink(SegmentName(name).c_str());
    }
}

}  // namespace platform
