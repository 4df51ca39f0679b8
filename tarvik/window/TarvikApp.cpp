#include "tarvik/window/TarvikApp.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string_view>

#include "platform/ProgramDirectory.h"
#include "platform/StopSignals.h"
#include "tarvik/Configuration.h"
#include "tarvik/control/ControlServer.h"
#include "tarvik/window/TarvikDlg.h"

namespace tarvik {

namespace {

constexpr int kStopSignalPollMs = 100;

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string CTarvikApp::MissingDisplay() {
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platformName != nullptr ? platformName : "";
    // A platform chosen by name needs its own display only when it is a windowing system's; the
    // offscreen, minimal and similar platforms need none.
    const bool x11 = chosen.starts_with("xcb");
    const bool wayland = chosen.starts_with("wayland");
    if (!chosen.empty() && !x11 && !wayland) {
        return {};
    }
    if ((x11 || chosen.empty()) && IsSet("DISPLAY")) {
        return {};
    }
    if ((wayland || chosen.empty()) && IsSet("WAYLAND_DISPLAY")) {
        return {};
    }
    return "tarvik: no display found (DISPLAY and WAYLAND_DISPLAY are not set); run it with --headless "
           "to use the terminal";
}

int CTarvikApp::Run(int argc, char** argv, const HeadlessOptions& options,
                    std::unique_ptr<platform::LocalSocketServer> controlSocket) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(CTarvikDlg::kTitle));
    const std::string settingsPath = Configuration::PathOf(options.configFile);
    CTarvikDlg window(settingsPath, options);
    // Gone before the window and its session: a stop command only stops the session, as Stop does.
    std::unique_ptr<CControlServer> control;
    if (controlSocket) {
        control = std::make_unique<CControlServer>(
            std::move(controlSocket), window.Session(),
            LineOfRun(settingsPath, Configuration(settingsPath).ReadProtocol(), options.line), nullptr);
    }
    QApplication::setWindowIcon(window.windowIcon());
    // SIGINT and SIGTERM (blocked in every thread) close the window as its close command would: the
    // session ends before the program does.
    QTimer stopSignals;
    QObject::connect(&stopSignals, &QTimer::timeout, &window, [&window] {
        if (platform::WaitForStopSignal(0) != 0) {
            window.close();
        }
    });
    stopSignals.start(kStopSignalPollMs);
    window.exec();
    return 0;
}

}  // namespace tarvik
