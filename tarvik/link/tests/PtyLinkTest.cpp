#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "tarvik/link/AldlPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CAldlPort;
using tarvik::CRs232Port;

constexpr uint32_t kPatienceMs = 20000;  // generous: the machine may be busy with other builds

// Reads from the tool's device until the bytes read end with pattern, or the patience runs out.
bool ReadUntil(platform::SerialDevice& device, const Bytes& pattern, const std::atomic<bool>& stop) {
    Bytes seen;
    const uint32_t start = platform::TickCount();
    while (!stop.load() && platform::TickCount() - start < kPatienceMs) {
        if (!device.WaitForInput(100)) {
            continue;
        }
        uint8_t byte = 0;
        if (device.Read(&byte, 1) == 1) {
            seen.push_back(byte);
            if (seen.size() >= pattern.size() &&
                std::equal(pattern.begin(), pattern.end(),
                           seen.end() - static_cast<std::ptrdiff_t>(pattern.size()))) {
                return true;
            }
        }
    }
    return false;
}

// The tool on the far side of a virtual line: it hears the announcement, answers with its mode-8
// frame and hears the module's answer.
TEST(PtyLinkTest, HandshakeWithAToolOnTheFarSideOfAVirtualLine) {
    TempDirectory directory;
    const std::string link = directory.File("line");
    tarvik::LineOptions options;
    options.settingsPath = directory.File("Tarvik.INI");
    options.echo = platform::Echo::Self;
    options.lineOverride = platform::kVirtualLinePrefix + link;

    std::atomic<bool> stop{false};
    std::atomic<bool> heardAnnouncement{false};
    std::atomic<bool> heardAnswer{false};
    std::thread tool([&] {
        std::unique_ptr<platform::SerialDevice> device;
        const uint32_t start = platform::TickCount();
        while (!device && !stop.load() && platform::TickCount() - start < kPatienceMs) {
            std::string error;
            if (std::filesystem::exists(link)) {
                device = platform::OpenSerialDevice(link, platform::Echo::None, &error);
            }
            if (!device) {
                platform::SleepMs(10);
            }
        }
        if (!device) {
            return;
        }
        if (!ReadUntil(*device, {0xF0, 0x56, 0xF4, 0xC6}, stop)) {
            return;
        }
        heardAnnouncement = true;
        const uint8_t answer[] = {0xF4, 0x56, 0x08, 0xAE};
        device->Write(answer, sizeof answer, 1000);
        heardAnswer = ReadUntil(*device, {0xF4, 0x56, 0x08, 0xAE}, stop);
    });

    {
        OnLine<CAldlPort> port(options);
        int connected = 0;
        const uint32_t start = platform::TickCount();
        while (connected == 0 && platform::TickCount() - start < kPatienceMs) {
            connected = port.Connect();
        }
        EXPECT_EQ(connected, 1);
        // The module's answer reaches the tool before the port lets the line go.
        const uint32_t answered = platform::TickCount();
        while (!heardAnswer.load() && connected == 1 && platform::TickCount() - answered < kPatienceMs) {
            platform::SleepMs(10);
        }
        stop = true;
        tool.join();
    }
    EXPECT_TRUE(heardAnnouncement.load());
    EXPECT_TRUE(heardAnswer.load());
    EXPECT_FALSE(CRs232Port::IsLineOpen());
    EXPECT_FALSE(std::filesystem::exists(link)) << "the virtual line's link outlived the line";
}

}  // namespace
}  // namespace link_test
