/*
 * Checks how faults given as text are parsed, how a session's answers are counted to decide which
 * faults are due, and what a port then puts on the line. ParseFault() turns a text into a
 * FaultSpec, the specs make a CAnswerFaults, and the port gets that through its options, so it has
 * to be set there before the port is made. The port tests compare the recorded writes and the log
 * with what is expected. Handshakes run through the same ports with faults set and must neither
 * show nor count them. The last test ends a long delay through a stop token.
 */
#include "tarvik/link/AnswerFaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "tarvik/link/AldlPort.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/tests/LinkFixture.h"
#include "tests/support/AldlFrame.h"

namespace link_test {
namespace {

using tarvik::CAldlPort;
using tarvik::CAnswerFaults;
using tarvik::FaultKind;
using tarvik::FaultSpec;
using test_support::AldlFrame;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A text that parses and the fields it must give. An nrc fault has its two numbers in service and
// code and leaves value at 0; the other kinds leave service and code at 0.
struct GoodFault {
    const char* text;
    FaultKind kind;
    uint32_t value;
    uint8_t service;
    uint8_t code;
    uint32_t every;
    // The text without its @ part, with the number as it was written: delay:0x10@3 is named
    // delay:0x10, not delay:16. The log lines use this name.
    const char* name;
};

// Without an @ part, every is 1. Numbers may be decimal or hexadecimal with 0x, and some rows sit
// right on an accepted limit: 65535 for truncate, 1000000 after the @.
TEST(ParseFault, TakesEveryKindWithItsArguments) {
    const GoodFault cases[] = {
        {"delay:200", FaultKind::Delay, 200, 0, 0, 1, "delay:200"},
        {"delay:0x10@3", FaultKind::Delay, 16, 0, 0, 3, "delay:0x10"},
        {"drop", FaultKind::Drop, 0, 0, 0, 1, "drop"},
        {"drop@1000000", FaultKind::Drop, 0, 0, 0, 1000000, "drop"},
        {"checksum@2", FaultKind::Checksum, 0, 0, 0, 2, "checksum"},
        {"truncate:0", FaultKind::Truncate, 0, 0, 0, 1, "truncate:0"},
        {"truncate:65535", FaultKind::Truncate, 65535, 0, 0, 1, "truncate:65535"},
        {"gap:60000@7", FaultKind::Gap, 60000, 0, 0, 7, "gap:60000"},
        {"nrc:0x23:0x22", FaultKind::Nrc, 0, 0x23, 0x22, 1, "nrc:0x23:0x22"},
        {"nrc:49:51@2", FaultKind::Nrc, 0, 49, 51, 2, "nrc:49:51"},
    };
    for (const GoodFault& c : cases) {
        FaultSpec fault;
        std::string error;
        ASSERT_TRUE(tarvik::ParseFault(c.text, &fault, &error)) << c.text << ": " << error;
        EXPECT_EQ(fault.kind, c.kind) << c.text;
        EXPECT_EQ(fault.value, c.value) << c.text;
        EXPECT_EQ(fault.service, c.service) << c.text;
        EXPECT_EQ(fault.code, c.code) << c.text;
        EXPECT_EQ(fault.every, c.every) << c.text;
        EXPECT_EQ(fault.name, c.name) << c.text;
    }
}

// The refused texts lie just past a limit (60001, 65536, 0x100, @0, @1000001), have an argument
// missing, malformed or too many, or name no known kind. Case matters, so DROP is refused.
TEST(ParseFault, RefusesWithTheFaultNamed) {
    const char* cases[] = {
        "",           "slow",     "delay",          "delay:",    "delay:60001", "delay:-1",       "drop:1",
        "checksum:2", "truncate", "truncate:65536", "gap:1:2",   "nrc:0x23",    "nrc:0x100:0x22", "nrc:1:2:3",
        "drop@0",     "drop@",    "drop@1000001",   "delay:5@x", "DROP",
    };
    for (const char* text : cases) {
        FaultSpec fault;
        std::string error;
        EXPECT_FALSE(tarvik::ParseFault(text, &fault, &error)) << text;
        // The message must quote the whole text, so that one bad fault among several can be told;
        // for the empty text that is a pair of quotes.
        EXPECT_NE(error.find(std::string("'") + text + "'"), std::string::npos) << text << ": " << error;
    }
}

// ASSERT macros cannot be used in a function that returns a value, so a text that fails to parse
// marks the test as failed but still adds its FaultSpec to the list.
std::vector<FaultSpec> Faults(const std::vector<std::string>& texts) {
    std::vector<FaultSpec> faults;
    for (const std::string& text : texts) {
        FaultSpec fault;
        std::string error;
        EXPECT_TRUE(tarvik::ParseFault(text, &fault, &error)) << error;
        faults.push_back(fault);
    }
    return faults;
}

// Which faults are due, answer by answer: EVERY counts the session's answers, an nrc fault only the
// answers to its service, and of two faults of a kind the first given applies.
TEST(AnswerFaults, EveryCountsTheAnswersOfTheSession) {
    // drop@3 falls on answers 3 and 6. delay:5@2 takes answers 2, 4 and 6 because it is given
    // before delay:9, which is left with 1, 3 and 5.
    CAnswerFaults faults(Faults({"drop@3", "delay:5@2", "delay:9", "nrc:0x23:0x31@2"}));
    const std::optional<uint8_t> services[] = {0x23, 0x23, 0x10, 0x23, std::nullopt, 0x23};
    std::string seen;
    for (const auto& service : services) {
        const tarvik::AnswerFaultPlan plan = faults.NextAnswer(service);
        seen += std::to_string(plan.answer) + ":";
        // A plan may hold a drop together with other faults, as in 3:D9. The plan only says what
        // is due; that a drop wins over a checksum fault shows in the port's cases below.
        seen += plan.drop ? "D" : "";
        seen += plan.delay ? std::to_string(plan.delay->value) : "";
        seen += plan.nrc ? "N" : "";
        seen += " ";
    }
    // nrc: the 2nd and 4th answers to 0x23 are answers 2 and 6.
    EXPECT_EQ(seen, "1:9 2:5N 3:D9 4:5 5:9 6:D5N ");
}

// The faults as the port puts them into ALDL answers, seen on the line.
struct FaultedAnswerCase {
    const char* name;
    std::vector<std::string> faults;
    Bytes answer;               // the responder's data
    std::vector<Bytes> writes;  // what reaches the line, write by write
    // The exact log of the answer: a line for each fault that took effect, and none for one that
    // was not due or changed nothing.
    std::vector<std::string> log;
};

// A byte's complement always differs from it, so the checksum is sure to be wrong: for kAnswer, A4
// becomes 5B. The frame must not be empty.
Bytes Inverted(Bytes frame) {
    frame.back() = static_cast<uint8_t>(~frame.back());
    return frame;
}

class FaultyPortTest : public LinkFixture, public ::testing::WithParamInterface<FaultedAnswerCase> {};

TEST_P(FaultyPortTest, PutsTheFaultIntoTheAnswerAndLogsIt) {
    const FaultedAnswerCase& c = GetParam();
    m_options.faults = std::make_shared<CAnswerFaults>(Faults(c.faults));
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    // The request is mode 0x02, which the nrc cases answer.
    Line()->Feed(AldlFrame({0x02, 0x00, 0x10}));
    // Identifier, length byte 0x58, three data bytes and checksum make six.
    ASSERT_EQ(port.Receive(), 6);
    // Opening the line writes to the log too, and the cases list only what the answer adds. The
    // answer's data may be filled in only after Receive(), as this port keeps request and answer
    // data at one address.
    m_log.Clear();
    std::copy(c.answer.begin(), c.answer.end(), port.GetTransmitData());
    // The size counts the data bytes alone; the second argument is the request's service, which an
    // nrc fault is matched against.
    port.SendAnswer(static_cast<int>(c.answer.size()), 0x02);
    EXPECT_EQ(Line()->Writes(), c.writes);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(Line()->BytesWaiting(), 0u) << "the echo of what went out stayed on the line";
}

// Goes out whole as F4 57 11 00 A4, the five bytes that the truncate and gap cases cut.
const Bytes kAnswer{0x11, 0x00};

// Truncate counts bytes of the whole frame, header included: 3 leaves F4 57 11, while 5 is the
// full length, so nothing changes and nothing is logged. Gap splits the frame behind its two
// header bytes. An nrc fault replaces the answer with 7F, the service and the code, but only when
// the service matches. In the last case the nrc is applied first although it is given second, so
// the wrong checksum is that of the negative answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyPortTest,
    ::testing::Values(
        FaultedAnswerCase{"NoneDue", {"drop@2"}, kAnswer, {AldlFrame(kAnswer)}, {}},
        FaultedAnswerCase{"Drop", {"drop"}, kAnswer, {}, {"fault: drop (answer 1)"}},
        FaultedAnswerCase{
            "DropWinsOverTheOthers", {"checksum", "drop"}, kAnswer, {}, {"fault: drop (answer 1)"}},
        FaultedAnswerCase{"Checksum",
                          {"checksum"},
                          kAnswer,
                          {Inverted(AldlFrame(kAnswer))},
                          {"fault: checksum (answer 1)"}},
        FaultedAnswerCase{
            "Truncate", {"truncate:3"}, kAnswer, {Bytes{0xF4, 0x57, 0x11}}, {"fault: truncate:3 (answer 1)"}},
        FaultedAnswerCase{"TruncateToNothing", {"truncate:0"}, kAnswer, {}, {"fault: truncate:0 (answer 1)"}},
        FaultedAnswerCase{"TruncateLongerThanTheAnswer", {"truncate:5"}, kAnswer, {AldlFrame(kAnswer)}, {}},
        FaultedAnswerCase{"Gap",
                          {"gap:20"},
                          kAnswer,
                          {Bytes{0xF4, 0x57}, Bytes{0x11, 0x00, 0xA4}},
                          {"fault: gap:20 (answer 1)"}},
        FaultedAnswerCase{
            "Delay", {"delay:10"}, kAnswer, {AldlFrame(kAnswer)}, {"fault: delay:10 (answer 1)"}},
        FaultedAnswerCase{"NrcOfTheRequestsService",
                          {"nrc:2:0x31"},
                          kAnswer,
                          {AldlFrame({0x7F, 0x02, 0x31})},
                          {"fault: nrc:2:0x31 (answer 1)"}},
        FaultedAnswerCase{"NrcOfAnotherService", {"nrc:0x11:0x31"}, kAnswer, {AldlFrame(kAnswer)}, {}},
        FaultedAnswerCase{"NrcWithChecksum",
                          {"checksum", "nrc:2:0x22"},
                          kAnswer,
                          {Inverted(AldlFrame({0x7F, 0x02, 0x22}))},
                          {"fault: nrc:2:0x22 (answer 1)", "fault: checksum (answer 1)"}}),
    [](const ::testing::TestParamInfo<FaultedAnswerCase>& info) { return std::string(info.param.name); });

// A handshake is never faulted, whatever faults the session has: the tool hears the answer it waits
// for, the log names no fault, and the first answer of the session is answer 1.
struct HandshakeCase {
    const char* name;
    // Sets the tool up on the line; the connection's writes as they must be.
    std::function<std::vector<Bytes>(ScriptedLine&)> tool;
    std::function<std::unique_ptr<tarvik::CRs232Port>(const tarvik::LineOptions&)> port;
};

std::vector<Bytes> AldlTool(ScriptedLine& line) {
    const Bytes announcement{0xF0, 0x56, 0xF4, 0xC6};
    const Bytes connect{0xF4, 0x56, 0x08, 0xAE};
    line.SetTool([=](const Bytes& written) { return written == announcement ? connect : Bytes{}; });
    return {announcement, connect};
}

// The bus interface answers its set-up commands, then passes on the tool's 10 02.
std::vector<Bytes> Class2Tool(ScriptedLine& line) {
    // The interface does not echo, so the echo the line otherwise gives is turned off.
    line.SetEchoBytes(0);
    line.SetTool([](const Bytes& written) {
        if (written == Text("C1\r") || written == Text("M3\r")) {
            return Bytes{'>'};
        }
        // The tool's request follows the last set-up answer at once. F6 is F4 plus two data bytes,
        // and 82 brings the sum from 6C on to 0x200.
        if (written == Text("CB\r")) {
            return Bytes{'O', 'K', '>', 0xF6, 0x6C, 0x10, 0xF0, 0x10, 0x02, 0x82, 0, 0, 0};
        }
        // The first seven bytes given back are the command text up to and including its carriage
        // return, the length of XB0005 with the return.
        if (!written.empty() && written[0] == 'X') {
            return Bytes(written.begin(), written.begin() + std::min<size_t>(7, written.size()));
        }
        return Bytes(written.size() + 2, '?');
    });
    Bytes answer = Text("XB0005\r");
    // 0x50 is the request's 0x10 plus 0x40, and 4A completes the sum of these six bytes to 0x200.
    answer.insert(answer.end(), {0x64, 0xF0, 0x10, 0x50, 0x02, 0x4A});
    return {Text("C1\r"), Text("M3\r"), Text("CB\r"), answer};
}

// The request is fed straight to the line instead of being an answer to a write, since here the
// tool speaks first. It must therefore be called after the line is open. The last byte is the
// plain sum of those before it: 81 + 11 + F1 + 81 = 0x204 gives 04.
std::vector<Bytes> Kw2000Tool(ScriptedLine& line) {
    line.Feed({0x81, 0x11, 0xF1, 0x81, 0x04}, 20);
    return {{0x83, 0xF1, 0x11, 0xC1, 0xEF, 0x8F, 0xC4}};
}

template <typename Port>
std::unique_ptr<tarvik::CRs232Port> Make(const tarvik::LineOptions& options) {
    return std::make_unique<OnLine<Port>>(options);
}

class HandshakeFaultTest : public LinkFixture, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeFaultTest, NoFaultKindTouchesTheHandshake) {
    const HandshakeCase& c = GetParam();
    // Every kind, each on the first answer; nrc for the services of the three handshakes.
    const std::vector<std::string> kinds{"drop",   "checksum",      "truncate:1",    "delay:10",
                                         "gap:10", "nrc:0x10:0x22", "nrc:0x81:0x22", "nrc:0x08:0x22"};
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        // Each kind gets a new line and a new CAnswerFaults, so the recorded writes start empty
        // and the count of answers starts at 1 again.
        const std::shared_ptr<ScriptedLine> line = m_opener.NewLine();
        m_options.faults = std::make_shared<CAnswerFaults>(Faults({kind}));
        m_log.Clear();
        {
            // The port lives only in this block: the line's state is shared by the ports of the
            // process, and a port still holding its share would keep the old line open for the
            // next kind.
            const std::unique_ptr<tarvik::CRs232Port> port = c.port(Options());
            // Opened first: opening a serial device drops what waits on it, the tool's request too.
            ASSERT_EQ(port->Open(), 1);
            const std::vector<Bytes> expected = c.tool(*line);
            ASSERT_EQ(port->Connect(), 1);
            EXPECT_EQ(line->Writes(), expected);
            const auto lines = LogLines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& text) { return text.rfind("fault: ", 0) == 0; }),
                      0);

            // The first answer of the session is the first the faults count.
            const uint8_t service = static_cast<uint8_t>(
                kind.rfind("nrc:", 0) == 0 ? std::stoi(kind.substr(4), nullptr, 16) : 0x23);
            // A positive answer begins with the service plus 0x40, so 0x23 gives 0x63. For an nrc
            // kind the service is read from its text, where the conversion stops at the second
            // colon: 0x10:0x22 gives 0x10.
            port->GetTransmitData()[0] = static_cast<uint8_t>(service + 0x40);
            port->GetTransmitData()[1] = 0x00;
            port->SendAnswer(2, service);
            const std::string name = kind;
            // Answer 1 here proves that the handshake's own answer was not counted; otherwise this
            // would be answer 2 and, for a kind without a matching nrc, carry that number in the
            // log.
            EXPECT_THAT(LogLines(), ::testing::Contains("fault: " + name + " (answer 1)"));
            port->Disconnect();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, HandshakeFaultTest,
                         ::testing::Values(HandshakeCase{"Aldl", AldlTool, Make<CAldlPort>},
                                           HandshakeCase{"Class2", Class2Tool, Make<tarvik::CClass2Port>},
                                           HandshakeCase{"Kw2000", Kw2000Tool, Make<tarvik::CKw2000Port>}),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) {
                             return std::string(info.param.name);
                         });

class FaultWaitTest : public LinkFixture {};

// A long delay does not hold up the end of the session: the stop ends it, and nothing goes out.
TEST_F(FaultWaitTest, TheSessionsStopEndsADelay) {
    auto faults = std::make_shared<CAnswerFaults>(Faults({"delay:60000"}));
    std::stop_source stop;
    // The token has to be handed over before the answer is sent, as it is what the delay can be
    // ended by.
    faults->SetStopToken(stop.get_token());
    m_options.faults = faults;
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    std::copy(kAnswer.begin(), kAnswer.end(), port.GetTransmitData());
    // The pause lets SendAnswer() get into its delay first. The thread uses stop by reference, so
    // it must be joined before stop goes out of scope.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    const uint32_t start = platform::TickCount();
    // Zero means nothing was sent. EXPECT keeps the test running to the join; leaving early with
    // the thread still joinable would end the program.
    EXPECT_EQ(port.SendAnswer(2, 0x11), 0);
    stopper.join();
    // Half of the 60000 ms delay: far more than a slow machine needs after the stop, yet too short
    // for a delay that ran its full length.
    EXPECT_LT(ElapsedSince(start), 30000u);
    EXPECT_THAT(Line()->Writes(), IsEmpty());
}

}  // namespace
}  // namespace link_test
