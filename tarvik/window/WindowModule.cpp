// The entry point of the window's module, which the program loads when it opens its window.
#include <memory>
#include <string>
#include <type_traits>

#include "tarvik/app/WindowStart.h"
#include "tarvik/window/TarvikApp.h"

extern "C" int TarvikRunWindow(int argc, char** argv, const tarvik::HeadlessOptions* options,
                               std::unique_ptr<platform::LocalSocketServer>* controlSocket,
                               std::string* error) {
    static_assert(std::is_same_v<decltype(&TarvikRunWindow), tarvik::WindowEntryPoint>);
    const std::string missing = tarvik::CTarvikApp::MissingDisplay();
    if (!missing.empty()) {
        *error = missing;
        return tarvik::CTarvikApp::kExitNoDisplay;
    }
    return tarvik::CTarvikApp::Run(argc, argv, *options, std::move(*controlSocket));
}
