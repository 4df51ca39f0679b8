#include "tarvik/app/WindowStart.h"

#include "platform/DynamicLibrary.h"
#include "platform/ProgramDirectory.h"

// Where the window's module is, from the program's folder: the private library folder, the same in
// the build tree and installed.
#ifndef TARVIK_WINDOW_MODULE
#define TARVIK_WINDOW_MODULE "../lib/tarvik/tarvik-window.so"
#endif

namespace tarvik {

namespace {

constexpr int kExitNoWindow = 2;

}  // namespace

// The window's module stays loaded until the program ends: Qt's clean-up at exit expects its
// libraries to be there still. Held where the leak checker sees it.
extern platform::DynamicLibrary* g_windowModule;
platform::DynamicLibrary* g_windowModule = nullptr;

int RunWindow(int argc, char** argv, const HeadlessOptions& options,
              std::unique_ptr<platform::LocalSocketServer> controlSocket, std::string* error) {
    const std::string path = platform::ProgramDirectory() + TARVIK_WINDOW_MODULE;
    std::string reason;
    auto module = platform::DynamicLibrary::LoadFile(path, &reason);
    if (!module) {
        *error =
            "tarvik: the window is not installed (install the package tarvik-window), or run it with "
            "--headless: " +
            reason;
        return kExitNoWindow;
    }
    const auto run = reinterpret_cast<WindowEntryPoint>(module->Find(kWindowEntryPoint));
    if (run == nullptr) {
        *error = "tarvik: " + path + " is not the window of this program; run it with --headless";
        return kExitNoWindow;
    }
    g_windowModule = module.release();
    return run(argc, argv, &options, &controlSocket, error);
}

}  // namespace tarvik
