/*
 * Drives serial lines through the SerialDevice interface over pseudo-terminals, so no hardware is
 * needed. For a virtual line the test opens "pty:" plus a link path as the emulator does, and Tool
 * plays the program at the other end by opening that link. A second fixture makes the terminal
 * pair itself and opens the far side by its path as a real device. Bytes cross the line
 * asynchronously, so the tests first wait for an expected count or for input and then read, which
 * keeps the order of bytes under test fixed.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/PseudoTerminalLine.h"
#include "platform/TermiosLine.h"
#include "platform/tests/Patience.h"
#include "tests/support/TempDirectory.h"

namespace {

using platform::Echo;
using platform::LineSettings;
using platform::OpenSerialDevice;
using platform::SerialDevice;
using test_support::TempDirectory;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The tool's side of a line: a descriptor of the far side, opened through the link as a tool does.
class Tool {
public:
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test process.
    // O_NONBLOCK makes a write to a full line come back short or fail instead of hanging the test.
    // A failed open leaves -1, which IsOpen reports.
    explicit Tool(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Tool() { Close(); }
    // The descriptor has one owner; a copy would close it a second time.
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) {
            close(m_fd);
            // The -1 lets a test close early and the destructor run later without closing a number
            // that may belong to another file by then.
            m_fd = -1;
        }
    }
    bool Write(const std::string& text) const {
        // A partial write counts as failure and is not continued.
        return write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Reads until count bytes came or waitMs passed without a byte.
    std::string Read(size_t count, int waitMs = kPatienceMs) const {
        std::string got;
        while (got.size() < count) {
            // The time-out starts anew for each poll, so it limits the silence between bytes and
            // not the whole read. A short result means silence, an error or the end of the line;
            // callers see it by comparing the text.
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, waitMs) <= 0) {
                break;
            }
            char buffer[256];
            // Asks for no more than is still missing, so later bytes stay on the line for the next
            // Read. With count 300 and a first read of 256, the second asks for 44.
            const ssize_t n = read(m_fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int m_fd;
};

// Waits (on the device) until at least count bytes are waiting; the count seen.
int WaitForCount(SerialDevice& device, int count) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    int waiting = device.BytesWaiting();
    // A negative count means a failed device and ends the wait at once. When time runs out the
    // smaller count is returned, so a failing assertion shows how many bytes came.
    while (waiting >= 0 && waiting < count && Clock::now() < deadline) {
        device.WaitForInput(50);
        // WaitForInput returns at once while bytes are waiting, so without this pause the loop
        // would spin until the rest arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        waiting = device.BytesWaiting();
    }
    return waiting;
}

// Takes what is there now, in pieces of up to 64 bytes, and does not wait for more. An empty queue
// (0) and a failed device (-1) end it alike, so a failure shows up only as missing text.
std::string ReadAll(SerialDevice& device) {
    std::string got;
    uint8_t buffer[64];
    int n;
    while ((n = device.Read(buffer, sizeof buffer)) > 0) {
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return got;
}

bool WriteText(SerialDevice& device, const std::string& text) {
    const Bytes bytes = ToBytes(text);
    return device.Write(bytes.data(), static_cast<int>(bytes.size()), 1000);
}

// Gives each test a temporary directory and a link path inside it, so that no two tests meet on
// one line.
class VirtualLineTest : public ::testing::Test {
protected:
    std::unique_ptr<SerialDevice> OpenLine(Echo echo) {
        std::string error;
        auto device = OpenSerialDevice("pty:" + m_link, echo, &error);
        // These checks do not end the test, so callers still assert on the pointer before they use
        // it. A successful open must also leave the error text empty.
        EXPECT_NE(device, nullptr) << error;
        EXPECT_TRUE(error.empty()) << error;
        return device;
    }

    // Must stay in front of m_link: members are initialized in the order of declaration, and
    // m_link takes its path from here.
    TempDirectory m_dir;
    const std::string m_link = m_dir.File("line");
};

TEST_F(VirtualLineTest, LinkLeadsToTheFarSideAndGoesWithTheLine) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(std::filesystem::is_symlink(m_link));
    const std::string target = std::filesystem::read_symlink(m_link).string();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << target;
    Tool tool(m_link);
    ASSERT_TRUE(tool.IsOpen());
    EXPECT_TRUE(isatty(tool.Fd()));
    device.reset();
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // dangling leftover as gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_link)));
}

TEST_F(VirtualLineTest, OldLinkIsReplacedButAFileOrFolderIsNot) {
    // A link that leads nowhere, like the one a killed run leaves, may be replaced.
    ASSERT_EQ(symlink("/nonexistent/old", m_link.c_str()), 0);
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::filesystem::read_symlink(m_link).string().rfind("/dev/pts/", 0), 0u);
    device.reset();

    // The path now holds a user's file. The open must fail and leave the content as it was; the
    // same goes for the folder below.
    test_support::WriteText(m_link, "user data");
    std::string error;
    EXPECT_EQ(OpenSerialDevice("pty:" + m_link, Echo::None, &error), nullptr);
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_EQ(test_support::ReadText(m_link), "user data");

    const std::string folder = m_dir.File("folder");
    std::filesystem::create_directory(folder);
    error.clear();
    EXPECT_EQ(OpenSerialDevice("pty:" + folder, Echo::None, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    error.clear();
    // A missing parent folder and an empty path must also end in a null device with an error text.
    EXPECT_EQ(OpenSerialDevice("pty:" + m_dir.File("no/such/folder/line"), Echo::None, &error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(OpenSerialDevice("pty:", Echo::None, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The second open points the link at its own far side. Closing the first line must then leave the
// link alone, or tools could no longer find the second.
TEST_F(VirtualLineTest, LinkRepointedByAnotherLineIsLeftAlone) {
    auto first = OpenLine(Echo::None);
    auto second = OpenLine(Echo::None);
    ASSERT_TRUE(first && second);
    const auto secondTarget = std::filesystem::read_symlink(m_link);
    first.reset();
    ASSERT_TRUE(std::filesystem::is_symlink(m_link));
    EXPECT_EQ(std::filesystem::read_symlink(m_link), secondTarget);
}

// One emulator a line: another process that serves the link is refused and its link left alone;
// once that process is killed, its stale link and lock are taken over. Claims of one process share
// the line, and the lock goes with the last of them.
TEST_F(VirtualLineTest, AnotherProcessIsRefusedTheLineUntilItIsKilled) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();  // before this process claims anything: the child inherits no lock
    ASSERT_GE(other, 0);
    // The child makes no gtest checks, since their results would stay in its own copy of the test
    // state. It reports one byte through the pipe: 1 if it got the line, 0 if not.
    if (other == 0) {
        close(ready[0]);
        std::string error;
        auto line = OpenSerialDevice("pty:" + m_link, Echo::None, &error);
        const char result = line ? 1 : 0;
        [[maybe_unused]] const ssize_t ignored = write(ready[1], &result, 1);
        // pause returns once a signal handler has run. The loop keeps the child from running on
        // into the parent's part of the test.
        for (;;) {
            pause();  // until killed, as a run ends that nobody stops
        }
    }
    // With this copy of the write end closed, a child that dies before it reports gives end of
    // file; otherwise the read below would never return.
    close(ready[1]);
    char result = 0;
    const bool reported = read(ready[0], &result, 1) == 1;
    close(ready[0]);
    const auto killOther = [other] {
        // SIGKILL cannot be caught, so the child cleans up nothing and its link and lock stay.
        // waitpid then makes sure that it is gone before the takeover is tried.
        kill(other, SIGKILL);
        return waitpid(other, nullptr, 0) == other;
    };
    if (!reported || result != 1) {
        // The child must be killed before the test gives up, or it would wait in pause for good.
        killOther();
        FAIL() << "the other process could not open the line";
    }
    const auto othersTarget = std::filesystem::read_symlink(m_link);

    std::string error;
    // Opening a line and merely claiming it are refused with the same text, and neither attempt
    // may move the link.
    EXPECT_EQ(OpenSerialDevice("pty:" + m_link, Echo::None, &error), nullptr);
    EXPECT_EQ(error, "another emulator serves the line " + m_link);
    error.clear();
    EXPECT_EQ(platform::ClaimVirtualLine(m_link, &error), nullptr);
    EXPECT_EQ(error, "another emulator serves the line " + m_link);
    EXPECT_EQ(std::filesystem::read_symlink(m_link), othersTarget);

    ASSERT_TRUE(killOther());
    ASSERT_TRUE(std::filesystem::is_symlink(m_link)) << "a killed run leaves its link";
    ASSERT_TRUE(std::filesystem::exists(m_link + ".lock")) << "and its lock, no longer held";
    // The claim alone takes over the leftovers. The open that follows must succeed beside it,
    // because both belong to this process.
    auto claim = platform::ClaimVirtualLine(m_link, &error);
    ASSERT_NE(claim, nullptr) << error;
    auto line = OpenLine(Echo::None);
    ASSERT_NE(line, nullptr);
    // The link leads to this line now (the number of the killed one's far side may come again).
    Tool tool(m_link);
    ASSERT_TRUE(tool.IsOpen());
    ASSERT_TRUE(tool.Write("x"));
    EXPECT_EQ(WaitForCount(*line, 1), 1);
    EXPECT_EQ(ReadAll(*line), "x");
    tool.Close();

    // The claim outlives the line here, so the lock has to stay. Once the claim goes too, neither
    // lock nor link may be left.
    line.reset();
    EXPECT_TRUE(std::filesystem::exists(m_link + ".lock")) << "still claimed";
    claim.reset();
    EXPECT_FALSE(std::filesystem::exists(m_link + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_link)));
}

TEST_F(VirtualLineTest, AnyBaudIsSetAndReadBack) {
    auto device = OpenLine(Echo::Self);
    ASSERT_NE(device, nullptr);
    // Rates such as 8192, 10400 and 250000 have no B constant in termios, so a table of standard
    // speeds could not set them. Reading back shows that the exact rate was taken and not a near
    // one.
    for (const uint32_t baud : {8192u, 10400u, 4800u, 115200u, 250000u}) {
        LineSettings settings;
        settings.baud = baud;
        ASSERT_TRUE(device->Configure(settings)) << baud;
        EXPECT_EQ(device->ReadBackBaud(), baud);
    }
    // Bad settings are refused without harm to the line: Configure gives false, but Failed stays
    // false. The byte size goes back to 8 before the second try, so that the zero baud is the only
    // thing wrong there.
    LineSettings bad;
    bad.byteSize = 9;
    EXPECT_FALSE(device->Configure(bad));
    bad.byteSize = 8;
    bad.baud = 0;
    EXPECT_FALSE(device->Configure(bad));
    EXPECT_FALSE(device->Failed());
}

// Callers that set DTR or RTS need no special case for a virtual line: both levels are accepted.
TEST_F(VirtualLineTest, ModemLinesAreNoOpsThatSucceed) {
    auto device = OpenLine(Echo::Self);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->SetDtr(true));
    EXPECT_TRUE(device->SetDtr(false));
    EXPECT_TRUE(device->SetRts(true));
    EXPECT_TRUE(device->SetRts(false));
}

TEST_F(VirtualLineTest, SelfEchoPutsOurBytesInFrontOfOurInputInLineOrder) {
    auto device = OpenLine(Echo::Self);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    ASSERT_TRUE(tool.IsOpen());

    uint8_t buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0);  // nothing waits: no waiting either

    ASSERT_TRUE(WriteText(*device, "A"));
    EXPECT_EQ(tool.Read(1), "A");
    ASSERT_TRUE(tool.Write("B"));
    // B must be in the queue before CD is written; otherwise the order under test would depend on
    // timing.
    ASSERT_EQ(WaitForCount(*device, 2), 2);
    ASSERT_TRUE(WriteText(*device, "CD"));
    // The echo of A, the tool's B and the echo of CD make 1 + 1 + 2 = 4 bytes.
    EXPECT_EQ(device->BytesWaiting(), 4);
    EXPECT_EQ(ReadAll(*device), "ABCD");
    EXPECT_EQ(tool.Read(2), "CD");
    // That nothing comes can only be shown by waiting, so such checks use a short 100 ms instead
    // of the full patience.
    EXPECT_EQ(tool.Read(1, 100), "");  // the tool does not hear its own byte in this mode
}

TEST_F(VirtualLineTest, NoEchoAddsNothing) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    ASSERT_TRUE(WriteText(*device, "\x10\x20\x30"));
    EXPECT_EQ(tool.Read(3), "\x10\x20\x30");
    ASSERT_TRUE(tool.Write("Z"));
    // Z was sent after our three bytes, so an echo of them would be counted here as well.
    ASSERT_EQ(WaitForCount(*device, 1), 1);
    EXPECT_EQ(ReadAll(*device), "Z");  // only the tool's byte: none of ours came back
    EXPECT_EQ(tool.Read(1, 100), "");
}

TEST_F(VirtualLineTest, BothEchoesTheToolsBytesAtOnceWithoutUsCalling) {
    auto device = OpenLine(Echo::Both);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    // A tool that sends a byte and waits for its echo before the next, while the emulator is busy
    // elsewhere and reads nothing.
    for (const char c : std::string("K\x81\x00\xFF", 4)) {
        ASSERT_TRUE(tool.Write(std::string(1, c)));
        EXPECT_EQ(tool.Read(1), std::string(1, c));
    }
    ASSERT_EQ(WaitForCount(*device, 4), 4);
    EXPECT_EQ(ReadAll(*device), std::string("K\x81\x00\xFF", 4));

    // Our own bytes come back to us as with Self, in line order with the tool's.
    ASSERT_TRUE(WriteText(*device, "a"));
    EXPECT_EQ(tool.Read(1), "a");
    ASSERT_TRUE(tool.Write("b"));
    EXPECT_EQ(tool.Read(1), "b");
    // Two bytes wait: the echo of our a and the tool's b. The echo of c joins them during the next
    // write, which gives abc.
    ASSERT_EQ(WaitForCount(*device, 2), 2);
    ASSERT_TRUE(WriteText(*device, "c"));
    EXPECT_EQ(ReadAll(*device), "abc");
    EXPECT_EQ(tool.Read(1), "c");
    EXPECT_EQ(tool.Read(1, 100), "");
}

TEST_F(VirtualLineTest, LargeTransfersKeepEveryByteInOrder) {
    auto device = OpenLine(Echo::Both);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    std::string block;
    for (int i = 0; i < 3000; ++i) {
        // The value is cut to a byte, so i = 37 gives 259 and is stored as 3. Neighbours differ by
        // 7, which makes a lost or swapped byte show up in the comparison.
        block += static_cast<char>(i * 7);
    }
    // The whole block has to go in with one write, as Tool does not continue a partial one.
    ASSERT_TRUE(tool.Write(block));
    EXPECT_EQ(tool.Read(block.size()), block);
    ASSERT_EQ(WaitForCount(*device, static_cast<int>(block.size())), static_cast<int>(block.size()));
    EXPECT_EQ(ReadAll(*device), block);
}

// A tool that sends faster than the line is read waits, as it would for a serial driver whose queue
// is full: the line keeps no more than its queue's worth, and every byte still comes, in order.
TEST_F(VirtualLineTest, TheLineKeepsAQueuesWorthAndTheToolWaitsForTheRest) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    std::string sent;
    for (int i = 0; i < 200000; ++i) {
        // i * 13 alone repeats every 256 bytes, and the loss of a whole 256-byte block would go
        // mostly unseen. i / 256 shifts each block by one: byte 0 is 0, byte 256 is 1.
        sent += static_cast<char>(i * 13 + i / 256);
    }
    size_t written = 0;
    std::string received;
    // Bounds the whole transfer: if bytes get lost, the loop ends here and the comparison at the
    // end fails instead of the test hanging.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs * 4);
    int mostWaiting = 0;
    while (received.size() < sent.size() && Clock::now() < deadline) {
        if (written < sent.size()) {
            const ssize_t n =
                write(tool.Fd(), sent.data() + written, std::min<size_t>(65536, sent.size() - written));
            // The descriptor does not block, so a full line gives -1. Nothing is added then, and
            // the same bytes are offered again in the next round.
            written += n > 0 ? static_cast<size_t>(n) : 0;
        }
        // Full reads of 1024 bytes bring the total to 1024, 2048, 3072, with remainders 1, 2 and 0
        // by 3, so the reader then sleeps in two rounds out of three while the tool still has
        // bytes to send.
        if (written < sent.size() && received.size() % 3 != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the reader falls behind
        }
        // Sampled before the read below takes bytes out of the queue.
        mostWaiting = std::max(mostWaiting, device->BytesWaiting());
        device->WaitForInput(10);
        uint8_t buffer[1024];
        const int n = device->Read(buffer, sizeof buffer);
        // A failed read gives -1, which max turns into an append of nothing.
        received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::max(n, 0)));
    }
    EXPECT_LE(mostWaiting, static_cast<int>(platform::kInputQueueSize));
    // Without this lower limit, a count stuck at 0 would pass the check above.
    EXPECT_GT(mostWaiting, 0);
    // Compared inside EXPECT_TRUE, so a failure prints the two sizes and not 200000 bytes of
    // binary text.
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes, in order or not";
}

TEST_F(VirtualLineTest, PurgeDropsBothDirections) {
    auto device = OpenLine(Echo::Self);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    ASSERT_TRUE(tool.Write("12345"));
    ASSERT_EQ(WaitForCount(*device, 5), 5);
    ASSERT_TRUE(WriteText(*device, "unread"));  // the tool does not read it
    // The tool's 5 bytes and the echo of the 6 in "unread" make 11.
    EXPECT_EQ(device->BytesWaiting(), 11);

    ASSERT_TRUE(device->Purge());
    EXPECT_EQ(device->BytesWaiting(), 0);
    uint8_t buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(device->WaitForInput(50));
    // The bytes already on their way to the tool must be gone as well, not just our own input.
    EXPECT_EQ(tool.Read(1, 100), "");

    // The line works on after a purge.
    ASSERT_TRUE(tool.Write("x"));
    ASSERT_EQ(WaitForCount(*device, 1), 1);
    EXPECT_EQ(ReadAll(*device), "x");
}

TEST_F(VirtualLineTest, WaitForInputTimesOutWithoutBytesAndReturnsEarlyWithThem) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);

    auto start = Clock::now();
    EXPECT_FALSE(device->WaitForInput(150));
    // One millisecond of slack covers rounding in the wait.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(149));

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tool.Write("!");
    });
    start = Clock::now();
    // Up to the join below there are only EXPECT checks. An ASSERT that failed would leave the
    // function with the thread still joinable, and its destructor would end the whole process.
    EXPECT_TRUE(device->WaitForInput(60000));
    // Well before its time-out: it woke for the byte.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(30000));
    writer.join();
    EXPECT_EQ(device->BytesWaiting(), 1);
    EXPECT_TRUE(device->WaitForInput(0));  // bytes waiting: true at once
    EXPECT_EQ(ReadAll(*device), "!");
    EXPECT_FALSE(device->WaitForInput(0));
}

TEST_F(VirtualLineTest, ToolClosingAndReopeningItsPortKeepsTheLine) {
    auto device = OpenLine(Echo::Self);
    ASSERT_NE(device, nullptr);
    // On Linux, reading the master side fails with EIO while nobody has the far side open, so a
    // tool that closes its port can look like a dead line. Three rounds show that the line
    // outlives this.
    for (int round = 0; round < 3; ++round) {
        Tool tool(m_link);
        ASSERT_TRUE(tool.IsOpen());
        ASSERT_TRUE(tool.Write("r"));
        ASSERT_EQ(WaitForCount(*device, 1), 1) << round;
        EXPECT_EQ(ReadAll(*device), "r");
        ASSERT_TRUE(WriteText(*device, "s"));
        EXPECT_EQ(tool.Read(1), "s");
        // Takes out the echo of s, so that the count of 1 in the next round can only be the tool's
        // byte.
        EXPECT_EQ(ReadAll(*device), "s");
    }
    EXPECT_FALSE(device->WaitForInput(50));
    EXPECT_FALSE(device->Failed());
}

TEST_F(VirtualLineTest, ToolHangingUpTheLineDoesNotKillIt) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    {
        Tool tool(m_link);
        // The hang-up hits every descriptor open on the far side, not just the tool's. It needs a
        // privilege, so without it the test is skipped and not failed.
        if (ioctl(tool.Fd(), TIOCVHANGUP) != 0) {
            GTEST_SKIP() << "hanging up a terminal needs CAP_SYS_ADMIN";
        }
    }
    // The pump reopens the far side; a tool that comes later finds the line working.
    for (int attempt = 0; attempt < 100 && !device->Failed(); ++attempt) {
        // Each attempt opens the link afresh, because a descriptor that was hung up stays dead,
        // and writes h again, because bytes sent during the recovery may be lost. With 200 ms a
        // try, 100 tries wait about 20 seconds at most.
        Tool tool(m_link);
        ASSERT_TRUE(tool.IsOpen());
        ASSERT_TRUE(WriteText(*device, "h"));
        if (tool.Read(1, 200) == "h") {
            SUCCEED();
            EXPECT_FALSE(device->Failed());
            return;
        }
    }
    FAIL() << "the line did not come back after a hang-up";
}

TEST_F(VirtualLineTest, WriteToAToolThatNeverReadsTimesOutWithoutFailing) {
    auto device = OpenLine(Echo::None);
    ASSERT_NE(device, nullptr);
    Tool tool(m_link);
    // 1 << 20 is 1048576 bytes, far more than the line takes in while nobody reads. The write must
    // give up with false, yet a slow tool is no fault of the line, so Failed stays false.
    const Bytes block(1 << 20, 0x55);
    EXPECT_FALSE(device->Write(block.data(), static_cast<int>(block.size()), 200));
    EXPECT_FALSE(device->Failed());
    // Drops the part of the block that was taken before the time ran out.
    ASSERT_TRUE(device->Purge());
    tool.Write("ok");
    ASSERT_EQ(WaitForCount(*device, 2), 2);
    EXPECT_EQ(ReadAll(*device), "ok");
}

TEST_F(VirtualLineTest, FarSideOpenedSharedKeepsWhatWaitedAndLeavesTheLineOpenToOthers) {
    struct Case {
        platform::TermiosAccess access;
        const char* name;
        const char* kept;  // what the tool reads of the bytes the emulator wrote before it came
        int exclusive;     // the far side's exclusive flag while the tool has it open
    };
    // The emulator writes "C1\r" before the tool comes. With exclusive access the tool finds
    // nothing and the flag reads 1; with shared access it reads "C1\r" and the flag reads 0.
    const Case cases[] = {
        {platform::TermiosAccess::Exclusive, "exclusive", "", 1},
        {platform::TermiosAccess::Shared, "shared", "C1\r", 0},
    };
    for (const Case& c : cases) {
        auto line = OpenLine(Echo::None);
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(WriteText(*line, "C1\r"));

        std::string error;
        auto tool = platform::OpenTermiosLine(m_link, &error, c.access);
        ASSERT_NE(tool, nullptr) << c.name << ": " << error;
        // A second descriptor to look at the flag. If it opens, TIOCGEXCL tells the state; if it
        // is refused, the refusal itself proves exclusive access.
        Tool view(m_link);
        if (view.IsOpen()) {
            // Starts at -1, a value the flag cannot have, so an ioctl that stored nothing would be
            // noticed.
            int exclusive = -1;
            ASSERT_EQ(ioctl(view.Fd(), TIOCGEXCL, &exclusive), 0) << c.name;
            EXPECT_EQ(exclusive, c.exclusive) << c.name;
        } else {
            // Without CAP_SYS_ADMIN an exclusive terminal refuses a second open.
            EXPECT_EQ(errno, EBUSY) << c.name;
            EXPECT_EQ(c.exclusive, 1) << c.name;
        }

        if (*c.kept != '\0') {
            EXPECT_TRUE(tool->WaitForInput(kPatienceMs)) << c.name;
        } else {
            EXPECT_FALSE(tool->WaitForInput(100)) << c.name;
        }
        EXPECT_EQ(ReadAll(*tool), c.kept) << c.name;
        // The line works both ways, and the emulator hears the tool's bytes without an echo.
        ASSERT_TRUE(WriteText(*tool, "M3\r")) << c.name;
        ASSERT_EQ(WaitForCount(*line, 3), 3) << c.name;
        EXPECT_EQ(ReadAll(*line), "M3\r") << c.name;
        EXPECT_EQ(tool->BytesWaiting(), 0) << c.name;
    }
}

// A pseudo-terminal pair made by the test: the far side is opened as a real device, and closing the
// master is what pulling out an adapter looks like to it (the device is hung up).
class RealDeviceTest : public ::testing::Test {
protected:
    // Tests also call this themselves to get a new pair. The old master has to be closed first,
    // because its number is simply overwritten here.
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        // The far side cannot be opened until it is unlocked, so this comes before its path is
        // handed out.
        ASSERT_EQ(unlockpt(m_master), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(m_master, name, sizeof name), 0);
        m_path = name;
    }
    void TearDown() override { CloseMaster(); }
    // A test may call this halfway and TearDown calls it again; the -1 makes the second call do
    // nothing.
    void CloseMaster() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

    int m_master = -1;
    std::string m_path;
};

TEST_F(RealDeviceTest, ConfiguresRateAndFramingAsTheDriverShowsThem) {
    std::string error;
    auto device = OpenSerialDevice(m_path, Echo::Self, &error);
    ASSERT_NE(device, nullptr) << error;
    Tool view(m_path);  // a second descriptor of the same terminal, to look at its state

    struct Case {
        platform::Parity parity;
        platform::StopBits stopBits;
        uint8_t byteSize;
        tcflag_t expected;
    };
    // CMSPAR makes the parity bit constant: mark when PARODD is set with it, space when it is not.
    // termios has no flag for one and a half stop bits, so that case expects CSTOPB, the same as
    // two.
    const Case cases[] = {
        {platform::Parity::None, platform::StopBits::One, 8, CS8},
        {platform::Parity::Even, platform::StopBits::One, 7, CS7 | PARENB},
        {platform::Parity::Odd, platform::StopBits::Two, 8, CS8 | PARENB | PARODD | CSTOPB},
        {platform::Parity::Mark, platform::StopBits::One, 8, CS8 | PARENB | PARODD | CMSPAR},
        {platform::Parity::Space, platform::StopBits::OneAndHalf, 5, CS5 | PARENB | CMSPAR | CSTOPB},
    };
    // The pseudo-terminal driver always keeps 8 data bits and clears PARENB (it has no framing on the
    // wire); every other framing bit shows what was set.
    const tcflag_t framing = PARODD | CMSPAR | CSTOPB;
    for (const Case& c : cases) {
        LineSettings settings;
        settings.baud = 8192;
        settings.parity = c.parity;
        settings.stopBits = c.stopBits;
        settings.byteSize = c.byteSize;
        ASSERT_TRUE(device->Configure(settings));
        EXPECT_EQ(device->ReadBackBaud(), 8192u);
        termios state{};
        ASSERT_EQ(tcgetattr(view.Fd(), &state), 0);
        // Both sides are masked alike: for odd parity with two stop bits, CS8 | PARENB | PARODD |
        // CSTOPB is compared as PARODD | CSTOPB.
        EXPECT_EQ(state.c_cflag & framing, c.expected & framing) << static_cast<int>(c.parity);
        // The terminal must pass bytes through raw. Line editing, echo, signal characters, flow
        // control or output processing would swallow or change binary data; ICRNL, for one, turns
        // 0x0D into 0x0A.
        EXPECT_EQ(state.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(state.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(state.c_oflag & OPOST, 0u);
        // CREAD turns the receiver on, and CLOCAL makes the driver ignore the carrier line, so a
        // cable without one still works.
        EXPECT_EQ(state.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    }
    // A pseudo-terminal has no modem lines (ENOTTY): the calls succeed and do nothing.
    EXPECT_TRUE(device->SetDtr(true));
    EXPECT_TRUE(device->SetRts(false));
}

TEST_F(RealDeviceTest, ReadsWritesAndWaitsWithoutBlocking) {
    std::string error;
    auto device = OpenSerialDevice(m_path, Echo::Self, &error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_TRUE(device->Configure(LineSettings{}));

    uint8_t buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(device->BytesWaiting(), 0);
    EXPECT_FALSE(device->WaitForInput(100));

    ASSERT_EQ(write(m_master, "ping", 4), 4);
    EXPECT_TRUE(device->WaitForInput(kPatienceMs));
    ASSERT_EQ(WaitForCount(*device, 4), 4);
    EXPECT_EQ(ReadAll(*device), "ping");

    ASSERT_TRUE(WriteText(*device, "pong"));  // a real device echoes in hardware, not here
    EXPECT_EQ(device->BytesWaiting(), 0);
    char got[4];
    pollfd fd{m_master, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, kPatienceMs), 1);
    ASSERT_EQ(read(m_master, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "pong");

    ASSERT_EQ(write(m_master, "junk", 4), 4);
    // The bytes must have arrived before the purge; any that came later would rightly still be
    // there.
    ASSERT_EQ(WaitForCount(*device, 4), 4);
    ASSERT_TRUE(device->Purge());
    EXPECT_EQ(device->BytesWaiting(), 0);
}

TEST_F(RealDeviceTest, VanishedDeviceFailsEveryCallAndCanBeOpenedAgainLater) {
    std::string error;
    auto device = OpenSerialDevice(m_path, Echo::Self, &error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_TRUE(device->Configure(LineSettings{}));
    EXPECT_FALSE(device->Failed());

    CloseMaster();  // the adapter is pulled out
    // False stands for a time-out as well as for a lost device; Failed tells the two apart.
    EXPECT_FALSE(device->WaitForInput(kPatienceMs));
    EXPECT_TRUE(device->Failed());
    uint8_t buffer[4];
    // From here on each call reports the loss in its own way: -1 for a count, false for an action,
    // 0 for the rate.
    EXPECT_EQ(device->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(device->BytesWaiting(), -1);
    EXPECT_FALSE(device->Write(buffer, 1, 100));
    EXPECT_FALSE(device->Configure(LineSettings{}));
    EXPECT_FALSE(device->Purge());
    EXPECT_FALSE(device->SetDtr(true));
    EXPECT_EQ(device->ReadBackBaud(), 0u);
    EXPECT_TRUE(device->Failed());
    device.reset();

    // Plugged in again (here: a new pair): the device opens and works.
    SetUp();
    device = OpenSerialDevice(m_path, Echo::Self, &error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_EQ(write(m_master, "back", 4), 4);
    ASSERT_EQ(WaitForCount(*device, 4), 4);
    EXPECT_EQ(ReadAll(*device), "back");
}

TEST_F(RealDeviceTest, EachCallNoticesAVanishedDevice) {
    using Call = bool (*)(SerialDevice&);
    // Each entry turns one call's own sign of failure into true, so that the loop can treat them
    // alike.
    const std::pair<const char*, Call> calls[] = {
        {"BytesWaiting", [](SerialDevice& d) { return d.BytesWaiting() < 0; }},
        {"Read",
         [](SerialDevice& d) {
             uint8_t b[4];
             return d.Read(b, 4) < 0;
         }},
        {"Write",
         [](SerialDevice& d) {
             const uint8_t b[1] = {1};
             return !d.Write(b, 1, 1000);
         }},
        {"WaitForInput", [](SerialDevice& d) { return !d.WaitForInput(kPatienceMs); }},
    };
    for (const auto& [name, call] : calls) {
        // Every call gets a new pair and a new device, because Failed stays set once the loss is
        // noticed. That way each call has to be the first to notice it.
        TearDown();
        SetUp();
        std::string error;
        auto device = OpenSerialDevice(m_path, Echo::Self, &error);
        ASSERT_NE(device, nullptr) << error;
        CloseMaster();
        EXPECT_TRUE(call(*device)) << name;
        EXPECT_TRUE(device->Failed()) << name;
    }
}

TEST(SerialDeviceOpen, UnopenableDevicesAreReportedNotThrown) {
    TempDirectory dir;
    std::string error;
    EXPECT_EQ(OpenSerialDevice("/dev/no-such-serial-device", Echo::Self, &error), nullptr);
    EXPECT_NE(error.find("/dev/no-such-serial-device"), std::string::npos) << error;

    // An ordinary file can be opened without trouble, so the refusal must come from a check that
    // it is a terminal.
    test_support::WriteText(dir.File("plain"), "x");
    error.clear();
    EXPECT_EQ(OpenSerialDevice(dir.File("plain"), Echo::Self, &error), nullptr);
    EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;

    error.clear();
    EXPECT_EQ(OpenSerialDevice("", Echo::Self, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // The error pointer may be null; the null device is then the only sign of failure.
    EXPECT_EQ(OpenSerialDevice("/dev/no-such-serial-device", Echo::Self, nullptr), nullptr);
}

}  // namespace
