// A fuzzing tool against the emulator: between valid read requests it sends random bytes, valid
// frames with a bit flipped, frames whose length byte is wrong and frames whose checksum is wrong.
// It prints, per protocol, the share of the valid requests answered and the emulator's resident
// memory before and after.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/class2/InterfaceLine.h"
#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/Class2Ranges.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Noise.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using std::chrono::milliseconds;
using test_support::Bytes;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kLong{30000};
constexpr milliseconds kAnswer{1000};

// The class 2 interface's receive form of a tool message.
Bytes Class2Frame(const Bytes& data) {
    Bytes message{0x6C, 0x10, 0xF0};
    message.insert(message.end(), data.begin(), data.end());
    Bytes frame;
    class2bus::ToReceiveForm(message, &frame);
    return frame;
}

struct Result {
    int sent = 0;
    int answered = 0;
    long before = 0;
    long after = 0;
};

Result Run(const std::string& protocol, int seconds) {
    test_support::TempDirectory directory;
    std::vector<std::string> arguments{TARVIK_PROGRAM, "--headless",
                                       "--protocol",   protocol,
                                       "--keepalive",  "999",
                                       "--config",     directory.File("Tarvik.INI"),
                                       "--line",       "pty:" + directory.File("line")};
    if (protocol == "class2") {
        std::string error;
        chrtool::BuildFile(test_support::kClass2Ranges, directory.File("t.chr"), &error);
        arguments.insert(arguments.end(), {"--chr", directory.File("t.chr")});
    }
    test_support::EmulatorProcess emulator(arguments);
    test_support::ToolLine line;
    class2_tool::InterfaceLine interface;
    Result result;
    const bool class2 = protocol == "class2";
    if (class2 ? !interface.Open(directory.File("line"), kLong) : !line.Open(directory.File("line"), kLong)) {
        std::fprintf(stderr, "%s: no line\n", protocol.c_str());
        return result;
    }
    kw2000_tool::Kw2000Tool kw2000(line);
    bool connected = false;
    if (protocol == "aldl") {
        connected = line.Handshake(kLong);
    } else if (protocol == "kw2000") {
        for (int i = 0; i < 20 && !connected; ++i) {
            connected = kw2000.StartCommunication(false, milliseconds(1000));
        }
    } else {
        connected = interface.Connect(kLong);
    }
    if (!connected) {
        std::fprintf(stderr, "%s: no connection\n", protocol.c_str());
        return result;
    }
    result.before = emulator.ResidentKiB();
    std::mt19937 random(42);
    const auto frameOf = [&](const Bytes& data) {
        return protocol == "aldl"     ? test_support::AldlFrame(data)
               : protocol == "kw2000" ? kw2000_tool::Frame(data)
                                      : Class2Frame(data);
    };
    const auto readRequest = [&](int n) -> Bytes {
        if (protocol == "aldl") {
            return {0x02, 0x00, static_cast<uint8_t>(n)};
        }
        return {0x23, 0x00, static_cast<uint8_t>(0x20 + (n & 0x0F)), 0x00, 0x04};
    };
    const auto isAnswer = [&](milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (protocol == "aldl") {
                const auto frame = line.ReadFrame(left);
                if (frame && frame->size() == 68 && (*frame)[2] == 0x02) {
                    return true;
                }
            } else if (protocol == "kw2000") {
                const auto frame = kw2000.ReadFrame(left);
                if (frame && !kw2000_tool::Kw2000Tool::DataOf(*frame).empty() &&
                    kw2000_tool::Kw2000Tool::DataOf(*frame)[0] == 0x63) {
                    return true;
                }
            } else {
                const auto message = interface.Next(left);
                if (message && !message->empty() && (*message)[0] == 0x63) {
                    return true;
                }
            }
        }
        return false;
    };
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int n = 0; Clock::now() < end; ++n) {
        Bytes bad;
        switch (random() % 4) {
            case 0:  // random bytes
                bad = test_support::Noise(random, 1 + random() % 64);
                break;
            case 1:  // a valid frame with one bit flipped
                bad = frameOf(readRequest(n));
                bad[random() % bad.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2:  // a wrong length byte
                bad = frameOf(readRequest(n));
                bad[protocol == "aldl"     ? 1
                    : protocol == "kw2000" ? 3
                                           : 0] += static_cast<uint8_t>(1 + random() % 8);
                break;
            default:  // a wrong checksum
                bad = frameOf(readRequest(n));
                bad[protocol == "class2" ? bad.size() - 4 : bad.size() - 1] ^= 0x5A;
                break;
        }
        if (class2) {
            interface.Line().Write(bad);
            interface.Send(readRequest(n));
        } else {
            line.Drain();
            Bytes stream = bad;
            const Bytes request = frameOf(readRequest(n));
            stream.insert(stream.end(), request.begin(), request.end());
            line.Write(stream);
        }
        ++result.sent;
        result.answered += isAnswer(kAnswer) ? 1 : 0;
    }
    result.after = emulator.ResidentKiB();
    emulator.Stop(SIGTERM, kLong);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> protocols{"aldl", "kw2000", "class2"};
    if (argc > 1) {
        protocols = {argv[1]};
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    for (const std::string& protocol : protocols) {
        const Result r = Run(protocol, seconds);
        std::printf(
            "%-7s %d s: %d of %d valid requests answered (%.1f %%), resident %ld KiB before, %ld KiB after\n",
            protocol.c_str(), seconds, r.answered, r.sent, r.sent ? 100.0 * r.answered / r.sent : 0.0,
            r.before, r.after);
    }
    return 0;
}
