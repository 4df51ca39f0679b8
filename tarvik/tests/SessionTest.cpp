#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProfileFile.h"
#include "tarvik/IoLog.h"
#include "tarvik/Session.h"
#include "tarvik/responders/Aldl.h"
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
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_directory.Path().empty());
        m_settingsPath = m_directory.File("Tarvik.INI");
        tarvik::SetLogSink(&m_sink, 0);
    }
    void TearDown() override {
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
    CSession& MakeSession(int connectResult = 1) {
        m_session =
            std::make_unique<CSession>(m_settingsPath, [this, connectResult](tarvik::Protocol protocol) {
                tarvik::ProtocolObjects objects;
                if (protocol != tarvik::kProtocolAldl) {
                    return objects;
                }
                auto port = std::make_unique<FakePort>();
                port->m_connectResult = connectResult;
                m_port = port.get();
                objects.port = std::move(port);
                objects.responder = std::make_unique<tarvik::CAldlTransaction>();
                return objects;
            });
        m_session->SetObserver(&m_observer);
        return *m_session;
    }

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
    FakePort* m_port = nullptr;
};

TEST_F(SessionTest, WithoutToolWaitsUntilStop) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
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

    EXPECT_EQ(m_sink.Lines(),
              (std::vector<std::string>{CSession::kWaitForConnection, CSession::kDisconnected}));
    EXPECT_EQ(m_observer.Changes(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(session.IsRunning());

    // The memory keeps its ranges and images after Stop.
    EXPECT_EQ(session.Memory().RomStart, 0x1000u);
    EXPECT_EQ(session.Memory().RomEnd, 0x1FFFu);
    EXPECT_EQ(session.Memory().RamStart, 0x8000u);
    EXPECT_EQ(session.Memory().RamEnd, 0x80FFu);
    EXPECT_EQ(session.Memory().RomSize(), 0x1000u);
    EXPECT_EQ(session.Memory().RamSize(), 0x100u);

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
    setup.stored = stored;
    ASSERT_TRUE(session.Start(setup));
    session.Stop();
    session.Wait();
    EXPECT_EQ(session.Memory().RomEnd, 0x3FFFu) << "the session runs on what it was given";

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

TEST_F(SessionTest, ProtocolWithoutPortStartsNothing) {
    CSession& session = MakeSession();
    SessionSetup setup;
    setup.protocol = tarvik::kProtocolKw2000;
    EXPECT_FALSE(session.Start(setup));
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(m_sink.Lines().empty());
    EXPECT_TRUE(m_observer.Changes().empty());
}

TEST_F(SessionTest, ServesRequestsAndTimesOutWhenSilent) {
    CSession& session = MakeSession();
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
    disconnects = 0;
    m_session = std::make_unique<CSession>(m_settingsPath, [](tarvik::Protocol) {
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
    EXPECT_FALSE(session.SetKeepAliveSeconds(0));
    EXPECT_FALSE(session.SetKeepAliveSeconds(1000));
    EXPECT_EQ(session.KeepAliveSeconds(), 999);
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    m_port->m_connectResult = 0;
    // Silent, but with 999 s to go: no time-out. Then the time shrinks and the next check times out.
    ASSERT_TRUE(WaitFor([&] { return m_port->m_receives.load() >= 2; }));
    EXPECT_TRUE(session.SetKeepAliveSeconds(1));
    ASSERT_TRUE(LogHas(CSession::kKeepAliveTimedOut));
    session.Stop();
}

TEST_F(SessionTest, ShowIoReachesTheRunningPort) {
    CSession& session = MakeSession(0);
    SessionSetup setup;
    setup.showMax = "7";
    session.SetShowIo(true);
    ASSERT_TRUE(session.Start(setup));
    EXPECT_EQ(m_port->m_monitor.load(), 1);
    EXPECT_EQ(m_port->m_monitorLimit, 7);
    session.SetShowIo(false);
    EXPECT_EQ(m_port->m_monitor.load(), 0);
    EXPECT_FALSE(session.ShowIo());
    session.Stop();
}

TEST_F(SessionTest, NextStartZeroesTheMemory) {
    CSession& session = MakeSession();
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
    m_port->Script(AldlFrame({0x11, 0x20, 0x00, 0x99}));
    ASSERT_TRUE(WaitFor([&] { return m_port->Sent().size() == 1; }));
    session.Stop();
    session.Wait();
    EXPECT_EQ(session.Memory().Ram[0], 0x99) << "contents survive Stop";
    ASSERT_TRUE(session.Start(SessionSetup{}));
    EXPECT_EQ(session.Memory().Ram[0], 0x00);
    session.Stop();
}

TEST_F(SessionTest, DestroyingARunningSessionStopsItsThread) {
    CSession& session = MakeSession();
    ASSERT_TRUE(session.Start(SessionSetup{}));
    ASSERT_TRUE(LogHas(CSession::kConnected));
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
        ASSERT_EQ(FakePort::Alive().load(), 0) << "cycle " << i;
    }
    const auto changes = m_observer.Changes();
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
    EXPECT_EQ(setup.romEnd, "0x00001FFF");
    EXPECT_EQ(setup.ramEnd, "00FFFF");
    EXPECT_TRUE(setup.securityEnabled);
    EXPECT_EQ(setup.showMax, "40");
    EXPECT_EQ(setup.fileName, "x.par");
    EXPECT_FALSE(setup.fixedSeed.has_value());
}

}  // namespace

namespace {

TEST(ProtocolFactory, AldlAndClass2HaveTheirPortAndResponderAndTheOthersAreNotBuilt) {
    tarvik::ProtocolObjects aldl = tarvik::CreateProtocolObjects(tarvik::kProtocolAldl);
    ASSERT_TRUE(aldl);
    EXPECT_STREQ(aldl.port->GetRuntimeClass()->m_className, "CAldlPort");
    EXPECT_STREQ(aldl.responder->GetRuntimeClass()->m_className, "CAldlTransaction");
    EXPECT_TRUE(tarvik::IsProtocolBuilt(tarvik::kProtocolAldl));
    aldl = {};

    tarvik::ProtocolObjects class2 = tarvik::CreateProtocolObjects(tarvik::kProtocolClass2);
    ASSERT_TRUE(class2);
    EXPECT_STREQ(class2.port->GetRuntimeClass()->m_className, "CClass2Port");
    EXPECT_STREQ(class2.responder->GetRuntimeClass()->m_className, "CClass2Transaction");
    EXPECT_TRUE(tarvik::IsProtocolBuilt(tarvik::kProtocolClass2));

    for (tarvik::Protocol protocol : {tarvik::kProtocolKw2000, tarvik::kProtocolNone}) {
        EXPECT_FALSE(tarvik::CreateProtocolObjects(protocol)) << protocol;
        EXPECT_FALSE(tarvik::IsProtocolBuilt(protocol)) << protocol;
    }
}

}  // namespace
