#include "platform/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/ErrnoText.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// The file a replacement writes: the path itself, or the regular file a symbolic link leads to.
struct Target {
    std::string path;
    bool exists = false;
    struct stat status {};
};

bool FindTarget(const std::string& path, Target* target, std::string* error) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) {
        if (errno == ENOENT) {
            target->path = path;  // a new file; a missing folder shows when the file is made
            return true;
        }
        *error = ErrnoText("it cannot be reached", errno);
        return false;
    }
    target->path = path;
    if (S_ISLNK(named.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            if (errno == ENOENT) {
                *error = "it is a symbolic link that leads nowhere";
            } else if (errno == ELOOP) {
                *error = "it is a symbolic link loop";
            } else {
                *error = ErrnoText("its symbolic link cannot be followed", errno);
            }
            return false;
        }
        target->path = resolved;  // the link stays a link; the file it leads to is replaced
        if (lstat(resolved, &named) != 0) {
            *error = ErrnoText("its symbolic link cannot be followed", errno);
            return false;
        }
    }
    if (!S_ISREG(named.st_mode)) {
        *error = NotARegularFile(named.st_mode);
        return false;
    }
    target->exists = true;
    target->status = named;
    return true;
}

// Temporary files beside a file "NAME" are ".NAME.PID.SEQUENCE.tmp".
std::string TemporaryPrefix(const std::string& base) {
    return "." + base + ".";
}
constexpr std::string_view kTemporarySuffix = ".tmp";

// The process that made a temporary file of ours, from its name; 0 when the name is not one of ours.
pid_t TemporaryOwner(std::string_view name, const std::string& prefix) {
    if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
        return 0;
    }
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
    const size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == middle.size()) {
        return 0;
    }
    uint64_t pid = 0;
    for (size_t i = 0; i < middle.size(); ++i) {
        if (i == dot) {
            continue;
        }
        if (middle[i] < '0' || middle[i] > '9') {
            return 0;
        }
        if (i < dot) {
            pid = pid * 10 + static_cast<uint64_t>(middle[i] - '0');
            if (pid > INT32_MAX) {
                return 0;
            }
        }
    }
    return static_cast<pid_t>(pid);
}

// The temporary names this process is writing now: a replacement of one file must not remove the
// temporary of another of ours in progress beside it (a save of the images while the settings are
// written, say).
struct InProgress {
    std::mutex mutex;
    std::set<std::string> paths;
};

InProgress& Writing() {
    static InProgress writing;
    return writing;
}

// A replacement killed between naming its temporary file and renaming it left that file behind; the
// next replacement removes it. A file of a process that still runs is its replacement in progress.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    const pid_t self = getpid();
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(directory)) {
        const pid_t owner = TemporaryOwner(entry->d_name, prefix);
        if (owner > 0 && (owner == self || (kill(owner, 0) != 0 && errno == ESRCH))) {
            stale.push_back(folder + "/" + entry->d_name);
        }
    }
    closedir(directory);
    InProgress& writing = Writing();
    std::lock_guard<std::mutex> guard(writing.mutex);
    for (const std::string& path : stale) {
        if (writing.paths.count(path) == 0) {
            unlinkat(AT_FDCWD, path.c_str(), 0);
        }
    }
}

// Marks a temporary name as this process's write in progress for as long as it lives.
class InProgressName {
public:
    explicit InProgressName(std::string path) : m_path(std::move(path)) {
        InProgress& writing = Writing();
        std::lock_guard<std::mutex> guard(writing.mutex);
        writing.paths.insert(m_path);
    }
    ~InProgressName() {
        InProgress& writing = Writing();
        std::lock_guard<std::mutex> guard(writing.mutex);
        writing.paths.erase(m_path);
    }
    InProgressName(const InProgressName&) = delete;
    InProgressName& operator=(const InProgressName&) = delete;

private:
    const std::string m_path;
};

}  // namespace

const char* NotARegularFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

bool IsReplaceable(const std::string& path, std::string* error) {
    Target target;
    return FindTarget(path, &target, error);
}

bool ReplaceFile(const std::string& path,
                 const std::function<bool(const std::string& file, std::string* error)>& write,
                 std::string* error) {
    Target target;
    if (!FindTarget(path, &target, error)) {
        return false;
    }
    const size_t slash = target.path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
    const std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    RemoveStaleTemporaries(folder, base);

    static std::atomic<uint32_t> sequence{0};
    const std::string temporary = folder + "/" + TemporaryPrefix(base) + std::to_string(getpid()) + "." +
                                  std::to_string(sequence.fetch_add(1)) + std::string(kTemporarySuffix);
    const InProgressName inProgress(temporary);
    // A new file gets the usual permissions less the umask; a replaced one keeps its own.
    constexpr mode_t kNewFileMode = 0666;
    bool named = false;
    UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
    if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd.Reset(open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
        named = fd.Valid();
    }
    if (!fd) {
        *error = ErrnoText("its folder cannot be written", errno);
        return false;
    }
    // The writer reaches the unnamed file through our descriptor of it.
    const std::string written = named ? temporary : "/proc/self/fd/" + std::to_string(fd.Get());
    bool ok = true;
    int failure = 0;
    std::string writerError;
    const auto step = [&ok, &failure](bool done) {
        if (!done) {
            ok = false;
            failure = errno;
        }
        return done;
    };
    if (target.exists) {
        step(fchmod(fd.Get(), target.status.st_mode & 07777) == 0);
        if (ok && (target.status.st_uid != geteuid() || target.status.st_gid != getegid())) {
            // Kept where we may (as the owner's group, or as root); a file we may not give away is
            // still written.
            [[maybe_unused]] const int ignored = fchown(fd.Get(), target.status.st_uid, target.status.st_gid);
        }
    }
    if (ok && !write(written, &writerError)) {
        ok = false;
        if (writerError.empty()) {
            writerError = "it cannot be written";
        }
    }
    if (ok && step(fsync(fd.Get()) == 0) && !named) {
        named = step(linkat(AT_FDCWD, written.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0);
    }
    // A write that failed late is told by the close.
    if (!fd.Close() && ok) {
        step(false);
    }
    if (ok) {
        step(std::rename(temporary.c_str(), target.path.c_str()) == 0);
    }
    if (!ok) {
        if (named) {
            ::unlink(temporary.c_str());
        }
        *error = !writerError.empty() ? writerError : ErrnoText("it cannot be written", failure);
        return false;
    }
    // The rename itself reaches the disk with its folder.
    if (const UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folderFd) {
        fsync(folderFd.Get());
    }
    return true;
}

}  // namespace platform
