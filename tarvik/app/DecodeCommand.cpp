// tarvik decode: a capture as its protocol reads it, a frame a line, as text or as JSON lines.
#include <cstdio>

#include "tarvik/app/CaptureCommands.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/capture/CaptureDecoder.h"
#include "tarvik/capture/CaptureFile.h"

namespace tarvik {

namespace {

// Stands for arguments that are wrong, a capture that cannot be read and a protocol that is not
// known; exit code 1 is kept for output that fails.
constexpr int kExitBadInput = 2;
constexpr char kDecodeUsage[] = "usage: tarvik decode [--json] FILE\n";

}  // namespace

// Arguments are taken left to right, so a bad one ends the run before a later --help is seen. A
// second file name lands in the last branch, as path is already set then.
int RunDecodeCommand(const std::vector<std::string>& arguments) {
    bool json = false;
    std::string path;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kDecodeUsage, stdout);
            return 0;
        } else if (path.empty() && !argument.empty() && argument[0] != '-') {
            path = argument;
        } else {
            std::fprintf(stderr, "tarvik decode: unknown argument '%s'\n%s", argument.c_str(), kDecodeUsage);
            return kExitBadInput;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "tarvik decode: no capture file given\n%s", kDecodeUsage);
        return kExitBadInput;
    }
    Capture capture;
    std::string error;
    if (!ReadCapture(path, &capture, &error)) {
        std::fprintf(stderr, "tarvik decode: %s\n", error.c_str());
        return kExitBadInput;
    }
    // The capture names its protocol as the command line does, so the lookup behind --protocol
    // serves here too, and an unknown name ends the run before a frame is printed.
    const std::optional<Protocol> protocol = ProtocolFromOptionName(capture.protocol);
    if (!protocol) {
        std::fprintf(stderr, "tarvik decode: %s line 1: unknown protocol '%s' (aldl, kw2000 or class2)\n",
                     path.c_str(), capture.protocol.c_str());
        return kExitBadInput;
    }
    for (const CaptureFrame& frame : capture.frames) {
        const DecodedFrame decoded = DecodeFrame(*protocol, frame);
        const std::string line = json ? DecodedJson(frame, decoded) : DecodedLine(frame, decoded);
        std::fputs((line + "\n").c_str(), stdout);
    }
    // Standard output may be buffered, so a full disk can show only at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tarvik
