#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/ProgramDirectory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/AldlPort.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/Rs232Callback.h"
#include "tarvik/link/Rs232Port.h"
#include "tarvik/link/tests/ScriptedSerialDevice.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDirectory.h"

namespace link_test {

using test_support::RecordingLog;
using test_support::TempDirectory;
using test_support::WriteText;

// The plain serial port as a protocol link would set it up, with the base completeness test (which
// never completes) or another one.
class TestRs232Port : public tarvik::CRs232Port {
public:
    explicit TestRs232Port(const tarvik::LineOptions& options, int interfaceEcho = 0,
                           const platform::CRuntimeClass* test = RUNTIME_CLASS(tarvik::CRs232Callback)) {
        Initialise("TarvikLinkTestMutex", test);
        m_echoKind = interfaceEcho != 0 ? tarvik::EchoKind::BusInterface : tarvik::EchoKind::Plain;
        SetLineOptions(options);
    }
};

// A protocol port given the line options, as the protocol factory gives them.
template <typename Port>
class OnLine : public Port {
public:
    explicit OnLine(const tarvik::LineOptions& options) { this->SetLineOptions(options); }
};

// Every test runs on a scripted line, with the settings file in a fresh directory and the log recorded.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_settingsPath = m_directory.File("Tarvik.INI");
        m_options.settingsPath = m_settingsPath;
        tarvik::SetLogSink(&m_log, platform::TickCount());
        m_shareCountBefore = tarvik::CRs232Port::ShareCount();
    }
    void TearDown() override {
        EXPECT_EQ(tarvik::CRs232Port::ShareCount(), m_shareCountBefore)
            << "a port kept its share of the line";
        EXPECT_FALSE(tarvik::CRs232Port::IsLineOpen()) << "the line stayed open after the last port";
        tarvik::SetLogSink(nullptr, 0);
        // The scripted lines stand for serial devices, whose locks are system-wide: the last port
        // to close one takes its name off the system, so nothing of the test stays behind.
    }

    // The options every port of the test opens its line with: the scripted line, and what the test
    // set in m_options.
    tarvik::LineOptions Options() {
        tarvik::LineOptions options = m_options;
        options.opener = m_opener.Opener();
        return options;
    }
    std::shared_ptr<ScriptedLine> Line() { return m_opener.Line(); }
    std::vector<std::string> LogLines() { return m_log.Lines(); }

    TempDirectory m_directory;
    std::string m_settingsPath;
    RecordingLog m_log;
    ScriptedOpener m_opener;
    tarvik::LineOptions m_options;
    int m_shareCountBefore = 0;
};

inline uint32_t ElapsedSince(uint32_t start) {
    return platform::TickCount() - start;
}

// Frames as the tests write them.
inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame with its 8-bit sum appended (KW2000), or the two's complement of the sum of its bytes
// from `from` on (ALDL, Class 2).
inline Bytes WithSum(Bytes frame) {
    frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin(), frame.end(), 0u)));
    return frame;
}

inline Bytes WithNegatedSum(Bytes frame, size_t from = 0) {
    frame.push_back(
        static_cast<uint8_t>(-std::accumulate(frame.begin() + static_cast<long>(from), frame.end(), 0u)));
    return frame;
}

}  // namespace link_test
