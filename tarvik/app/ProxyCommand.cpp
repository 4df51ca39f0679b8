// tarvik proxy: between a tool and a controller on two lines, every byte passed on unchanged and
// every frame captured, until SIGINT or SIGTERM.
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "platform/PseudoTerminalLine.h"
#include "platform/SerialDevice.h"
#include "platform/StopSignals.h"
#include "platform/TcpClientLine.h"
#include "platform/TermiosLine.h"
#include "tarvik/Configuration.h"
#include "tarvik/IoLog.h"
#include "tarvik/app/CaptureCommands.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/app/StdoutLogSink.h"
#include "tarvik/capture/Proxy.h"
#include "tarvik/link/Rs232Settings.h"

namespace tarvik {

namespace {

// Covers bad arguments and also a line or capture file that cannot be opened, so 2 means the proxy
// never started. The 1 below is for a line that fails while it runs.
constexpr int kExitBadArguments = 2;
constexpr int kExitLineFailed = 1;
// Bounds the connection to a TCP controller; the other kinds of line do not use it.
constexpr uint32_t kConnectTimeoutMs = 5000;
// How long each wait for a signal lasts before the proxy is asked whether it has failed, so a
// failed line is noticed after about a fifth of a second at most.
constexpr uint32_t kStopLookMs = 200;
constexpr char kProxyUsage[] =
    "usage: tarvik proxy --protocol aldl|kw2000|class2 --line LINE --to LINE2 [--capture FILE] [--config "
    "FILE]\n"
    "  --line LINE     where the tool connects: pty:LINK, tcp:[HOST:]PORT or a device\n"
    "  --to LINE2      the controller: a device, pty:LINK (a virtual line another program made,\n"
    "                  opened as a tool opens it) or tcp:HOST:PORT (connected to)\n"
    "  --capture FILE  write every frame both ways to FILE (tarvik decode reads it)\n"
    "  --config FILE   the settings file, for the line settings of a device (default: Tarvik.INI)\n";

// In the text fields empty means not given. That holds because ParseProxyOptions refuses empty
// values.
struct ProxyOptions {
    std::optional<Protocol> protocol;
    std::string line;
    std::string to;
    std::string capture;
    std::string config;
};

// *error must be empty on entry, since the result at the end is read from it. Every option here
// takes a value, a repeated one replaces the earlier, and on failure the options may be partly
// filled.
bool ParseProxyOptions(const std::vector<std::string>& arguments, ProxyOptions* options, std::string* error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::string value;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // The name is checked before a value is fetched, so an unknown argument is reported as
        // such and not as one that lacks a value.
        if (name != "--protocol" && name != "--line" && name != "--to" && name != "--capture" &&
            name != "--config") {
            *error = "unknown argument '" + argument + "'";
            return false;
        }
        // The next argument is taken only when there was no '='. Thus "--line=" stays empty and is
        // refused below, just like "--line" at the very end.
        if (equals == std::string::npos && i + 1 < arguments.size()) {
            value = arguments[++i];
        }
        if (value.empty()) {
            *error = name + " needs a value";
            return false;
        }
        if (name == "--protocol") {
            options->protocol = ProtocolFromOptionName(value);
            if (!options->protocol) {
                *error = "bad value '" + value + "' for --protocol: expected aldl, kw2000 or class2";
                return false;
            }
        } else if (name == "--line") {
            options->line = value;
        } else if (name == "--to") {
            options->to = value;
        } else if (name == "--capture") {
            options->capture = value;
        } else {
            options->config = value;
        }
    }
    // Required options are tested after the loop because they may come in any order; only the
    // first one missing is reported.
    if (!options->protocol) {
        *error = "--protocol is needed";
    } else if (options->line.empty()) {
        *error = "--line is needed: where the tool connects";
    } else if (options->to.empty()) {
        *error = "--to is needed: the line of the controller";
    }
    return error->empty();
}

// A real device is set up as the protocol's own port would be, from the protocol's section of the
// settings file; virtual and TCP lines have nothing to set.
bool ConfigureDevice(platform::SerialDevice& device, Protocol protocol, const std::string& settingsPath,
                     std::string* error) {
    CRs232Settings settings;
    settings.Load(settingsPath, ProtocolName(protocol));
    if (!device.Configure(ToLineSettings(settings))) {
        *error = "the line settings were refused";
        return false;
    }
    return true;
}

// Whatever is neither virtual nor TCP counts as a device path. The answer decides whether line
// settings are applied and is also handed to the proxy with each side.
bool IsDevice(const std::string& line) {
    return !platform::IsVirtualLine(line) && !platform::IsTcpLine(line);
}

// Only a real device gets the settings of the protocol's section. If it refuses them, the null
// result also destroys the device that was just opened, and the reason is in *error.
std::unique_ptr<platform::SerialDevice> OpenControllerSide(const std::string& line, Protocol protocol,
                                                           const std::string& settingsPath,
                                                           std::string* error) {
    if (platform::IsTcpLine(line)) {
        return platform::ConnectTcpLine(line, kConnectTimeoutMs, error);
    }
    if (platform::IsVirtualLine(line)) {
        // The far side of a virtual line that another program made and holds open.
        return platform::OpenTermiosLine(platform::VirtualLinkPath(line), error,
                                         platform::TermiosAccess::Shared);
    }
    std::unique_ptr<platform::SerialDevice> device = platform::OpenTermiosLine(line, error);
    if (device && !ConfigureDevice(*device, protocol, settingsPath, error)) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<platform::SerialDevice> OpenToolSide(const std::string& line, Protocol protocol,
                                                     const std::string& settingsPath, std::string* error) {
    // The proxy plays the controller for the tool: it hears nothing of its own on a virtual line.
    std::unique_ptr<platform::SerialDevice> device =
        platform::OpenSerialDevice(line, platform::Echo::None, error);
    // The null test comes first because ConfigureDevice takes a reference. All three kinds of line
    // open through one call here, so IsDevice is needed to leave the virtual and TCP ones
    // unconfigured.
    if (device && IsDevice(line) && !ConfigureDevice(*device, protocol, settingsPath, error)) {
        return nullptr;
    }
    return device;
}

int Fail(const std::string& text, int code) {
    std::fprintf(stderr, "tarvik proxy: %s\n", text.c_str());
    return code;
}

}  // namespace

// Help is looked for in a pass of its own, so it works anywhere on the command line, even beside
// arguments that the parser would refuse.
int RunProxyCommand(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(kProxyUsage, stdout);
            return 0;
        }
    }
    ProxyOptions options;
    std::string error;
    if (!ParseProxyOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "tarvik proxy: %s\n%s", error.c_str(), kProxyUsage);
        return kExitBadArguments;
    }
    const Protocol protocol = *options.protocol;
    const std::string settingsPath = Configuration::PathOf(options.config);
    const std::string toolName = "the tool side (" + options.line + ")";
    const std::string controllerName = "the controller side (" + options.to + ")";

    // Declared ahead of both sides and the proxy, so it is destroyed after them and the claim on
    // the tool's line outlasts their use of it.
    std::unique_ptr<platform::VirtualLineClaim> claim;
    if (!platform::ClaimSerialLine(options.line, &claim, &error)) {
        return Fail(toolName + " cannot be opened: " + error, kExitBadArguments);
    }
    // The controller is opened before the tool side, so no tool finds an open line with nothing
    // behind it when the controller cannot be reached.
    ProxySide controller{OpenControllerSide(options.to, protocol, settingsPath, &error), controllerName,
                         IsDevice(options.to)};
    if (!controller.device) {
        return Fail(controllerName + " cannot be opened: " + error, kExitBadArguments);
    }
    ProxySide tool{OpenToolSide(options.line, protocol, settingsPath, &error), toolName,
                   IsDevice(options.line)};
    if (!tool.device) {
        return Fail(toolName + " cannot be opened: " + error, kExitBadArguments);
    }
    std::unique_ptr<CCaptureWriter> capture;
    // Opened after both lines, so a line that cannot be opened leaves the capture file untouched.
    // Without --capture the pointer stays null and is passed to the proxy like that.
    if (!options.capture.empty()) {
        capture = CCaptureWriter::Open(options.capture, ProtocolOptionName(protocol), &error);
        if (!capture) {
            return Fail(error, kExitBadArguments);
        }
    }

    // Declared outside the proxy's block so that it outlives the proxy, which may still log while
    // it stops.
    StdoutLogSink sink;
    SetLogSink(&sink, platform::TickCount());
    // The text is put together and logged before the proxy is made, because the tool side and the
    // capture are moved into it and cannot be asked for an address or a path afterwards.
    std::string toolText = "Proxy " + std::string(ProtocolOptionName(protocol)) + ": tool on " + options.line;
    if (platform::IsVirtualLine(options.line)) {
        toolText += " (tools open " + platform::VirtualLinkPath(options.line) + ")";
    } else if (const std::string address = tool.device->ToolAddress(); !address.empty()) {
        toolText += " (tools connect to " + address + ")";
    }
    LogLine(toolText + ", controller on " + options.to);
    if (capture) {
        LogLine("Capture to " + capture->Path());
    }
    int result = 0;
    {
        // The block ends the proxy's life before "Proxy stopped" is logged and the sink is taken
        // away.
        CProxy proxy(protocol, std::move(tool), std::move(controller), std::move(capture));
        proxy.Start();
        // Zero means the wait ran out without a signal. A signal ends the loop with result still
        // 0, so a requested stop counts as success.
        while (platform::WaitForStopSignal(kStopLookMs) == 0) {
            if (proxy.Failed()) {
                result = kExitLineFailed;
                break;
            }
        }
        // Reached by a signal and by a failed line alike, so both ways out stop the proxy
        // explicitly.
        proxy.Stop();
    }
    LogLine("Proxy stopped");
    // The sink is a local object; left registered, the log would keep a pointer to it after this
    // function returns.
    SetLogSink(nullptr, 0);
    return result;
}

}  // namespace tarvik
