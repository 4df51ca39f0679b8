#pragma once
#include <memory>
#include <string>

#include "platform/LocalSocketServer.h"
#include "tarvik/app/HeadlessOptions.h"

namespace tarvik {

// The application: it opens the main window on the settings file of this run and ends when the
// window closes. There is no sockets layer to start on this platform.
class CTarvikApp {
public:
    static constexpr int kExitNoDisplay = 2;

    // Why no window can be opened here (no display, and no platform named that needs none), or
    // empty when one can. Looked at before Qt starts: Qt would end the program without a word.
    static std::string MissingDisplay();

    // Runs the window modally; the program's exit code.
    static int Run(int argc, char** argv, const HeadlessOptions& options,
                   std::unique_ptr<platform::LocalSocketServer> controlSocket);
};

}  // namespace tarvik
