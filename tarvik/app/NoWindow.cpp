// The window of a program built without Qt (TARVIK_GUI off).
#include "tarvik/app/WindowStart.h"

namespace tarvik {

int RunWindow(int /*argc*/, char** /*argv*/, const HeadlessOptions& /*options*/,
              std::unique_ptr<platform::LocalSocketServer> /*controlSocket*/, std::string* error) {
    *error = "tarvik: this program is built without its window; run it with --headless";
    return 2;
}

}  // namespace tarvik
