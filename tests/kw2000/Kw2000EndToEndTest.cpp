// The test is the tool: it runs the emulator program on a virtual line and speaks KW2000 to it on
// the far side, as a development or reprogramming tool would.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/EmulatorFixture.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using kw2000_tool::Bytes;
using kw2000_tool::Frame;
using kw2000_tool::Kw2000Tool;
using kw2000_tool::ShortFrame;
using kw2000_tool::Timing;
using std::chrono::milliseconds;
using test_support::EmulatorProcess;
using test_support::Hex;
using test_support::TempDirectory;
using test_support::ToolLine;

using test_support::kAnswer;
using test_support::kLong;
using test_support::kSilence;

// The 0x21 record: fixed bytes, and -1 where a byte is drawn, with the drawn ranges.
struct DrawnRange {
    // Index into the 48-byte record after the two leading answer bytes 0x61 0x01 have been
    // stripped. The value range is half-open: {7, 0x64, 15} accepts 0x64 to 0x72 at offset 7 and
    // rejects 0x73.
    int offset;
    int low;
    int count;
};
// Held as int so that -1 can't collide with a byte value. The -1 positions and the offsets in
// kDrawn have to stay in step: an offset that is -1 here and absent there would go unchecked.
const int kFixed[48] = {0x02, 0x11, 0x11, 0x01, 0x22, 0x22, 0x02, -1,   -1,   -1,   -1,   -1,
                        -1,   -1,   -1,   -1,   0x00, -1,   -1,   -1,   -1,   -1,   -1,   -1,
                        -1,   -1,   -1,   0x48, 0x44, -1,   -1,   0x42, 0x45, 0x8E, -1,   -1,
                        -1,   -1,   0x11, 0x22, 0x44, 0x88, 0x00, 0x00, 0x00, 0x00, 0x69, 0x64};
// One entry for each of the 25 offsets marked -1 in kFixed, as offset, lowest value and number of
// values.
const DrawnRange kDrawn[] = {
    {7, 0x64, 15}, {8, 0x87, 10},  {9, 0x0A, 5},  {10, 0x64, 8}, {11, 0x14, 5}, {12, 0xC8, 8}, {13, 0x8E, 4},
    {14, 0x4D, 4}, {15, 0x3C, 4},  {17, 0x1C, 6}, {18, 0x1C, 6}, {19, 0x1C, 6}, {20, 0x1C, 6}, {21, 0xC8, 20},
    {22, 0x1E, 4}, {23, 0x40, 5},  {24, 0x64, 8}, {25, 0x64, 8}, {26, 0x0A, 5}, {29, 0x05, 3}, {30, 0x82, 8},
    {34, 0x32, 6}, {35, 0x87, 15}, {36, 0x32, 6}, {37, 0x32, 6},
};

// The head is taken by value, so the caller's bytes stay as they were and a braced list can be
// passed directly.
Bytes Join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each test calls Launch, then normally Connect, and then trades requests through m_tool. The
// helpers that use ASSERT return void because the macro needs it, and a failure there leaves only
// the helper, not the test body.
class Kw2000EndToEnd : public test_support::EmulatorFixture<ToolLine> {
protected:
    Kw2000EndToEnd() : EmulatorFixture("kw2000") {}

    // Starts the emulator speaking KW2000 on a fresh virtual line with its own settings file, and
    // opens the line.
    void Launch(const std::vector<std::string>& options, bool hearsOwnBytes = false) {
        // The order matters: the line is opened after the emulator has been started, and the tool
        // is built on the open line. Waiting for the log text keeps a test from sending before the
        // emulator is ready to take a connection.
        StartEmulator(options);
        OpenLine();
        m_tool = std::make_unique<Kw2000Tool>(m_line, hearsOwnBytes);
        ASSERT_TRUE(m_emulator->WaitForText("Wait For Connection...", kLong));
    }

    // Start communication, retried as a tool retries its initialisation, until the emulator logs
    // the connection.
    void Connect(bool wakeUp = false) {
        // The deadline is looked at only between attempts, so an attempt begun just before it
        // still gets its full 5 seconds, and the line is emptied after a failure even then.
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            answered = m_tool->StartCommunication(wakeUp, milliseconds(5000));
            if (!answered) {
                // The rest of a late answer would be read as the start of the next one: the line
                // is emptied until it has been quiet for a second.
                while (!m_line.Read(4096, milliseconds(1000)).empty()) {
                }
            }
        }
        ASSERT_TRUE(answered) << "no answer to start communication";
        ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong));
    }

    // An empty optional compares unequal to any Bytes value, so a missing answer fails an
    // EXPECT_EQ against the expected bytes without a separate check.
    std::optional<Bytes> Request(const Bytes& data) { return m_tool->Request(Frame(data), kAnswer); }

    // Sending and reading are separate steps here because silence is the expected result. The
    // message dereferences the optional, which is fine because gtest evaluates the streamed part
    // only when the expectation fails, that is, when a frame did arrive.
    void ExpectNoAnswer(const Bytes& data, const std::string& why) {
        ASSERT_TRUE(m_tool->Send(Frame(data), kAnswer));
        const auto unexpected = m_tool->ReadFrame(kSilence);
        EXPECT_FALSE(unexpected.has_value()) << why << ": answered " << Hex(*unexpected);
    }

    void WriteBytes(uint32_t address, const Bytes& bytes) {
        // The address goes out as three bytes, highest first, then a one-byte count: 0x1005 with
        // one byte 0xEE becomes 3D 00 10 05 01 EE. The casts drop higher bits, so the address must
        // fit 24 bits and a block must not exceed 255 bytes.
        Bytes request{0x3D, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(address), static_cast<uint8_t>(bytes.size())};
        ASSERT_EQ(Request(Join(request, bytes)), (Bytes{0x7D})) << "write at " << address;
    }

    // Null until Launch has run, so no helper that talks to the emulator may be called before it.
    std::unique_ptr<Kw2000Tool> m_tool;
};

TEST_F(Kw2000EndToEnd, StartCommunicationWithAndWithoutTheWakeUpByte) {
    Launch({});
    // Called directly rather than through Connect, so the first attempt has to succeed. The last
    // byte of the expected frame is the sum of the others modulo 256: 83+F1+11+C1+EF+8F is 0x3C4,
    // hence C4.
    EXPECT_TRUE(m_tool->StartCommunication(false, kAnswer)) << "no answer 83 F1 11 C1 EF 8F C4";
    ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong));
    // Start communication is served at any time, with the wake-up byte too.
    EXPECT_TRUE(m_tool->StartCommunication(true, kAnswer)) << "after the wake-up byte";
    EXPECT_TRUE(m_tool->StartCommunication(false, kAnswer)) << "once more";
    // A positive answer begins with the service number plus 0x40, here 0x23 to 0x63, followed by
    // the two bytes read. It shows that the repeated starts left the session usable.
    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x00, 0x02}), (Bytes{0x63, 0x00, 0x00}));

    // The tool's end of the line is closed and opened again before the stop, so the emulator has
    // to outlive that and still end with 0 and its closing log line.
    m_line.Close();
    ASSERT_TRUE(m_line.Open(LinkPath(), kLong));
    m_line.Drain();
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    EXPECT_EQ(m_emulator->Texts().back(), "DisConnected");
}

// Here the wake-up byte comes with the very first start request, whereas the test above sends it
// only once a connection exists.
TEST_F(Kw2000EndToEnd, AStartRequestWithTheWakeUpByteConnects) {
    Launch({});
    Connect(true);
    EXPECT_EQ(Request({0x27, 0x01}), (Bytes{0x67, 0x01, 0x00, 0x00}));
}

// Refusals have the form 7F, service, code. In these rows 0x31 answers an address or page that
// isn't accepted, and 0x12 a request that is too short, unknown or out of place. A read of two
// bytes at 0x1FFF is refused because its first byte lies in ROM and its second in RAM.
TEST_F(Kw2000EndToEnd, EveryServiceAnswersPositivelyAndNegatively) {
    Launch({});
    Connect();
    struct Row {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    // The default ranges: ROM 0x0000..0x1FFF, RAM 0x2000..0x2FFF, zero at Start.
    const Row rows[] = {
        {"read in ROM", {0x23, 0x00, 0x10, 0x00, 0x04}, {0x63, 0x00, 0x00, 0x00, 0x00}},
        {"read straddling ROM and RAM", {0x23, 0x00, 0x1F, 0xFF, 0x02}, {0x7F, 0x23, 0x31}},
        {"read outside", {0x23, 0x00, 0x30, 0x00, 0x01}, {0x7F, 0x23, 0x31}},
        {"read without its count", {0x23, 0x00, 0x10, 0x00}, {0x7F, 0x23, 0x12}},
        {"write in RAM", {0x3D, 0x00, 0x20, 0x10, 0x02, 0xBE, 0xEF}, {0x7D}},
        {"read it back", {0x23, 0x00, 0x20, 0x10, 0x02}, {0x63, 0xBE, 0xEF}},
        {"write outside", {0x3D, 0x00, 0x30, 0x00, 0x01, 0x11}, {0x7F, 0x3D, 0x31}},
        {"write with fewer data bytes than its count",
         {0x3D, 0x00, 0x20, 0x10, 0x03, 0x11},
         {0x7F, 0x3D, 0x12}},
        {"the short write changed nothing", {0x23, 0x00, 0x20, 0x10, 0x02}, {0x63, 0xBE, 0xEF}},
        {"seed with secure access off", {0x27, 0x01}, {0x67, 0x01, 0x00, 0x00}},
        {"any key with secure access off", {0x27, 0x02, 0xAB, 0xCD}, {0x67, 0x02, 0x34}},
        {"other sub-function", {0x27, 0x03}, {0x7F, 0x27, 0x12}},
        {"input/output control", {0x30, 0x09, 0x01}, {0x70, 0x09}},
        {"unknown service", {0x22}, {0x7F, 0x22, 0x12}},
        {"set page 5", {0x15, 0x05, 0x00, 0x00, 0x10, 0x00, 0x01}, {0x7F, 0x15, 0x31}},
        {"set page without its flags", {0x15, 0x01, 0x00, 0x00, 0x10, 0x00}, {0x7F, 0x15, 0x12}},
        {"read page 5", {0x16, 0x05}, {0x7F, 0x16, 0x31}},
        {"read page 2", {0x16, 0x02}, {0x56, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"routine at a byte 0x00", {0x38, 0x00, 0x10, 0x00}, {0x7F, 0x38, 0x31}},
        {"routine outside both ranges", {0x38, 0x40, 0x00, 0x00}, {0x7F, 0x38, 0x31}},
        {"exit kernel outside the kernel", {0x17}, {0x7F, 0x17, 0x12}},
    };
    // The rows share one session and run in order. The read-back rows rely on the earlier write of
    // BE EF at 0x2010, so moving or removing that write breaks them.
    for (const Row& row : rows) {
        EXPECT_EQ(Request(row.request), row.answer) << row.name;
    }
    // The record service gets silence for identifier 0x02, not a 7F refusal, so it can't be a row
    // in the table.
    ExpectNoAnswer({0x21, 0x02}, "a record of another identifier");
    // A format byte that carries the length is a request like any other.
    EXPECT_EQ(m_tool->Request(ShortFrame({0x23, 0x00, 0x20, 0x10, 0x02}), kAnswer),
              (Bytes{0x63, 0xBE, 0xEF}));
    EXPECT_EQ(Request({0x30, 0x01}), (Bytes{0x70, 0x01})) << "nothing was left pending by the silent ones";
}

TEST_F(Kw2000EndToEnd, TheDataRecordHasItsFixedBytesAndDrawsTheOthers) {
    Launch({});
    Connect();
    std::vector<Bytes> records;
    for (int i = 0; i < 2; ++i) {
        const auto answer = Request({0x21, 0x01});
        ASSERT_TRUE(answer.has_value());
        // An assertion rather than an expectation, since the code below indexes without bounds
        // checks. 50 is the two leading bytes plus the 48 of the record.
        ASSERT_EQ(answer->size(), 50u);
        EXPECT_EQ((*answer)[0], 0x61);
        EXPECT_EQ((*answer)[1], 0x01);
        records.emplace_back(answer->begin() + 2, answer->end());
    }
    for (const Bytes& record : records) {
        for (int i = 0; i < 48; ++i) {
            if (kFixed[i] >= 0) {
                EXPECT_EQ(record[i], kFixed[i]) << "fixed byte " << i;
            }
        }
        for (const DrawnRange& d : kDrawn) {
            EXPECT_GE(record[d.offset], d.low) << "drawn byte " << d.offset;
            EXPECT_LT(record[d.offset], d.low + d.count) << "drawn byte " << d.offset;
        }
    }
    // Differences are allowed only where kFixed is -1. Two equal records pass as well, because
    // independent draws may give the same values.
    for (int i = 0; i < 48; ++i) {
        if (records[0][i] != records[1][i]) {
            EXPECT_LT(kFixed[i], 0) << "the records differ in fixed byte " << i;
        }
    }
}

TEST_F(Kw2000EndToEnd, OverlayPagesShadowROM) {
    Launch({});
    Connect();
    // ROM 0x0FE0..0x11FF gets a pattern, so the page and ROM tell apart.
    for (uint32_t address = 0x0FE0; address < 0x1200; address += 0x20) {
        Bytes block(0x20);
        for (size_t i = 0; i < block.size(); ++i) {
            // Each byte is the low byte of its own address, so 0x1005 holds 0x05. The 17 blocks of
            // 32 bytes begin below the page at 0x1000, which lets one read cross from plain ROM
            // into the page.
            block[i] = static_cast<uint8_t>(address + i);
        }
        WriteBytes(address, block);
    }
    // Page 1 (index 0) at 0x1000, copied from ROM and enabled.
    EXPECT_EQ(Request({0x15, 0x01, 0x00, 0x00, 0x10, 0x00, 0x03}), (Bytes{0x55}));
    // The answer carries the zero-based index, a four-byte address and the flags. Flags sent as
    // 0x03 read back as 0x01, so the answer isn't a plain echo of the request.
    EXPECT_EQ(Request({0x16, 0x01}), (Bytes{0x56, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01}));
    // A write through the page changes the page only.
    WriteBytes(0x1005, {0xEE});

    Bytes expected{0x63};
    // 0x0FE0 to 0x101F is 64 bytes, the 0x40 asked for below. The pattern runs on through 0x1000
    // because the page was copied from ROM, and only 0x1005 departs from it.
    for (uint32_t address = 0x0FE0; address < 0x1020; ++address) {
        expected.push_back(address == 0x1005 ? 0xEE : static_cast<uint8_t>(address));
    }
    EXPECT_EQ(Request({0x23, 0x00, 0x0F, 0xE0, 0x40}), expected) << "32 ROM bytes, then the page's first 32";

    // With the page disabled (no copy), ROM shows through: it kept its own byte.
    EXPECT_EQ(Request({0x15, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00}), (Bytes{0x55}));
    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x05, 0x01}), (Bytes{0x63, 0x05}));
}

TEST_F(Kw2000EndToEnd, SecureAccessGuardsTheMemoryServices) {
    Launch({"--secure", "--seed", "0x1234"});
    Connect();
    // The key of seed 0x1234: rotated left by 3 bits, XOR 0xA5C3.
    const uint16_t key = static_cast<uint16_t>(((0x1234 << 3) | (0x1234 >> 13)) ^ 0xA5C3);
    const uint8_t keyHigh = static_cast<uint8_t>(key >> 8);
    const uint8_t keyLow = static_cast<uint8_t>(key & 0xFF);

    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x7F, 0x23, 0x33}));
    EXPECT_EQ(Request({0x3D, 0x00, 0x20, 0x00, 0x01, 0x01}), (Bytes{0x7F, 0x3D, 0x33}));
    EXPECT_EQ(Request({0x15, 0x01, 0x00, 0x00, 0x10, 0x00, 0x01}), (Bytes{0x7F, 0x15, 0x33}));
    EXPECT_EQ(Request({0x27, 0x01}), (Bytes{0x67, 0x01, 0x12, 0x34}));
    // Only the low byte is wrong, 0x9C instead of 0x63, so a comparison of the high byte alone
    // would be caught. The read that follows shows that a refused key leaves memory locked.
    EXPECT_EQ(Request({0x27, 0x02, keyHigh, static_cast<uint8_t>(keyLow ^ 0xFF)}), (Bytes{0x7F, 0x27, 0x33}));
    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x7F, 0x23, 0x33}));
    // The 0x34 in the answer is not the key's high byte, though they are equal here: seed 0x0042
    // has the key 0xA7D3 and gets 0x34 too.
    EXPECT_EQ(Request({0x27, 0x02, keyHigh, keyLow}), (Bytes{0x67, 0x02, 0x34}));
    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x63, 0x00, 0x00, 0x00, 0x00}));
    // Address and flags are still zero, so the page request refused before the unlock had no
    // effect.
    EXPECT_EQ(Request({0x16, 0x01}), (Bytes{0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(Kw2000EndToEnd, TheFlashKernelTakesWritesUntilTheToolLeavesIt) {
    Launch({"--secure", "--seed", "0x0042", "--keepalive", "30"});
    Connect();
    const uint16_t key = static_cast<uint16_t>(((0x0042 << 3) | (0x0042 >> 13)) ^ 0xA5C3);
    // The key is sent without asking for the seed first, which works because the seed is set on
    // the command line.
    ASSERT_EQ(Request({0x27, 0x02, static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)}),
              (Bytes{0x67, 0x02, 0x34}));
    // RAM is zero at start and a routine request at a byte 0x00 is refused, so the target needs a
    // non-zero byte before the kernel can be entered.
    WriteBytes(0x2000, {0x01});

    // Log positions are taken before the request, so the waits below can't be satisfied by an
    // older line.
    const size_t before = m_emulator->Lines().size();
    ASSERT_EQ(Request({0x38, 0x00, 0x20, 0x00}), (Bytes{0x78}));
    ASSERT_TRUE(m_emulator->WaitForText("Entering Flash Kernel", kLong, before));
    EXPECT_EQ(Request({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x7F, 0x23, 0x12})) << "not a kernel service";
    EXPECT_EQ(Request({0x3D, 0x00, 0x21, 0x00, 0x03, 0x0A, 0x0B, 0x0C}), (Bytes{0x7D}));
    EXPECT_EQ(Request({0x3D, 0x00, 0x40, 0x00, 0x01, 0x0A}), (Bytes{0x7F, 0x3D, 0x31}));
    EXPECT_TRUE(m_tool->StartCommunication(false, kAnswer)) << "start communication inside the kernel";
    // The same request gets 57 inside the kernel and a refusal outside it, which is how the last
    // check of this test confirms that the kernel was left.
    EXPECT_EQ(Request({0x17}), (Bytes{0x57}));
    EXPECT_TRUE(m_emulator->WaitForText("Exit Flash Kernel", kLong, before));

    // Back in normal service, and what the kernel wrote stays.
    EXPECT_EQ(Request({0x23, 0x00, 0x21, 0x00, 0x03}), (Bytes{0x63, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(Request({0x17}), (Bytes{0x7F, 0x17, 0x12}));
}

TEST_F(Kw2000EndToEnd, TheFlashKernelEndsWhenTheToolFallsSilent) {
    // One second keeps the test short, as both the kernel's timeout and the session's have to run
    // out.
    Launch({"--keepalive", "1"});
    Connect();
    // This start address lies in ROM, while the other kernel tests start from RAM, so both ranges
    // are covered.
    WriteBytes(0x1F00, {0x01});
    const size_t before = m_emulator->Lines().size();
    ASSERT_EQ(Request({0x38, 0x00, 0x1F, 0x00}), (Bytes{0x78}));
    const auto timedOut = m_emulator->WaitForText("I/O Timeout, exit Flash Kernel", kLong, before);
    ASSERT_TRUE(timedOut.has_value());
    const auto texts = m_emulator->Texts();
    // The positions come from Lines and from WaitForText but index Texts, so the three must number
    // the log alike.
    for (size_t i = before; i < *timedOut; ++i) {
        EXPECT_NE(texts[i], "KeepAlive timed out") << "the session timed out inside the kernel";
    }
    // Silence goes on: the session's own keep-alive check follows.
    EXPECT_TRUE(m_emulator->WaitForText("KeepAlive timed out", kLong, *timedOut));
}

TEST_F(Kw2000EndToEnd, AStopSignalInsideTheFlashKernelEndsTheProgram) {
    Launch({"--keepalive", "999"});
    Connect();
    WriteBytes(0x2000, {0x01});
    const size_t before = m_emulator->Lines().size();
    ASSERT_EQ(Request({0x38, 0x00, 0x20, 0x00}), (Bytes{0x78}));
    ASSERT_TRUE(m_emulator->WaitForText("Entering Flash Kernel", kLong, before));
    const auto start = std::chrono::steady_clock::now();
    // Bounded well below the keep-alive time: a kernel that waited for it would not end here.
    EXPECT_EQ(m_emulator->Stop(SIGTERM, milliseconds(5000)), 0);
    const auto elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The time is written to the test report for information; the limit itself is enforced by the
    // stop call above.
    RecordProperty("stop_ms", static_cast<int>(elapsed));
    EXPECT_EQ(m_emulator->Texts().back(), "DisConnected");
}

// A tool that hears its own bytes, as on a real K-line, sends each byte after its echo; it starts by
// fast initialisation with or without the wake-up byte.
class Kw2000ByteByByte : public Kw2000EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(Kw2000ByteByByte, GetsThroughStartReadsAndARefusal) {
    const bool wakeUp = GetParam();
    Launch({"--echo", "both"}, true);
    Connect(wakeUp);
    Timing worst;
    // Keeps the largest first-byte delay and the largest gap seen over the requests. The start
    // answer is left out and reported separately.
    auto note = [&worst](const Timing& t) {
        worst.firstByte = std::max(worst.firstByte, t.firstByte);
        worst.largestGap = std::max(worst.largestGap, t.largestGap);
    };
    Timing timing;
    // Connect takes no timing, so start communication is sent once more on the live session to
    // measure its answer.
    ASSERT_TRUE(m_tool->StartCommunication(wakeUp, kAnswer, &timing)) << "start communication";
    const auto startAnswer = timing.firstByte;
    for (int i = 0; i < 20; ++i) {
        // The cast wraps every four reads: i = 4 gives 0x100, which becomes 0x00. The 20 reads
        // therefore cycle through 0x1000, 0x1040, 0x1080 and 0x10C0, all in ROM that is still
        // zero.
        const uint8_t low = static_cast<uint8_t>(i * 0x40);
        EXPECT_EQ(m_tool->Request(Frame({0x23, 0x00, 0x10, low, 0x40}), kAnswer, &timing),
                  Join({0x63}, Bytes(64, 0)))
            << "read " << i;
        note(timing);
    }
    EXPECT_EQ(m_tool->Request(Frame({0x23, 0x00, 0x30, 0x00, 0x40}), kAnswer, &timing),
              (Bytes{0x7F, 0x23, 0x31}));
    note(timing);
    EXPECT_EQ(m_tool->Request(Frame({0x22}), kAnswer, &timing), (Bytes{0x7F, 0x22, 0x12}));
    note(timing);
    using std::chrono::duration_cast;
    // The timings are recorded and not checked, so a slow machine doesn't fail the test. The
    // conversion cuts to whole milliseconds.
    RecordProperty("start_answer_ms", static_cast<int>(duration_cast<milliseconds>(startAnswer).count()));
    RecordProperty("worst_first_byte_ms",
                   static_cast<int>(duration_cast<milliseconds>(worst.firstByte).count()));
    RecordProperty("worst_gap_ms", static_cast<int>(duration_cast<milliseconds>(worst.largestGap).count()));
}

// Bool() runs the test with false and with true, and the lambda gives each run a readable suffix
// in place of an index. gtest needs these suffixes to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(FastInitialisation, Kw2000ByteByByte, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithWakeUpByte" : "WithoutWakeUpByte");
                         });

}  // namespace
