#pragma once
#include <memory>
#include <string>

#include "platform/LocalSocketServer.h"
#include "tarvik/app/HeadlessOptions.h"

namespace tarvik {

// The window lives in a module of its own (the only part of the emulator that needs Qt and a
// display's libraries), loaded when a window is asked for: the headless program loads none of them.
// The module exports this entry point under kWindowEntryPoint.
// The control socket, when there is one, is handed over through controlSocket.
using WindowEntryPoint = int (*)(int argc, char** argv, const HeadlessOptions* options,
                                 std::unique_ptr<platform::LocalSocketServer>* controlSocket,
                                 std::string* error);
inline constexpr const char* kWindowEntryPoint = "TarvikRunWindow";

// Opens the emulator's window and returns the program's exit code when it closes. When no window
// can be opened (no display, or the window's module is not installed) it returns at once with a
// non-zero code and a one-line reason in *error. The control socket, when there is one, serves the
// window's session for as long as the window is open.
int RunWindow(int argc, char** argv, const HeadlessOptions& options,
              std::unique_ptr<platform::LocalSocketServer> controlSocket, std::string* error);

}  // namespace tarvik
