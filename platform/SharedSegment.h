#pragma once
// What the shared-memory segments of NamedMutex and SharedWords have in common: each user holds an
// flock on the segment's file for as long as it has it open, and the last one takes the name off.
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

// A name as it may stand in a segment's name: every byte outside [A-Za-z0-9._-] written as %XX, so
// that distinct names stay distinct and no name reaches outside /dev/shm.
inline std::string EncodeSegmentName(const std::string& name) {
    std::string encoded;
    for (const unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

inline int FlockRetrying(int fd, int operation) {
    int result;
    do {
        result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// True while the segment's name (as given to shm_open) still leads to the file that fd has open.
// Between shm_open and the lock the last user may have taken the name off: what was opened is then
// nobody's, and the caller opens the name again.
inline bool SegmentStillNamed(int fd, const std::string& segment) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && stat(("/dev/shm" + segment).c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// For the last user, when it closes: no other lock on the file means that no other object in any
// process has the segment open, and the name goes. fd stays open; the caller closes it.
inline void RemoveSegmentIfLast(int fd, const std::string& segment) {
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && SegmentStillNamed(fd, segment)) {
        shm_unlink(segment.c_str());
    }
}

}  // namespace platform
