#pragma once
#include <memory>
#include <string>

#include "platform/LocalSocketServer.h"
#include "tarvik/app/HeadlessOptions.h"

namespace tarvik {

// Opens the emulator's window and returns the program's exit code when it closes. When no window
// can be opened (no display, or a program built without its window) it returns at once with a
// non-zero code and a one-line reason in *error. The control socket, when there is one, serves the
// window's session for as long as the window is open.
int RunWindow(int argc, char** argv, const HeadlessOptions& options,
              std::unique_ptr<platform::LocalSocketServer> controlSocket, std::string* error);

}  // namespace tarvik
