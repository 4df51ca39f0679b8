#include "platform/ProgramDirectory.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& OverridePath() {
    static std::string path;
    return path;
}

}  // namespace

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "./";
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            const size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);  // the path may have been cut: try again with more room
    }
}

std::string SettingsFilePath(const std::string& fileName) {
    {
        std::lock_guard<std::mutex> lock(OverrideMutex());
        if (!OverridePath().empty()) {
            return OverridePath();
        }
    }
    return ProgramDirectory() + fileName;
}

void SetSettingsFileOverride(const std::string& path) {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    OverridePath() = path;
}

}  // namespace platform
