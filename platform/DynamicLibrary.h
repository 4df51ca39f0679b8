#pragma once
#include <memory>
#include <string>

namespace platform {

// A shared library loaded by file name, unloaded when the object goes: what loading a library by name
// and looking its entry points up was.
//
// A Windows file name such as "UAX.DLL" is looked up in one folder without regard to letter case, as
// given and as "lib" + its name up to the last dot + ".so" ("libUAX.so").
class DynamicLibrary {
public:
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // nullptr when the name is empty, no file of the folder matches, or the file does not load.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& folder, const std::string& name);

    // The library of that path; nullptr with the loader's reason in *error when it does not load.
    static std::unique_ptr<DynamicLibrary> LoadFile(const std::string& path, std::string* error);

    // The entry point of that name, nullptr when the library has none.
    void* Find(const char* symbol) const;

    // The file that was loaded.
    const std::string& Path() const { return m_path; }

private:
    DynamicLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

    void* m_handle;
    std::string m_path;
};

// The folder, with a trailing '/', of the program or shared library that holds address; empty when
// the system cannot tell.
std::string ModuleDirectory(const void* address);

}  // namespace platform
