// The emulator program. With --headless the session runs without a window, its log on standard
// output, until SIGINT or SIGTERM; --key-for prints the key that unlocks a seed.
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
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/app/StdoutLogSink.h"
#include "tarvik/link/Rs232Settings.h"
#include "tarvik/responders/Transaction.h"

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitLineTaken = 2;
constexpr int kExitCannotStart = 1;

// The line this run serves, as its port will open it: --line, else the port of the protocol's
// section and the [Devices] mapping of the settings file.
std::string LineOfRun(const std::string& settingsPath, tarvik::Protocol protocol,
                      const std::string& lineOverride) {
    tarvik::CRs232Settings port;
    port.Load(settingsPath, tarvik::ProtocolName(protocol));
    return platform::ResolveLineName(port.PortName(), settingsPath, lineOverride);
}

int RunHeadless(const tarvik::HeadlessOptions& options) {
    if (!options.configFile.empty()) {
        platform::SetSettingsFileOverride(options.configFile);
    }
    tarvik::Configuration configuration(platform::SettingsFilePath(tarvik::Configuration::kFileName));
    const tarvik::WindowSettings settings = configuration.Load();
    const tarvik::Protocol protocol = options.protocol.value_or(settings.protocol);
    if (!tarvik::IsProtocolBuilt(protocol)) {
        std::fprintf(stderr, "tarvik: the %s protocol is not built into this program yet\n",
                     tarvik::ProtocolOptionName(protocol));
        return kExitBadArguments;
    }

    // A virtual line is held for the whole run, also while its line is closed and opened again: a
    // second emulator on the same link would take the tool and, at its end, the link.
    std::unique_ptr<platform::VirtualLineClaim> lineClaim;
    std::string claimError;
    if (!platform::ClaimSerialLine(LineOfRun(configuration.Path(), protocol, options.line), &lineClaim,
                                   &claimError)) {
        std::fprintf(stderr, "tarvik: %s\n", claimError.c_str());
        return kExitLineTaken;
    }

    // The setup holds the file's own values, which are stored again; the options then change the
    // run (the protocol included) and the "File" value of the protocol in use.
    tarvik::SessionSetup setup = tarvik::SetupFromSettings(settings, configuration.ReadFile(protocol));
    setup = tarvik::ApplyHeadlessOptions(options, setup);

    tarvik::StdoutLogSink sink;
    tarvik::SetLogSink(&sink, platform::TickCount());
    int result = 0;
    {
        tarvik::CSession session(configuration.Path());
        if (options.keepAliveSeconds) {
            session.SetKeepAliveSeconds(*options.keepAliveSeconds);
        }
        session.SetShowIo(options.showIo);
        if (session.Start(setup)) {
            platform::WaitForStopSignal();
            session.Stop();
            session.Wait();
        } else {
            std::fprintf(stderr, "tarvik: the %s session could not be started\n",
                         tarvik::ProtocolOptionName(protocol));
            result = kExitCannotStart;
        }
    }
    tarvik::SetLogSink(nullptr, 0);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    platform::BlockStopSignals();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    tarvik::HeadlessOptions options;
    std::string error;
    if (!tarvik::ParseHeadlessOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(tarvik::kHelp, stdout);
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
        std::fprintf(stderr, "tarvik: the window is not built yet; running headless\n");
    }
    return RunHeadless(options);
}
