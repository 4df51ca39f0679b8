// A fuzzing tool against the emulator: between valid read requests it sends random bytes, valid
// frames with a bit flipped, frames whose length byte is wrong and frames whose checksum is wrong.
// It prints, per protocol, the share of the valid requests answered and the emulator's resident
// memory before and after. Then it dumps noise on the line at the tool's full speed and prints the
// rate at which the emulator takes it, the processor time the emulator spent on it, and how soon a
// request after the dump is answered.
//   line_fuzz_bench [aldl|kw2000|class2|all] [SECONDS of fuzzing] [MIB of noise] [EMULATOR]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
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

using test_support::Bytes;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kLong{30000};
constexpr milliseconds kAnswer{1000};

// The processor time the process has used (user and system), in seconds.
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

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
    // The noise dump: MiB/s of each run, the emulator's processor seconds over all of them, and
    // how long after the last the next request was answered (-1: not within the limit).
    std::vector<double> rates;
    double processor = 0;
    long answeredAfterMs = -1;
};

Result Run(const std::string& program, const std::string& protocol, int seconds, int mib) {
    test_support::TempDirectory directory;
    std::vector<std::string> arguments{program,       "--headless",
                                       "--protocol",  protocol,
                                       "--keepalive", "999",
                                       "--config",    directory.File("Tarvik.INI"),
                                       "--line",      "pty:" + directory.File("line")};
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

    if (mib > 0) {
        // Noise as it stands on the line (under Class 2 as the interface's bytes), three dumps.
        std::mt19937 noiseRandom(11);
        Bytes chunk(1 << 20);
        for (uint8_t& b : chunk) {
            b = static_cast<uint8_t>(noiseRandom());
        }
        const int fd = class2 ? interface.Line().Fd() : line.Fd();
        const double processorBefore = ProcessorSeconds(emulator.Pid());
        for (int run = 0; run < 3; ++run) {
            const auto begun = Clock::now();
            if (!test_support::Flood(fd, chunk, static_cast<size_t>(mib) << 20, std::chrono::minutes(10))) {
                std::fprintf(stderr, "%s: the emulator stopped taking the noise\n", protocol.c_str());
                break;
            }
            result.rates.push_back(mib / std::chrono::duration<double>(Clock::now() - begun).count());
        }
        result.processor = ProcessorSeconds(emulator.Pid()) - processorBefore;
        const auto begun = Clock::now();
        while (Clock::now() - begun < kLong) {
            if (!class2) {
                line.Drain();
                line.Write(frameOf(readRequest(1)));
            } else {
                interface.Send(readRequest(1));
            }
            if (isAnswer(kAnswer)) {
                result.answeredAfterMs =
                    static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - begun).count());
                break;
            }
        }
    }
    emulator.Stop(SIGTERM, kLong);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> protocols{"aldl", "kw2000", "class2"};
    if (argc > 1 && std::string(argv[1]) != "all") {
        protocols = {argv[1]};
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int mib = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string program = argc > 4 ? argv[4] : TARVIK_PROGRAM;
    for (const std::string& protocol : protocols) {
        Result r = Run(program, protocol, seconds, mib);
        if (seconds > 0) {
            std::printf(
                "%-7s %d s: %d of %d valid requests answered (%.1f %%), resident %ld KiB before, %ld KiB "
                "after\n",
                protocol.c_str(), seconds, r.answered, r.sent, r.sent ? 100.0 * r.answered / r.sent : 0.0,
                r.before, r.after);
        }
        if (!r.rates.empty()) {
            std::sort(r.rates.begin(), r.rates.end());
            std::printf(
                "%-7s noise: %d MiB taken at %.2f MiB/s (median of %zu; %.2f to %.2f), emulator processor "
                "%.2f s; next request answered after %ld ms\n",
                protocol.c_str(), mib, r.rates[r.rates.size() / 2], r.rates.size(), r.rates.front(),
                r.rates.back(), r.processor, r.answeredAfterMs);
        }
    }
    return 0;
}
