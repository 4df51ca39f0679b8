/*
 * Reads the link to the running executable afresh on each call, keeps the directory part and joins
 * settings file names to it.
 */
#include "platform/ProgramDirectory.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            // When the link cannot be read, names resolve against the working directory.
            return "./";
        }
        // readlink cuts silently and adds no terminator, so exactly 4096 bytes in the first buffer
        // counts as cut.
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            const size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);  // the path may have been cut: try again with more room
    }
}

std::string SettingsFilePath(const std::string& fileName) {
    return ProgramDirectory() + fileName;
}

}  // namespace platform
