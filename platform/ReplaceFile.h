#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace platform {

// The one safe way a file of the user's is replaced (the settings file, a memory image saved):
// - only a regular file is replaced. A path reached through a symbolic link is written through it
//   (the link stays a link, the file it leads to is replaced); a link that leads nowhere, a link
//   loop, a folder, a FIFO, a socket or a device node is refused and left exactly as it was;
// - the new file is made beside the one it replaces and renamed over it, so a reader sees the old
//   file or the whole new one, never a part; it reaches the disk before the rename;
// - a replaced file keeps its permissions, and its owner and group where the system lets us give
//   them (as root, or as a member of the group);
// - the new file is made unnamed where the file system allows it (O_TMPFILE) and gets a temporary
//   name only once it is whole, just before the rename. A write killed in that moment, or on a file
//   system without unnamed files, leaves ".NAME.PID.SEQUENCE.tmp" behind, which the next replacement
//   of the same file removes once its process is gone.
//
// write puts the content into the file at the path it is given (a name of the new file, never the
// path being replaced) and returns false with a phrase of its own in *error when it cannot. False
// with a phrase without the path in *error when the file was not replaced; it is then untouched.
bool ReplaceFile(const std::string& path,
                 const std::function<bool(const std::string& file, std::string* error)>& write,
                 std::string* error);

// What ReplaceFile would refuse before it writes a byte: a path that names what is not a regular
// file (as above). A path that does not exist yet passes; its folder is not looked at. False with a
// phrase such as "it is a FIFO, not a regular file".
bool IsReplaceable(const std::string& path, std::string* error);

// "it is a folder, not a regular file", "it is a FIFO, not a regular file", ...: what a file mode
// names that is not a regular file.
const char* NotARegularFile(mode_t mode);

}  // namespace platform
