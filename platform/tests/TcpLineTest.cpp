#include "platform/TcpLine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/Patience.h"

namespace {

using platform::Echo;
using platform::SerialDevice;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The notices of the lines opened with its handler, kept for the test to wait on.
class Notices {
public:
    platform::LineNoticeHandler Handler() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_texts.push_back(text);
            m_changed.notify_all();
        };
    }

    // Waits for the n-th notice (from 0) and returns it; empty at the time-out.
    std::string Wait(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return m_texts.size() > n; });
        return m_texts.size() > n ? m_texts[n] : std::string();
    }
    // Waits until count notices hold the text.
    bool WaitFor(const std::string& text, size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
            return static_cast<size_t>(std::count_if(
                       m_texts.begin(), m_texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; })) >= count;
        });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// A tool's end of the connection.
class Client {
public:
    // Port 0 makes the socket only; ConnectTo connects it later.
    explicit Client(uint16_t port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (port != 0) {
            ConnectTo(port);
        }
    }
    bool ConnectTo(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        return m_connected;
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    void Close() {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // Ends what the tool sends; it still hears what comes back.
    void FinishSending() { shutdown(m_fd, SHUT_WR); }
    bool Write(const Bytes& bytes) {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Up to count bytes within the patience; fewer when the connection closed.
    Bytes Read(size_t count, bool* closed = nullptr) {
        Bytes bytes;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (bytes.size() < count && Clock::now() < deadline) {
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) {
                continue;
            }
            uint8_t buffer[256];
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0) {
                if (closed != nullptr) {
                    *closed = true;
                }
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// Reads what the device has within the patience, count bytes at most.
Bytes ReadDevice(SerialDevice& device, size_t count) {
    Bytes bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (bytes.size() < count && Clock::now() < deadline) {
        device.WaitForInput(50);
        uint8_t buffer[256];
        const int n = device.Read(buffer, static_cast<int>(std::min(sizeof buffer, count - bytes.size())));
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    return bytes;
}

uint16_t PortOf(const SerialDevice& device) {
    const std::string address = device.ToolAddress();
    return static_cast<uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
}

TEST(TcpLine, ParsesHostAndPort) {
    const struct {
        const char* line;
        const char* host;
        uint16_t port;
    } good[] = {
        {"tcp:5000", "127.0.0.1", 5000},         {"tcp:0", "127.0.0.1", 0},
        {"tcp:0.0.0.0:65535", "0.0.0.0", 65535}, {"tcp:[::1]:80", "::1", 80},
        {"tcp:localhost:7", "localhost", 7},
    };
    for (const auto& c : good) {
        platform::TcpEndpoint endpoint;
        std::string error;
        ASSERT_TRUE(platform::ParseTcpLine(c.line, &endpoint, &error)) << c.line << ": " << error;
        EXPECT_EQ(endpoint.host, c.host) << c.line;
        EXPECT_EQ(endpoint.port, c.port) << c.line;
    }
    for (const char* bad :
         {"tcp:", "tcp:65536", "tcp:-1", "tcp:12ab", "tcp:127.0.0.1:", "tcp::5000", "tcp:::1:5000",
          "tcp:[::1]5000", "tcp:[::1", "tcp:example.org:5000", "tcp:300.1.1.1:5000", "pty:/x"}) {
        platform::TcpEndpoint endpoint;
        std::string error;
        EXPECT_FALSE(platform::ParseTcpLine(bad, &endpoint, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(TcpLine, APortInUseOrAnAddressOfAnotherMachineIsRefused) {
    std::string error;
    auto device = platform::OpenTcpLine("tcp:0", Echo::Self, &error);
    ASSERT_NE(device, nullptr) << error;
    const std::string line = "tcp:" + std::to_string(PortOf(*device));
    EXPECT_EQ(platform::ClaimTcpLine(line, &error), nullptr);
    EXPECT_EQ(error, "port " + line.substr(4) + " on 127.0.0.1 is in use");
    EXPECT_EQ(platform::OpenSerialDevice(line, Echo::Self, &error), nullptr);
    EXPECT_EQ(error, "port " + line.substr(4) + " on 127.0.0.1 is in use");
    // 192.0.2.1 is set aside for documentation: no machine has it.
    EXPECT_EQ(platform::ClaimTcpLine("tcp:192.0.2.1:0", &error), nullptr);
    EXPECT_EQ(error, "192.0.2.1 is not an address of this machine");
}

// The line carries bytes both ways with the echo of a virtual line, takes one tool at a time, turns
// a second away at once, and waits for the next when the tool goes away.
TEST(TcpLine, OneToolAtATimeAndTheNextAfterItLeaves) {
    Notices notices;
    std::string error;
    auto device = platform::OpenSerialDevice("tcp:0", Echo::Self, &error, notices.Handler());
    ASSERT_NE(device, nullptr) << error;
    EXPECT_TRUE(device->Configure({}));
    EXPECT_TRUE(device->SetDtr(true));
    const std::string at = device->ToolAddress();

    // No tool: the bytes go nowhere, and the line returns them.
    ASSERT_TRUE(device->Write(Bytes{1, 2}.data(), 2, 100));
    EXPECT_EQ(ReadDevice(*device, 2), (Bytes{1, 2}));

    auto first = std::make_unique<Client>(PortOf(*device));
    ASSERT_TRUE(first->Connected());
    EXPECT_EQ(notices.Wait(0).rfind("TCP line " + at + ": tool at 127.0.0.1:", 0), 0u) << notices.Wait(0);
    EXPECT_NE(notices.Wait(0).find(" connected"), std::string::npos);
    ASSERT_TRUE(first->Write({0xF4, 0x56}));
    EXPECT_EQ(ReadDevice(*device, 2), (Bytes{0xF4, 0x56}));
    ASSERT_TRUE(device->Write(Bytes{7, 8, 9}.data(), 3, 1000));
    EXPECT_EQ(first->Read(3), (Bytes{7, 8, 9}));
    EXPECT_EQ(ReadDevice(*device, 3), (Bytes{7, 8, 9})) << "the emulator hears its own bytes";

    Client second(PortOf(*device));
    bool closed = false;
    EXPECT_TRUE(second.Read(1, &closed).empty());
    EXPECT_TRUE(closed) << "the second tool is closed at once";
    EXPECT_NE(notices.Wait(1).find(" refused, 127.0.0.1:"), std::string::npos) << notices.Wait(1);
    ASSERT_TRUE(first->Write({0x42}));
    EXPECT_EQ(ReadDevice(*device, 1), (Bytes{0x42})) << "the first tool keeps the line";

    first.reset();
    EXPECT_NE(notices.Wait(2).find(" went away"), std::string::npos) << notices.Wait(2);
    Client again(PortOf(*device));
    ASSERT_TRUE(again.Connected());
    EXPECT_NE(notices.Wait(3).find(" connected"), std::string::npos);
    ASSERT_TRUE(again.Write({0x55}));
    EXPECT_EQ(ReadDevice(*device, 1), (Bytes{0x55}));
    EXPECT_FALSE(device->Failed());
}

TEST(TcpLine, WithEchoBothTheToolHearsItsOwnBytes) {
    std::string error;
    auto device = platform::OpenTcpLine("tcp:0", Echo::Both, &error);
    ASSERT_NE(device, nullptr) << error;
    Client tool(PortOf(*device));
    ASSERT_TRUE(tool.Connected());
    ASSERT_TRUE(tool.Write({0x81}));
    EXPECT_EQ(tool.Read(1), (Bytes{0x81}));
    EXPECT_EQ(ReadDevice(*device, 1), (Bytes{0x81}));
}

// A claim listens before the line opens: a tool that connects meanwhile is taken when it does.
TEST(TcpLine, AClaimedLineTakesTheClaimsListener) {
    Notices notices;
    std::string error;
    auto probe = platform::OpenTcpLine("tcp:0", Echo::None, &error);
    ASSERT_NE(probe, nullptr) << error;
    const std::string line = "tcp:" + std::to_string(PortOf(*probe));
    probe.reset();
    auto claim = platform::ClaimTcpLine(line, &error);
    ASSERT_NE(claim, nullptr) << error;
    Client early(static_cast<uint16_t>(std::stoul(line.substr(4))));
    ASSERT_TRUE(early.Connected());
    auto device = platform::OpenTcpLine(line, Echo::None, &error, notices.Handler());
    ASSERT_NE(device, nullptr) << error;
    EXPECT_NE(notices.Wait(0).find(" connected"), std::string::npos);
    ASSERT_TRUE(device->Write(Bytes{5}.data(), 1, 1000));
    EXPECT_EQ(early.Read(1), (Bytes{5}));
}

// A tool that closes only its sending half (as "printf ... | socat" does) has finished sending: what
// it sent is read, and the answers still reach it. It then gives the line up to the next tool.
TEST(TcpLine, AToolThatHasFinishedSendingStillHearsTheAnswers) {
    Notices notices;
    std::string error;
    auto device = platform::OpenTcpLine("tcp:0", Echo::None, &error, notices.Handler());
    ASSERT_NE(device, nullptr) << error;
    Client tool(PortOf(*device));
    ASSERT_TRUE(tool.Connected());
    ASSERT_TRUE(tool.Write({0x81, 0x11, 0xF1, 0x81, 0x04}));
    tool.FinishSending();
    EXPECT_EQ(ReadDevice(*device, 5), (Bytes{0x81, 0x11, 0xF1, 0x81, 0x04}));
    ASSERT_TRUE(device->Write(Bytes{0x83, 0xF1}.data(), 2, 1000));
    EXPECT_EQ(tool.Read(2), (Bytes{0x83, 0xF1}));
    EXPECT_EQ(notices.Count(), 1u) << "nothing but the tool's connection: " << notices.Wait(1);

    Client next(PortOf(*device));
    ASSERT_TRUE(next.Connected());
    EXPECT_NE(notices.Wait(1).find(" went away"), std::string::npos) << notices.Wait(1);
    EXPECT_NE(notices.Wait(2).find(" connected"), std::string::npos) << notices.Wait(2);
    ASSERT_TRUE(next.Write({0x42}));
    EXPECT_EQ(ReadDevice(*device, 1), (Bytes{0x42}));
}

// The processor time of this process so far.
std::chrono::microseconds ProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_nsec / 1000);
}

// With no descriptor left, a waiting tool cannot be taken: the line says so once and rests between
// tries instead of spinning, and takes the tool once descriptors are free again.
TEST(TcpLine, WithoutDescriptorsTheLineRestsAndSaysSoOnce) {
    Notices notices;
    std::string error;
    auto device = platform::OpenTcpLine("tcp:0", Echo::None, &error, notices.Handler());
    ASSERT_NE(device, nullptr) << error;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    auto tool = std::make_unique<Client>(0);  // a socket made while descriptors are left
    // A low limit, every descriptor below it taken.
    {
        rlimit low = limit;
        low.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    std::vector<int> taken;
    for (int fd = dup(0); fd >= 0; fd = dup(0)) {
        taken.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
    const auto spentBefore = ProcessorTime();
    const auto before = Clock::now();
    const bool connected = tool->ConnectTo(PortOf(*device));
    const std::string said = notices.Wait(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto spent = ProcessorTime() - spentBefore;
    const auto elapsed = Clock::now() - before;
    const size_t count = notices.Count();
    for (int fd : taken) {
        close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(connected);
    EXPECT_NE(said.find("cannot take a tool now (Too many open files)"), std::string::npos) << said;
    EXPECT_EQ(count, 1u) << "said once";
    // A spinning accept loop burns all of the time; one that rests, next to none.
    EXPECT_LT(spent * 4, elapsed) << "processor time " << spent.count() << " us";
    EXPECT_NE(notices.Wait(1).find(" connected"), std::string::npos) << notices.Wait(1);
    ASSERT_TRUE(tool->Write({0x55}));
    EXPECT_EQ(ReadDevice(*device, 1), (Bytes{0x55}));
}

// The line keeps no more of a fast tool's bytes than its queue holds; the tool waits for the rest,
// which all comes in order. A tool that leaves takes what it sent and was not read with it, and the
// line counts it gone.
TEST(TcpLine, TheQueueIsBoundedAndALeavingToolTakesItsBytesWithIt) {
    Notices notices;
    std::string error;
    auto device = platform::OpenTcpLine("tcp:0", Echo::None, &error, notices.Handler());
    ASSERT_NE(device, nullptr) << error;
    {
        Client flood(PortOf(*device));
        ASSERT_TRUE(flood.Connected());
        Bytes sent(200000);
        for (size_t i = 0; i < sent.size(); ++i) {
            sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
        }
        ASSERT_TRUE(flood.Write(sent));
        const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (device->BytesWaiting() < static_cast<int>(platform::kInputQueueSize) &&
               Clock::now() < deadline) {
            device->WaitForInput(50);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(device->BytesWaiting(), static_cast<int>(platform::kInputQueueSize));
        EXPECT_TRUE(ReadDevice(*device, sent.size()) == sent) << "every byte, in order";
    }
    EXPECT_TRUE(notices.WaitFor(" went away", 1));
    EXPECT_EQ(device->ToolsGone(), 1u);

    auto leaving = std::make_unique<Client>(PortOf(*device));
    ASSERT_TRUE(leaving->Connected());
    ASSERT_TRUE(notices.WaitFor(" connected", 2));
    ASSERT_TRUE(leaving->Write({0xF4, 0x59, 0x11}));  // the start of a frame
    while (device->BytesWaiting() < 3) {
        device->WaitForInput(50);
    }
    leaving.reset();
    Client next(PortOf(*device));
    ASSERT_TRUE(next.Connected());
    EXPECT_TRUE(notices.WaitFor(" went away", 2));
    EXPECT_TRUE(notices.WaitFor(" connected", 3));
    EXPECT_EQ(device->ToolsGone(), 2u);
    ASSERT_TRUE(next.Write({0x42}));
    EXPECT_EQ(ReadDevice(*device, 2), (Bytes{0x42})) << "nothing of the last tool's bytes";
}

}  // namespace
