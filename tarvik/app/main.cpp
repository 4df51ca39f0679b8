// The emulator program: its window, or with --headless the session without a window, its log on
// standard output, until SIGINT or SIGTERM; --key-for prints the key that unlocks a seed.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ProgramDirectory.h"
#include "platform/PseudoTerminalLine.h"
#include "platform/SerialDevice.h"
#include "platform/StopSignals.h"
#include "tarvik/Configuration.h"
#include "tarvik/IoLog.h"
#include "tarvik/ProtocolFactory.h"
#include "tarvik/Session.h"
#include "tarvik/app/CaptureCommands.h"
#include "tarvik/app/CaptureRun.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/app/StdoutLogSink.h"
#include "tarvik/app/WindowStart.h"
#include "tarvik/control/ControlServer.h"
#include "tarvik/responders/Transaction.h"

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitLineTaken = 2;
constexpr int kExitCannotStart = 1;
constexpr int kExitControlSocket = 2;

// The control socket of the run: --control, else [Control] Socket; none when both are empty. False
// with the reason printed when it cannot be made.
bool OpenRunControlSocket(const tarvik::HeadlessOptions& options, const tarvik::WindowSettings& settings,
                          std::unique_ptr<platform::LocalSocketServer>* socket) {
    const std::string path = options.controlSocket.value_or(settings.controlSocket);
    if (path.empty()) {
        return true;
    }
    std::string error;
    *socket = tarvik::OpenControlSocket(path, &error);
    if (!*socket) {
        std::fprintf(stderr, "tarvik: %s\n", error.c_str());
        return false;
    }
    return true;
}

int RunHeadless(const tarvik::HeadlessOptions& options) {
    tarvik::Configuration configuration(tarvik::Configuration::PathOf(options.configFile));
    const tarvik::WindowSettings settings = configuration.Load();
    const tarvik::Protocol protocol = options.protocol.value_or(settings.protocol);
    if (!tarvik::IsProtocolBuilt(protocol)) {
        std::fprintf(stderr, "tarvik: the %s protocol is not built into this program\n",
                     tarvik::ProtocolOptionName(protocol));
        return kExitBadArguments;
    }

    if (const std::string problem = CheckRunOptions(options, protocol); !problem.empty()) {
        std::fprintf(stderr, "tarvik: %s\n", tarvik::EscapeControlCharacters(problem).c_str());
        return kExitBadArguments;
    }

    tarvik::CaptureRun captureRun;
    std::string captureError;
    if (!tarvik::PrepareCaptureRun(options, settings, protocol, &captureRun, &captureError)) {
        std::fprintf(stderr, "tarvik: %s\n", captureError.c_str());
        return kExitBadArguments;
    }

    // A virtual line is held for the whole run, also while its line is closed and opened again: a
    // second emulator on the same link would take the tool and, at its end, the link. A TCP line
    // listens from here on, so a port in use is found before anything starts.
    std::unique_ptr<platform::VirtualLineClaim> lineClaim;
    std::string claimError;
    if (!platform::ClaimSerialLine(tarvik::LineOfRun(configuration.Path(), protocol, options.line),
                                   &lineClaim, &claimError)) {
        std::fprintf(stderr, "tarvik: %s\n", tarvik::EscapeControlCharacters(claimError).c_str());
        return kExitLineTaken;
    }

    // The setup holds the file's own values, which are stored again; the options then change the
    // run (the protocol included) and the "File" value of the protocol in use.
    tarvik::SessionSetup setup = tarvik::SetupFromSettings(settings, configuration.ReadFile(protocol));
    setup = tarvik::ApplyHeadlessOptions(options, setup);
    tarvik::ApplyCaptureRun(captureRun, &setup);

    std::unique_ptr<platform::LocalSocketServer> controlSocket;
    if (!OpenRunControlSocket(options, settings, &controlSocket)) {
        return kExitControlSocket;
    }

    tarvik::StdoutLogSink sink;
    tarvik::SetLogSink(&sink, platform::TickCount());
    int result = 0;
    {
        tarvik::CSession session(configuration.Path(), tarvik::CaptureRunFactory(captureRun));
        if (options.keepAliveSeconds) {
            session.SetKeepAliveSeconds(*options.keepAliveSeconds);
        }
        session.SetShowIo(options.showIo);
        // A stop command ends the program as SIGTERM does.
        std::unique_ptr<tarvik::CControlServer> control;
        if (session.Start(setup)) {
            if (controlSocket) {
                control = std::make_unique<tarvik::CControlServer>(
                    std::move(controlSocket), session,
                    tarvik::LineOfRun(configuration.Path(), setup.protocol, options.line),
                    platform::RequestStop);
            }
            // SIGUSR1 saves the images while the session goes on; a stop signal ends it.
            while (platform::IsSaveSignal(platform::WaitForSignal())) {
                session.PostSaveImages();
            }
            session.Stop();
            session.Wait();
        } else {
            std::fprintf(stderr, "tarvik: the %s session could not be started\n",
                         tarvik::ProtocolOptionName(protocol));
            result = kExitCannotStart;
        }
    }
    if (captureRun.writer) {
        captureRun.writer->Close();
    }
    tarvik::SetLogSink(nullptr, 0);
    return result;
}

// The window takes the line, its echo, the settings file, the images, the faults and the control
// socket from the command line; the rest of a run's choices are its controls.
int RunWindowed(int argc, char** argv, const tarvik::HeadlessOptions& options) {
    const std::string headlessOnly = tarvik::HeadlessOnlyOption(options);
    if (!headlessOnly.empty()) {
        std::fprintf(stderr,
                     "tarvik: %s needs --headless; the window takes --line, --echo, --config, --load, "
                     "--save, --fault and --control\n",
                     headlessOnly.c_str());
        return kExitBadArguments;
    }
    // The window opens on the protocol of the settings file: the options are checked against it, as
    // the headless mode checks them against the protocol it runs.
    const tarvik::Configuration configuration(tarvik::Configuration::PathOf(options.configFile));
    if (const std::string problem = tarvik::CheckRunOptions(options, configuration.ReadProtocol());
        !problem.empty()) {
        std::fprintf(stderr, "tarvik: %s\n", tarvik::EscapeControlCharacters(problem).c_str());
        return kExitBadArguments;
    }
    // The line of --line is this window's for the whole run, as in the headless mode; without it the
    // window claims the line of each Start.
    std::unique_ptr<platform::VirtualLineClaim> lineClaim;
    std::string error;
    if (!options.line.empty() && !platform::ClaimSerialLine(options.line, &lineClaim, &error)) {
        std::fprintf(stderr, "tarvik: %s\n", tarvik::EscapeControlCharacters(error).c_str());
        return kExitLineTaken;
    }
    std::unique_ptr<platform::LocalSocketServer> controlSocket;
    if (!OpenRunControlSocket(options, configuration.Load(), &controlSocket)) {
        return kExitControlSocket;
    }
    const int result = tarvik::RunWindow(argc, argv, options, std::move(controlSocket), &error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", tarvik::EscapeControlCharacters(error).c_str());
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    platform::BlockStopSignals();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == tarvik::kProxyCommand) {
        return tarvik::RunProxyCommand({arguments.begin() + 1, arguments.end()});
    }
    if (!arguments.empty() && arguments[0] == tarvik::kDecodeCommand) {
        return tarvik::RunDecodeCommand({arguments.begin() + 1, arguments.end()});
    }
    tarvik::HeadlessOptions options;
    std::string error;
    if (!tarvik::ParseHeadlessOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "%s\n", tarvik::EscapeControlCharacters(error).c_str());
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(tarvik::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(tarvik::kVersion, stdout);
        return 0;
    }
    if (options.keyForSeed) {
        std::printf("%04X\n", tarvik::KeyFromSeed(*options.keyForSeed));
        return 0;
    }
    if (!options.headless) {
        return RunWindowed(argc, argv, options);
    }
    return RunHeadless(options);
}
