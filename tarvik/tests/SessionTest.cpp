/*
 * Drives CSession through whole runs, from Start through serving requests to Stop and Wait, and
 * checks what it leaves in the log, the observer, the settings file and the emulated memory. The
 * fixture gives the session a factory that hands it a scripted port and a responder, and keeps a
 * raw pointer to that port so that a test can feed it frames while the session runs. The session
 * works on a thread of its own, so the tests poll counters or the log until a state is reached,
 * and call Stop and then Wait before they compare final results. The log sink is installed for the
 * process, so all sessions of a test may write to the same one. The last tests need no running
 * session: they check how a setup is made from window settings and what the real protocol factory
 * builds.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProfileFile.h"
#include "platform/SerialDevice.h"
#include "platform/TcpClientLine.h"
#include "tarvik/IoLog.h"
#include "tarvik/NumberText.h"
#include "tarvik/Session.h"
#include "tarvik/link/Rs232Port.h"
#include "tarvik/responders/Aldl.h"
#include "tarvik/responders/Class2.h"
#include "tarvik/responders/tests/Class2FakePort.h"
#include "tarvik/responders/tests/FakePort.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDirectory.h"

namespace {

using tarvik::CSession;
using tarvik::SessionSetup;
using tarvik_test::AldlFrame;
using tarvik_test::Bytes;
using tarvik_test::FakePort;

using RecordingSink = test_support::RecordingLog;

// The mutex lets the callback and the test run on different threads. Changes returns a copy, so
// the caller holds no reference into a vector that may still grow.
class RecordingObserver : public tarvik::SessionObserver {
public:
    void OnRunningChanged(bool running) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_changes.push_back(running);
    }
    std::vector<bool> Changes() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_changes;
    }

private:
    std::mutex m_mutex;
    std::vector<bool> m_changes;
};

// Generous: the sanitizer build on a busy machine is slow; nothing here asserts speed.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit is. The steady clock keeps a change of the system time from shortening or stretching
    // the wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The offset counts from the start of the RAM image and is not a bus address: with RAM at 0x2000,
// offset 0 is address 0x2000. The byte starts as 0xEE, which no test here expects, so a failed
// read cannot pass for a stored value.
uint8_t RamByte(const CSession& session, size_t offset) {
    uint8_t byte = 0xEE;
    EXPECT_TRUE(session.Memory().ReadRam(offset, 1, &byte));
    return byte;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_directory.Path().empty());
        // MakeSession hands this path to the session, so a test that wants another settings file
        // must change it before that call.
        m_settingsPath = m_directory.File("Tarvik.INI");
        tarvik::SetLogSink(&m_sink, 0);
    }
    void TearDown() override {
        // The order matters. The session goes first, because its thread may log until it has
        // ended; only then is the sink detached, before the member it points to is destroyed. The
        // count of live ports can be expected to be zero only after the session is gone.
        m_session.reset();
        tarvik::SetLogSink(nullptr, 0);
        EXPECT_EQ(FakePort::Alive().load(), 0) << "a port outlived its session";
    }

    // Each row: section, key and the value the settings file must hold.
    void ExpectStored(const std::vector<std::array<const char*, 3>>& rows) const {
        const platform::ProfileFile settings(m_settingsPath);
        for (const auto& [section, key, value] : rows) {
            EXPECT_EQ(settings.GetString(section, key, ""), value) << "[" << section << "] " << key;
        }
    }

    // A session whose ALDL port is a fake that the test scripts; m_port points at it while it lives.
    // The responder is ALDL's unless the test brings its own.
    using ResponderMaker = std::function<std::unique_ptr<tarvik::CTransaction>()>;
    // The factory outlives this call, so it takes connectResult and responder by value. It runs
    // inside Start, which means m_port and m_lineOptions are set only after a Start. With
    // connectResult 1 the port connects; with 0 the session keeps waiting for a tool. The
    // reference returned is valid until m_session is reset or replaced.
    CSession& MakeSession(int connectResult = 1, ResponderMaker responder = nullptr) {
        m_session = std::make_unique<CSession>(
            m_settingsPath, [this, connectResult, responder](tarvik::Protocol protocol,
                                                             const tarvik::LineOptions& lineOptions) {
                tarvik::ProtocolObjects objects;
                // Empty objects make Start return false. AStartWritesTheSettingsFileOnce relies on
                // this when it asks for Kw2000.
                if (protocol != tarvik::kProtocolAldl) {
                    return objects;
                }
                // Kept as a copy, so a test can look at the options after the session has ended
                // and its port is gone.
                m_lineOptions = lineOptions;
                auto port = std::make_unique<FakePort>();
                port->m_connectResult = connectResult;
                // The raw pointer has to be taken before the move, which leaves port null and
                // passes ownership on to objects.
                m_port = port.get();
                objects.port = std::move(port);
                objects.responder = responder ? responder() : std::make_unique<tarvik::CAldlTransaction>();
                return objects;
            });
        // Set before the first Start, so that the change to running is recorded too.
        m_session->SetObserver(&m_observer);
        return *m_session;
    }

    // Compares whole lines and counts from the last Clear of the sink. More matches than asked for
    // are fine: times = 2 is how a test waits for the second connection, with the first one's line
    // still in the log.
    bool LogHas(const std::string& text, size_t times = 1) {
        return WaitFor([&] {
            size_t n = 0;
            for (const std::string& line : m_sink.Lines()) {
                n += line == text ? 1 : 0;
            }
            return n >= times;
        });
    }

    test_support::TempDirectory m_directory;
    std::string m_settingsPath;
    RecordingSink m_sink;
    RecordingObserver m_observer;
    std::unique_ptr<CSession> m_session;
    // Not owned, and dangling once the session has released its port, which has happened by the
    // time Wait returns. Each Start that reaches the factory points it at a new port.
    FakePort* m_port = nullptr;
    tarvik::LineOptions m_lineOptions;  // what the factory was given
};

// A responder inside a long exchange (as the flash kernel or an upload): it stays in ServiceRequest
// until the stop is requested, or a minute at most.
class LongExchangeResponder : public tarvik::CTransaction {
public:
    // The counter belongs to the caller and has to outlive the responder's use of it.
    explicit LongExchangeResponder(std::atomic<int>* entered) : m_entered(entered) {}
    bool ServiceRequest(tarvik::CPort*, tarvik::EmulatedMemory*) override {
        ++*m_entered;
        // The limit keeps a stop that never arrives from hanging the test program. It lies well
        // above the 20 seconds the tests allow, so an ignored stop shows as a failed time check.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!StopRequested() && std::chrono::steady_clock::now() < limit) {
            WaitUnlessStopped(20);
        }
        return true;
    }

private:
    std::atomic<int>* m_entered;
};

TEST_F(SessionTest, StopEndsALongExchangeAtItsNextWait) {
    std::atomic<int> entered{0};
    CSession& session =
        MakeSession(1, [&entered] { return std::make_unique<LongExchangeResponder>(&entered); });
    ASSERT_TRUE(session.Start(SessionSetup{}));
    // Stop has to arrive while the exchange is under way. Without this wait it could come before
    // the first request, and the test would pass without having interrupted anything.
    ASSERT_TRUE(WaitFor([&] { return entered.load() == 1; }));
    const auto stopped = std::chrono::steady_clock::now();
    session.Stop();
    session.Wait();
    // Far below the minute the exchange would otherwise last.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    // Still 1: the session did not begin another request after the stop.
    EXPECT_EQ(entered.load(), 1);
    EXPECT_TRUE(LogHas(CSession::kDisconnected));
}

TEST_F(SessionTest, DestroyingASessionInsideALongExchangeEndsIt) {
    std::atomic<int> entered{0};
    CSession& session =
        MakeSession(1, [&entered] { return std::make_unique<LongExchangeResponder>(&entered); });
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(WaitFor([&] { return entered.load() == 1; }));
    const auto stopped = std::chrono::steady_clock::now();
    // Neither Stop nor Wait is called here, so the destructor has to request the stop and wait for
    // the thread by itself. It must be done before entered, a local of this test, goes out of
    // scope.
    m_session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
}

// A responder whose request wait the test holds open: it records the thread it runs on and stays
// in ServiceRequest until released (or a minute at most), as a receive that holds the port would.
class HeldRequestResponder : public tarvik::CTransaction {
public:
    // Shared between the test and the session thread, and owned by the test. The two flags about
    // the message start with the opposite of what the test expects, so a message that never
    // arrived cannot look like one delivered correctly.
    struct Probe {
        std::atomic<int> entered{0};
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::thread::id thread;
        std::mutex mutex;  // guards the test messages and what they saw
        std::vector<std::vector<uint8_t>> messages;
        bool messageSawPort = false;
        bool messageSawInside = true;
    };
    explicit HeldRequestResponder(Probe* probe) : m_probe(probe) {}
    bool ServiceRequest(tarvik::CPort*, tarvik::EmulatedMemory*) override {
        m_probe->thread = std::this_thread::get_id();
        // Set before entered is counted up, so a test that sees entered reach 1 knows that the
        // request is already marked as being inside.
        m_probe->inside = true;
        ++m_probe->entered;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Once release is true it stays true, so later calls return at once and the session goes
        // quickly from request to request. That is what lets entered climb to 2 and beyond.
        while (!m_probe->release.load() && !StopRequested() && std::chrono::steady_clock::now() < limit) {
            WaitUnlessStopped(5);
        }
        m_probe->inside = false;
        return true;
    }
    // Notes the circumstances of the call as well as the bytes: whether a port came with it, and
    // whether a request was in progress at that moment.
    void SendTestMessage(const std::vector<uint8_t>& message, tarvik::CPort* port) override {
        std::lock_guard<std::mutex> guard(m_probe->mutex);
        m_probe->messages.push_back(message);
        m_probe->messageSawPort = port != nullptr;
        m_probe->messageSawInside = m_probe->inside.load();
    }

private:
    Probe* m_probe;
};

TEST_F(SessionTest, APostedCommandRunsAtOnceWhileNoSessionRuns) {
    CSession& session = MakeSession(0);
    std::thread::id ranOn;
    // No wait follows the call, so the command must have run on the calling thread before Post
    // returned. A default thread id equals that of no running thread, so a command that did not
    // run fails the comparison.
    session.Post([&ranOn] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    ASSERT_TRUE(session.Start(SessionSetup{}));
    session.Stop();
    session.Wait();
    // Clears the id left by the first command. Otherwise the second check would pass even if the
    // later Post did nothing.
    ranOn = {};
    session.Post([&ranOn] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "after the session has ended";
}

TEST_F(SessionTest, APostedCommandWaitsForTheRequestAndRunsOnTheSessionThread) {
    HeldRequestResponder::Probe probe;
    CSession& session = MakeSession(1, [&] { return std::make_unique<HeldRequestResponder>(&probe); });
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(WaitFor([&] { return probe.entered.load() == 1; }));

    // The session is inside a request: Post returns without waiting for it.
    std::atomic<bool> ran{false};
    // Starts as true, the opposite of the result expected, so only a command that really ran can
    // clear it.
    std::atomic<bool> ranInside{true};
    std::thread::id ranOn;
    session.Post([&] {
        ranOn = std::this_thread::get_id();
        ranInside = probe.inside.load();
        // Stored last on purpose: ranOn is a plain variable, and the test reads it only after it
        // has seen ran become true.
        ran = true;
    });
    session.SendTestMessage({0x54, 0x31});
    // The request is still held, because release has not been set, so a command that has run by
    // now must have run during the request.
    EXPECT_FALSE(ran.load()) << "carried out inside the request";
    probe.release = true;

    ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, probe.thread);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(ranInside.load());
    // The test message went the same way: with the port, between two requests.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(probe.mutex);
        return !probe.messages.empty();
    }));
    {
        // The block ends the lock before Stop and Wait. SendTestMessage takes the same mutex on
        // the session thread, so holding it through Wait could leave each side waiting for the
        // other.
        std::lock_guard<std::mutex> guard(probe.mutex);
        EXPECT_EQ(probe.messages, (std::vector<std::vector<uint8_t>>{{0x54, 0x31}}));
        EXPECT_TRUE(probe.messageSawPort);
        EXPECT_FALSE(probe.messageSawInside);
    }
    session.Stop();
    session.Wait();
}

TEST_F(SessionTest, ATestMessageWhileNoSessionRunsIsDropped) {
    HeldRequestResponder::Probe probe;
    CSession& session = MakeSession(1, [&] { return std::make_unique<HeldRequestResponder>(&probe); });
    session.SendTestMessage({0x54, 0x31});
    // Set before Start, so that requests return at once instead of holding the session.
    probe.release = true;
    ASSERT_TRUE(session.Start(SessionSetup{}));
    // A second entry means that the session has passed between two requests at least once, and
    // that is where a kept message would have been delivered.
    ASSERT_TRUE(WaitFor([&] { return probe.entered.load() >= 2; }));
    session.Stop();
    session.Wait();
    std::lock_guard<std::mutex> guard(probe.mutex);
    EXPECT_TRUE(probe.messages.empty()) << "kept for the next session";
}

// A Class 2 session that is connected and serving: the test message goes out through the port under
// its lock between two requests while the tool keeps being served; a busy port is said and skipped.
TEST_F(SessionTest, ATestMessageReachesALiveClassTwoSessionsPort) {
    // Reports a connection at the first attempt, so the session goes straight on to serving.
    struct ConnectedPort : tarvik_test::Class2FakePort {
        int Connect() override { return 1; }
    };
    ConnectedPort* port = nullptr;
    // MakeSession builds only the ALDL pair, so this test brings its own factory. It ignores the
    // protocol it is given, and a default setup therefore gets the Class 2 port and responder too.
    m_session =
        std::make_unique<CSession>(m_settingsPath, [&port](tarvik::Protocol, const tarvik::LineOptions&) {
            tarvik::ProtocolObjects objects;
            auto made = std::make_unique<ConnectedPort>();
            port = made.get();
            objects.port = std::move(made);
            objects.responder = std::make_unique<tarvik::CClass2Transaction>();
            return objects;
        });
    ASSERT_TRUE(m_session->Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    port->Script(tarvik_test::Class2Frame({0x27, 0x01}));
    // The reply shows that the session is serving before the test message is sent. Replies are
    // counted in Sent and the test message in Raw, so the two cannot be mixed up.
    ASSERT_TRUE(WaitFor([&] { return port->Sent().size() == 1; }));

    const Bytes message{'T', '1', '2', '\r'};
    m_session->SendTestMessage(message);
    ASSERT_TRUE(WaitFor([&] { return port->Raw().size() == 1; }));
    EXPECT_EQ(port->Raw().front(), message);
    EXPECT_EQ(port->m_unlockedUses.load(), 0) << "written without the port's lock";

    // The flag stays set until the log line has been seen. Clearing it earlier could let the
    // message through and leave nothing to wait for.
    port->m_busy = true;
    m_session->SendTestMessage(message);
    ASSERT_TRUE(LogHas("Class II test message not sent: the port is busy"));
    port->m_busy = false;
    port->Script(tarvik_test::Class2Frame({0x27, 0x01}));
    ASSERT_TRUE(WaitFor([&] { return port->Sent().size() == 2; })) << "the session went on serving";
    // Checked after the second reply, so a message put off until the port was free again would
    // have had its chance to show up as a second entry.
    EXPECT_EQ(port->Raw().size(), 1u);
    m_session->Stop();
    m_session->Wait();
}

TEST_F(SessionTest, TheLineOptionsOfTheSetupReachTheFactory) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
    // The fake port is built without the options and opens no line, so nothing needs to exist at
    // this path.
    setup.line.lineOverride = "pty:/tmp/session_line";
    setup.line.echo = platform::Echo::Both;
    ASSERT_TRUE(session.Start(setup));
    session.Stop();
    session.Wait();
    EXPECT_EQ(m_lineOptions.lineOverride, "pty:/tmp/session_line");
    EXPECT_EQ(m_lineOptions.echo, platform::Echo::Both);
    // The line settings are those of the protocol in use, whatever the file's [Protocol] says.
    EXPECT_EQ(m_lineOptions.settingsSection, "Aldl");
    EXPECT_EQ(m_lineOptions.settingsPath, m_settingsPath) << "the port reads the session's settings file";
}

// The notices a line tells the handler it was opened with.
class NoticeRecorder {
public:
    // The handler holds a pointer to this recorder, so the recorder has to outlive every line
    // opened with it.
    platform::LineNoticeHandler Handler() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_texts.push_back(text);
        };
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

size_t CountStartingWith(const std::vector<std::string>& texts, const std::string& start) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the rest of the text.
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(),
                                             [&](const std::string& t) { return t.rfind(start, 0) == 0; }));
}

// Two emulators in one process, each on a TCP line of its own: the first session's line tells its
// log, the second's the handler its driver gave it, and neither hears what happens on the other's
// line, also when the second started after the first.
TEST_F(SessionTest, TwoSessionsInOneProcessEachHearOnlyTheirOwnLine) {
    // Declared before the line and the sessions, and so destroyed after them: the handler given to
    // the second line points into this object.
    NoticeRecorder secondNotices;
    std::unique_ptr<platform::SerialDevice> secondLine;
    // Made without a factory of the test's own, so this session opens its line itself from the
    // override in its setup.
    CSession first(m_directory.File("first.INI"));
    // The second stands in for another emulator whose port opens its line as the port does: with
    // the notice handler of its line options.
    CSession second(
        m_directory.File("second.INI"), [&secondLine](tarvik::Protocol, const tarvik::LineOptions& options) {
            tarvik::ProtocolObjects objects;
            std::string error;
            // Port 0 lets the system pick a free TCP port, so the two lines cannot collide and the
            // real address has to be asked for afterwards. The test owns this line, not the
            // FakePort, which is why it can still be queried after Start.
            secondLine = platform::OpenSerialDevice("tcp:0", options.echo, &error, options.lineNotices);
            EXPECT_NE(secondLine, nullptr) << error;
            objects.port = std::make_unique<FakePort>();
            objects.responder = std::make_unique<tarvik::CAldlTransaction>();
            return objects;
        });

    SessionSetup firstSetup;
    firstSetup.line.lineOverride = "tcp:0";
    ASSERT_TRUE(first.Start(firstSetup));
    const std::string opened = " (tools connect to ";
    std::string firstAddress;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& line : m_sink.Lines()) {
            if (const size_t at = line.find(opened); at != std::string::npos) {
                firstAddress = line.substr(at + opened.size(), line.size() - at - opened.size() - 1);
                return true;
            }
        }
        return false;
    })) << "the first session opens its line";

    SessionSetup secondSetup;
    secondSetup.line.lineNotices = secondNotices.Handler();
    ASSERT_TRUE(second.Start(secondSetup));
    // Checked without waiting: the factory runs inside Start, so the line exists when Start
    // returns.
    ASSERT_NE(secondLine, nullptr);
    const std::string secondAddress = secondLine->ToolAddress();

    std::string error;
    const auto firstTool = platform::ConnectTcpLine("tcp:" + firstAddress, 5000, &error);
    ASSERT_NE(firstTool, nullptr) << error;
    const auto secondTool = platform::ConnectTcpLine("tcp:" + secondAddress, 5000, &error);
    ASSERT_NE(secondTool, nullptr) << error;

    // The prefix stops before the tool's own port number, which the system chooses and the test
    // cannot know.
    const std::string firstSays = "TCP line " + firstAddress + ": tool at 127.0.0.1:";
    const std::string secondSays = "TCP line " + secondAddress + ": tool at 127.0.0.1:";
    EXPECT_TRUE(WaitFor([&] { return CountStartingWith(m_sink.Lines(), firstSays) == 1; }))
        << "the first session's log tells of its tool";
    EXPECT_TRUE(WaitFor([&] { return CountStartingWith(secondNotices.Texts(), secondSays) == 1; }))
        << "the second session's handler tells of its tool";
    first.Stop();
    second.Stop();
    first.Wait();
    second.Wait();
    EXPECT_EQ(CountStartingWith(m_sink.Lines(), "TCP line " + secondAddress), 0u)
        << "the second line's notices stay out of the first session's log";
    const std::vector<std::string> heard = secondNotices.Texts();
    // Both counts agree only if each TCP notice names the second line: three of its own give 3 and
    // 3, one more from the first line gives 4 and 3. The colon closes the address, so that port
    // 4000 does not also match 40001.
    EXPECT_EQ(CountStartingWith(heard, "TCP line "),
              CountStartingWith(heard, "TCP line " + secondAddress + ":"))
        << "the second session hears its own line only";
    secondLine.reset();
}

// A range whose end is not above its start has no memory; Start says so in one line.
TEST_F(SessionTest, StartSaysOnceWhichRangesGiveNoMemory) {
    struct Row {
        const char* romStart;
        const char* romEnd;
        const char* ramStart;
        const char* ramEnd;
        const char* line;  // empty: none
    };
    // Ends are inclusive, so 0 to 1FFF is 0x2000 bytes, yet an end equal to the start counts as no
    // memory. When both ranges are empty they share one line. 0 to FFFFFFF is 0x10000000 bytes,
    // exactly the 256 MiB limit, and is still made; the 768 MiB named for a save is three times
    // that. 0 to FFFFFFFF is 2^32 bytes, or 4096 MiB, and is refused.
    const Row rows[] = {
        {"0", "1FFF", "2000", "2FFF", ""},
        {"2000", "1FFF", "2000", "2FFF", "ROM 002000-001FFF: no memory, the end is not above the start"},
        {"0", "1FFF", "3000", "3000", "RAM 003000-003000: no memory, the end is not above the start"},
        {"0", "0", "0", "0",
         "ROM 000000-000000 and RAM 000000-000000: no memory, the end is not above the start"},
        // What a large image costs is said before it is made; one beyond the limit is not made.
        {"0", "FFFFFFF", "F0000000", "F0000FFF",
         "ROM 000000-FFFFFFF: 256 MiB of memory; a save writes about 768 MiB"},
        {"0", "1FFF", "0", "FFFFFFFF",
         "RAM 000000-FFFFFFFF: 4096 MiB is more than an image may take (256 MiB): no memory"},
    };
    CSession& session = MakeSession(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.romStart + std::string("-") + row.romEnd);
        // Each row compares the complete log, so the lines of the row before must go first.
        m_sink.Clear();
        SessionSetup setup;
        setup.romStart = row.romStart;
        setup.romEnd = row.romEnd;
        setup.ramStart = row.ramStart;
        setup.ramEnd = row.ramEnd;
        ASSERT_TRUE(session.Start(setup));
        session.Stop();
        session.Wait();
        std::vector<std::string> expected;
        if (*row.line != '\0') {
            expected.push_back(row.line);
        }
        expected.insert(expected.end(), {CSession::kWaitForConnection, CSession::kDisconnected});
        EXPECT_EQ(m_sink.Lines(), expected);
        // 64 bits are needed here: the full range of the last row has 2^32 bytes, which would wrap
        // to 0 in 32 bits. A size above the limit is expected as 0, since Start made no image for
        // it.
        const uint64_t ramSize = tarvik::EmulatedMemory::RangeSize(tarvik::ParseHexField(row.ramStart),
                                                                   tarvik::ParseHexField(row.ramEnd));
        EXPECT_EQ(session.Memory().RamSize(),
                  ramSize <= tarvik::EmulatedMemory::kMaxImageSize ? ramSize : 0u);
    }
}

TEST_F(SessionTest, WithoutToolWaitsUntilStop) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
    // The fields mix forms on purpose: with and without the 0x prefix, and in capital and small
    // letters.
    setup.romStart = "1000";
    setup.romEnd = "0x1FFF";
    setup.ramStart = "0x8000";
    setup.ramEnd = "80ff";
    setup.showMax = "12";
    setup.fileName = "/some/file.par";
    ASSERT_TRUE(session.Start(setup));
    EXPECT_TRUE(session.IsRunning());
    EXPECT_FALSE(session.Start(setup)) << "one session at a time";
    ASSERT_TRUE(WaitFor([&] { return m_port->m_connects.load() >= 2; })) << "Connect is retried";
    session.Stop();
    session.Wait();

    // Connect was tried at least twice, yet the log has a single waiting line: retries are not
    // reported. The second Start, which was refused, left no trace in the log or the observer
    // either.
    EXPECT_EQ(m_sink.Lines(),
              (std::vector<std::string>{CSession::kWaitForConnection, CSession::kDisconnected}));
    EXPECT_EQ(m_observer.Changes(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(session.IsRunning());

    // The memory keeps its ranges and images after Stop.
    EXPECT_EQ(session.Memory().RomStart(), 0x1000u);
    EXPECT_EQ(session.Memory().RomEnd(), 0x1FFFu);
    EXPECT_EQ(session.Memory().RamStart(), 0x8000u);
    EXPECT_EQ(session.Memory().RamEnd(), 0x80FFu);
    // The end address belongs to the range: 0x1FFF - 0x1000 + 1 = 0x1000 bytes of ROM, and 0x80FF
    // - 0x8000 + 1 = 0x100 bytes of RAM.
    EXPECT_EQ(session.Memory().RomSize(), 0x1000u);
    EXPECT_EQ(session.Memory().RamSize(), 0x100u);

    // Addresses are stored in one form, whatever was typed: at least six capital hex digits
    // without a prefix, so "80ff" becomes "0080FF".
    ExpectStored({
        {"Protocol", "Protocol", "Aldl"},
        {"Aldl", "File", "/some/file.par"},
        {"Memory", "RomStart", "001000"},
        {"Memory", "RomEnd", "001FFF"},
        {"Memory", "RamStart", "008000"},
        {"Memory", "RamEnd", "0080FF"},
        {"Memory", "SecurityEnabled", "0"},
        {"Memory", "ShowIoCount", "12"},
    });
}

TEST_F(SessionTest, StoresWhatItIsGivenToStore) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
    setup.romStart = "0";
    setup.romEnd = "3FFF";
    setup.securityEnabled = true;
    setup.fileName = "used.par";
    tarvik::StoredSettings stored;
    stored.protocol = tarvik::kProtocolClass2;
    stored.fileName = "kept.par";
    stored.romStart = 0x123456;
    stored.romEnd = 0xABCDEF;
    stored.ramStart = 0x10;
    stored.ramEnd = 0x20;
    stored.showIoCount = 5;
    // When stored is set, the file gets these values while the session runs on the setup. The file
    // name still goes under the section of the protocol that runs, Aldl, though the protocol
    // stored is Class2. Security is on in the setup but was not set in stored, so the file says 0.
    setup.stored = stored;
    ASSERT_TRUE(session.Start(setup));
    session.Stop();
    session.Wait();
    EXPECT_EQ(session.Memory().RomEnd(), 0x3FFFu) << "the session runs on what it was given";

    ExpectStored({
        {"Protocol", "Protocol", "Class2"},
        {"Aldl", "File", "kept.par"},
        {"Memory", "RomStart", "123456"},
        {"Memory", "RomEnd", "ABCDEF"},
        {"Memory", "RamStart", "000010"},
        {"Memory", "RamEnd", "000020"},
        {"Memory", "SecurityEnabled", "0"},
        {"Memory", "ShowIoCount", "5"},
    });
}

// Counts the replacements of one file in a folder (each atomic write ends in a rename onto it).
class ReplacementCounter {
public:
    ReplacementCounter(const std::string& folder, std::string name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name)) {
        if (m_fd >= 0) {
            // The watch is on the folder because a watch on the file would follow the old inode,
            // which a rename replaces. IN_MOVED_TO reports only names moved into the folder, so
            // writes to a temporary file are not counted.
            inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO);
        }
    }
    ~ReplacementCounter() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Ready() const { return m_fd >= 0; }
    // The renames onto the file so far; the events of a finished call are all queued when it returns.
    int Count() {
        // The events are read in place as inotify_event, so the buffer needs the alignment of that
        // type.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return m_count;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) {
                    ++m_count;
                }
                // Events vary in length: the header is followed by len bytes, the name with its
                // padding of zero bytes. "Tarvik.INI" needs 11 bytes with its terminator, and the
                // padding is included in len, so stepping by the header and len lands on the next
                // event. The comparison above stops at the first zero byte and ignores the
                // padding.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    std::string m_name;
    int m_count = 0;
};

TEST_F(SessionTest, AStartWritesTheSettingsFileOnce) {
    // Created before the session, so that no rename can happen before the watch is in place.
    ReplacementCounter replacements(m_directory.Path(), "Tarvik.INI");
    ASSERT_TRUE(replacements.Ready());
    CSession& session = MakeSession(0);
    SessionSetup setup;
    setup.fileName = "/some/file.par";
    ASSERT_TRUE(session.Start(setup));
    // Read straight after Start, without a wait, so the settings must have been written before
    // Start returned.
    EXPECT_EQ(replacements.Count(), 1);
    session.Stop();
    session.Wait();
    ExpectStored({{"Protocol", "Protocol", "Aldl"},
                  {"Aldl", "File", "/some/file.par"},
                  {"Memory", "RamEnd", "002FFF"}});

    // A protocol without a port stores the protocol alone, in one write as well.
    setup.protocol = tarvik::kProtocolKw2000;
    EXPECT_FALSE(session.Start(setup));
    EXPECT_EQ(replacements.Count(), 2);
    ExpectStored({{"Protocol", "Protocol", "Kw2000"}, {"Kw2000", "File", ""}});
}

TEST_F(SessionTest, ASettingsFileThatCannotBeWrittenIsSaidOnceAndTheSessionRuns) {
    // The folder "missing" is never created, so the write fails with the system's "No such file or
    // directory".
    m_settingsPath = m_directory.File("missing/Tarvik.INI");
    CSession& session = MakeSession(0);
    const std::string notWritten = "Settings file " + m_settingsPath +
                                   " not written: its folder cannot be written (No such file or directory)";
    // The log is not cleared between the runs. The notice must stand before the first waiting line
    // and must not come again in the second run, which uses the same session object.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(session.Start(SessionSetup{}));
        session.Stop();
        session.Wait();
    }
    EXPECT_EQ(m_sink.Lines(),
              (std::vector<std::string>{notWritten, CSession::kWaitForConnection, CSession::kDisconnected,
                                        CSession::kWaitForConnection, CSession::kDisconnected}));
}

TEST_F(SessionTest, ProtocolWithoutPortStartsNothing) {
    CSession& session = MakeSession();
    SessionSetup setup;
    setup.protocol = tarvik::kProtocolNone;
    EXPECT_FALSE(session.Start(setup));
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(m_sink.Lines().empty());
    EXPECT_TRUE(m_observer.Changes().empty());
}

TEST_F(SessionTest, ServesRequestsAndTimesOutWhenSilent) {
    CSession& session = MakeSession();
    // One second is the shortest time accepted, and it keeps the wait for the time-out short.
    ASSERT_TRUE(session.SetKeepAliveSeconds(1));
    SessionSetup setup;
    setup.securityEnabled = true;
    setup.fixedSeed = 0x1234;
    ASSERT_TRUE(session.Start(setup));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    // After one connection the fake refuses further ones, so the time-out is seen once.
    m_port->m_connectResult = 0;

    m_port->Script(AldlFrame({0x0D, 0x01}));
    m_port->Script(AldlFrame({0x0D, 0x02, 0x34, 0x63}));  // the key of seed 0x1234
    m_port->Script(AldlFrame({0x02, 0x00, 0x00}));
    ASSERT_TRUE(WaitFor([&] { return m_port->Sent().size() == 3; }));
    const auto sent = m_port->Sent();
    EXPECT_EQ(sent[0], (Bytes{0x0D, 0x01, 0x12, 0x34}));
    EXPECT_EQ(sent[1], (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_EQ(sent[2].size(), 65u);

    ASSERT_TRUE(LogHas(CSession::kKeepAliveTimedOut));
    ASSERT_TRUE(LogHas(CSession::kWaitForConnection, 2));

    // Connected again: the time-out has locked secure access.
    m_port->ClearSent();
    m_port->m_connectResult = 1;
    ASSERT_TRUE(LogHas(CSession::kConnected, 2));
    // The read is scripted ahead of the seed request. If it were still allowed, its reply would
    // come first; instead the first reply is the seed, so the read got none. The fixed seed makes
    // that reply the same as before.
    m_port->Script(AldlFrame({0x02, 0x00, 0x00}));
    m_port->Script(AldlFrame({0x0D, 0x01}));
    ASSERT_TRUE(WaitFor([&] { return !m_port->Sent().empty(); }));
    EXPECT_EQ(m_port->Sent().front(), (Bytes{0x0D, 0x01, 0x12, 0x34})) << "the read was refused";

    session.Stop();
    session.Wait();
    const auto lines = m_sink.Lines();
    const std::vector<std::string> expected{CSession::kWaitForConnection, CSession::kConnected,
                                            CSession::kKeepAliveTimedOut, CSession::kWaitForConnection,
                                            CSession::kConnected};
    // Another time-out may happen before Stop takes effect and add lines of its own, so only the
    // first five lines and the last one are compared.
    ASSERT_GE(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    EXPECT_EQ(lines.back(), CSession::kDisconnected);

    ExpectStored({
        {"Memory", "SecurityEnabled", "1"},
    });
}

TEST_F(SessionTest, StopWhileConnectedDisconnects) {
    CSession& session = MakeSession();
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    FakePort* port = m_port;
    // A receive shows that the session has gone past connecting and is polling for requests when
    // Stop arrives.
    ASSERT_TRUE(WaitFor([&] { return port->m_receives.load() >= 1; }));
    session.Stop();
    session.Wait();
    EXPECT_EQ(m_sink.Lines().back(), CSession::kDisconnected);
    EXPECT_EQ(m_observer.Changes(), (std::vector<bool>{true, false}));
}

TEST_F(SessionTest, DisconnectIsCalledBeforeThePortGoes) {
    // The port records its Disconnect in a counter that outlives it.
    static std::atomic<int> disconnects{0};
    struct CountingPort : FakePort {
        void Disconnect() override { ++disconnects; }
    };
    // The static keeps its value if the test runs again in the same process, so it is set back
    // here.
    disconnects = 0;
    m_session = std::make_unique<CSession>(m_settingsPath, [](tarvik::Protocol, const tarvik::LineOptions&) {
        tarvik::ProtocolObjects objects;
        objects.port = std::make_unique<CountingPort>();
        objects.responder = std::make_unique<tarvik::CAldlTransaction>();
        return objects;
    });
    ASSERT_TRUE(m_session->Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    m_session->Stop();
    m_session->Wait();
    EXPECT_EQ(disconnects.load(), 1);
}

TEST_F(SessionTest, KeepAliveTimeChangesDuringASession) {
    CSession& session = MakeSession();
    EXPECT_EQ(session.KeepAliveSeconds(), 5);
    ASSERT_TRUE(session.SetKeepAliveSeconds(999));
    // Accepted values run from 1 to 999. A refused one changes nothing, which the 999 read back
    // below confirms.
    EXPECT_FALSE(session.SetKeepAliveSeconds(0));
    EXPECT_FALSE(session.SetKeepAliveSeconds(1000));
    EXPECT_EQ(session.KeepAliveSeconds(), 999);
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    // Refuses further connections, so that the session stays in the waiting state after the
    // time-out.
    m_port->m_connectResult = 0;
    // Silent, but with 999 s to go: no time-out. Then the time shrinks and the next check times out.
    ASSERT_TRUE(WaitFor([&] { return m_port->m_receives.load() >= 2; }));
    // The connection is already silent when the time changes, so the session has to look at the
    // current value at each check and not at one taken when it started.
    EXPECT_TRUE(session.SetKeepAliveSeconds(1));
    ASSERT_TRUE(LogHas(CSession::kKeepAliveTimedOut));
    session.Stop();
}

TEST_F(SessionTest, ShowIoReachesTheRunningPort) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
    setup.showMax = "7";
    // Set while no port exists, so the session has to remember the choice and pass it on when
    // Start makes the port. The second call below reaches the running port directly.
    session.SetShowIo(true);
    ASSERT_TRUE(session.Start(setup));
    EXPECT_EQ(m_port->m_monitor.load(), 1);
    EXPECT_EQ(m_port->m_monitorLimit, 7);
    session.SetShowIo(false);
    EXPECT_EQ(m_port->m_monitor.load(), 0);
    session.Stop();
}

TEST_F(SessionTest, NextStartZeroesTheMemory) {
    CSession& session = MakeSession();
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    // Writes 0x99 to address 0x2000, the first byte of the default RAM range, hence offset 0
    // below. Waiting for the reply makes sure that the write has been handled before Stop.
    m_port->Script(AldlFrame({0x11, 0x20, 0x00, 0x99}));
    ASSERT_TRUE(WaitFor([&] { return m_port->Sent().size() == 1; }));
    session.Stop();
    session.Wait();
    EXPECT_EQ(RamByte(session, 0), 0x99) << "contents survive Stop";
    ASSERT_TRUE(session.Start(SessionSetup{}));
    // Read straight after Start, so the memory has to be zeroed before Start returns.
    EXPECT_EQ(RamByte(session, 0), 0x00);
    session.Stop();
}

TEST_F(SessionTest, DestroyingARunningSessionStopsItsThread) {
    CSession& session = MakeSession();
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    // From here on session refers to a destroyed object. The checks that follow do not wait, so
    // the destructor must not return before the thread has released its port and written its last
    // line.
    m_session.reset();
    EXPECT_EQ(FakePort::Alive().load(), 0);
    EXPECT_EQ(m_sink.Lines().back(), CSession::kDisconnected);
}

// Each cycle makes and releases a thread, a port, a responder and the images; the sanitizer build
// reports anything left behind when the test program ends.
TEST_F(SessionTest, ThousandStartsAndStopsLeaveNothingBehind) {
    CSession& session = MakeSession(0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(session.Start(SessionSetup{})) << "cycle " << i;
        session.Stop();
        session.Wait();
        // Checked in each cycle, with a fatal assertion, so that the first cycle to leave a port
        // behind is the one named.
        ASSERT_EQ(FakePort::Alive().load(), 0) << "cycle " << i;
    }
    const auto changes = m_observer.Changes();
    // Two changes for each cycle, one to running and one back: 1000 cycles give 2000.
    EXPECT_EQ(changes.size(), 2000u);
    size_t disconnected = 0;
    for (const std::string& line : m_sink.Lines()) {
        disconnected += line == CSession::kDisconnected ? 1 : 0;
    }
    EXPECT_EQ(disconnected, 1000u);
}

TEST_F(SessionTest, ThousandConnectedSessions) {
    CSession& session = MakeSession(1);
    for (int i = 0; i < 1000; ++i) {
        // Odd cycles stop straight after Start, perhaps before the first attempt to connect, so
        // the loop covers stops at different points of the start-up.
        ASSERT_TRUE(session.Start(SessionSetup{})) << "cycle " << i;
        if (i % 2 == 0) {
            // Half the cycles stop only once the tool is connected.
            ASSERT_TRUE(WaitFor([&] { return m_port->m_connects.load() >= 1; }));
        }
        session.Stop();
        session.Wait();
        ASSERT_EQ(FakePort::Alive().load(), 0) << "cycle " << i;
    }
}

TEST(SetupFromSettings, TakesTheWindowFields) {
    tarvik::WindowSettings settings;
    settings.protocol = tarvik::kProtocolAldl;
    settings.romStart = "004000";
    settings.ramEnd = "00FFFF";
    settings.securityEnabled = true;
    settings.showIoCount = "40";
    const SessionSetup setup = tarvik::SetupFromSettings(settings, "x.par");
    EXPECT_EQ(setup.protocol, tarvik::kProtocolAldl);
    EXPECT_EQ(setup.romStart, "004000");
    // This field was left alone in the settings, so it shows their default text. The prefix and
    // the eight digits arrive unchanged: the fields are passed on as text and not parsed here.
    EXPECT_EQ(setup.romEnd, "0x00001FFF");
    EXPECT_EQ(setup.ramEnd, "00FFFF");
    EXPECT_TRUE(setup.securityEnabled);
    EXPECT_EQ(setup.showMax, "40");
    EXPECT_EQ(setup.fileName, "x.par");
    EXPECT_FALSE(setup.fixedSeed.has_value());
}

}  // namespace

namespace {

TEST(ProtocolFactory, BuiltProtocolsHaveTheirPortAndResponderAndTheOthersNone) {
    tarvik::LineOptions options;
    options.lineOverride = "pty:/tmp/factory_line";
    options.echo = platform::Echo::Both;
    // The same section is given for all three protocols. Finding it unchanged in each port shows
    // that the factory hands the options on as they are and does not derive the section from the
    // protocol.
    options.settingsSection = "Aldl";
    const struct {
        tarvik::Protocol protocol;
        const char* port;
        const char* responder;
    } built[] = {
        {tarvik::kProtocolAldl, "CAldlPort", "CAldlTransaction"},
        {tarvik::kProtocolKw2000, "CKw2000Port", "CKw2000Transaction"},
        {tarvik::kProtocolClass2, "CClass2Port", "CClass2Transaction"},
    };
    for (const auto& row : built) {
        tarvik::ProtocolObjects objects = tarvik::CreateProtocolObjects(row.protocol, options);
        // Fatal, because the lines below dereference both the port and the responder.
        ASSERT_TRUE(objects) << row.protocol;
        EXPECT_STREQ(objects.port->GetRuntimeClass()->m_className, row.port);
        EXPECT_STREQ(objects.responder->GetRuntimeClass()->m_className, row.responder);
        EXPECT_TRUE(tarvik::IsProtocolBuilt(row.protocol)) << row.protocol;
        // The port opens its line as the options say.
        const auto* port = dynamic_cast<const tarvik::CRs232Port*>(objects.port.get());
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->GetLineOptions().lineOverride, options.lineOverride);
        EXPECT_EQ(port->GetLineOptions().echo, platform::Echo::Both);
        EXPECT_EQ(port->GetLineOptions().settingsSection, "Aldl");
    }

    // IsProtocolBuilt has to agree with the factory in both directions: true for each protocol in
    // the table above, false for one that gets no objects.
    for (tarvik::Protocol protocol : {tarvik::kProtocolNone}) {
        EXPECT_FALSE(tarvik::CreateProtocolObjects(protocol, options)) << protocol;
        EXPECT_FALSE(tarvik::IsProtocolBuilt(protocol)) << protocol;
    }
}

}  // namespace
