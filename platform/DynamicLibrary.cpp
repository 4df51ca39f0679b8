/*
 * Loads shared libraries through dlopen and ties each handle to an object that closes it again.
 * One way in searches a folder for files matching a Windows library name, the other takes a path
 * as given and hands back the loader's reason on failure. A separate function goes from an address
 * in loaded code to the folder of its file.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/NoCase.h"

namespace platform {

namespace {

// The names a Windows library name may have on this system, the one given first.
std::vector<std::string> Candidates(const std::string& name) {
    // "uax.v2.dll" gives "uax.v2.dll" and "libuax.v2.so"; a name without a dot is its own stem.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return {name, "lib" + stem + ".so"};
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
    dlclose(m_handle);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& folder, const std::string& name) {
    // A name with a '/' could never equal a bare file name of the folder.
    if (name.empty() || name.find('/') != std::string::npos) {
        return nullptr;
    }
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    // Exact names first, so that of two files differing only in case the one named as asked wins.
    for (const std::string& candidate : Candidates(name)) {
        std::vector<std::filesystem::path> matches;
        for (const auto& file : files) {
            if (file.filename() == candidate) {
                matches.insert(matches.begin(), file);
            } else if (EqualNoCase(file.filename().string(), candidate)) {
                matches.push_back(file);
            }
        }
        for (const auto& file : matches) {
            // RTLD_NOW makes a library with unresolved functions fail here, where the next match
            // can still be tried, and not at a later call.
            if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, file.string()));
            }
        }
    }
    return nullptr;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadFile(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot be loaded";
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

void* DynamicLibrary::Find(const char* symbol) const {
    return dlsym(m_handle, symbol);
}

std::string ModuleDirectory(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    std::error_code error;
    // The loader may report a relative or linked name; the canonical form is absolute with links
    // followed, and the reported name serves if that fails.
    std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    if (error) {
        path = info.dli_fname;
    }
    std::string folder = path.parent_path().string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

}  // namespace platform
