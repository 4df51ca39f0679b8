/*
 * Drives a KW2000 responder through a scripted port and checks the exact bytes it answers, what it
 * leaves in emulated memory and what it logs. A test queues request data in the port,
 * ServiceRequest fetches it through Receive and leaves its answers in the port's sent list, and
 * the test takes that list and compares it. Memory, port, responder and log live in the fixture,
 * so locks, pages and written bytes carry over from one request to the next within a test. The
 * kernel tests queue several requests at once, because a single ServiceRequest call stays inside
 * the kernel until it is left, times out or is stopped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Port.h"
#include "tarvik/responders/Kw2000.h"
#include "tests/support/RecordingLog.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tarvik::CKw2000Transaction;

// A KW2000 port that hands out scripted request data in frames 80 11 F1 n data cs and records the
// data of every answer and each start-communication answer. The frame buffer starts out full of
// stale bytes, as earlier traffic would leave it, so a responder that reads past a short request
// sees something other than zeros. With an empty script, Receive waits a little, as a silent line.
class Kw2000FakePort : public tarvik::CPort {
public:
    // Offset of the data behind 80 11 F1 n. A frame is this plus the data plus one checksum byte,
    // so three data bytes make a frame of 8.
    static constexpr int kHeader = 4;

    Kw2000FakePort() { std::memset(m_buffer, 0x5A, sizeof m_buffer); }

    // Requests queue up in order and each Receive takes one, so several can be scripted before the
    // responder runs.
    void Script(const Bytes& data) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_requests.push_back(data);
    }
    int Receive() override {
        std::unique_lock<std::mutex> guard(m_mutex);
        ++m_receives;
        if (m_requests.empty()) {
            // The lock is dropped before the wait so that other threads can still use the port
            // during a silent spell.
            guard.unlock();
            platform::SleepMs(5);
            return 0;
        }
        // A copy, because pop_front destroys the queued element while its bytes are still needed
        // below.
        const Bytes data = m_requests.front();
        m_requests.pop_front();
        // The hook runs before the responder sees the request, and with m_mutex held. It must not
        // call Script, TakeSent or Receives, which lock the same non-recursive mutex.
        if (m_onRequest) {
            m_onRequest(data);
        }
        m_buffer[0] = 0x80;
        m_buffer[1] = 0x11;
        m_buffer[2] = 0xF1;
        m_buffer[3] = static_cast<uint8_t>(data.size());
        // Only the data bytes are replaced. Whatever lay behind them stays, and the checksum
        // position is not written although the returned length counts it.
        std::memcpy(m_buffer + kHeader, data.data(), data.size());
        return static_cast<int>(data.size()) + kHeader + 1;
    }
    uint8_t* GetReceiveData() override { return m_buffer + kHeader; }
    // The inverse of the length Receive returns: a frame of 8 holds 3 data bytes.
    int GetReceiveDataLength(int frameLength) override { return frameLength - kHeader - 1; }
    // Requests and answers share one buffer, so an answer written here overwrites the request it
    // belongs to. A responder has to take what it needs from the request first.
    uint8_t* GetTransmitData() override { return m_buffer + kHeader; }
    int Send(int /*address*/, int dataLength) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sent.emplace_back(m_buffer + kHeader, m_buffer + kHeader + dataLength);
        return dataLength + kHeader + 1;
    }
    // Goes into the same list as the ordinary answers, so a test can check its place among them.
    int AcknowledgeConnect() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sent.push_back(kAcknowledged);
        return 1;
    }

    // Empties the list as it returns it, so the next call sees only what was sent since.
    std::vector<Bytes> TakeSent() {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<Bytes> sent;
        sent.swap(m_sent);
        return sent;
    }
    int Receives() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_receives;
    }

    // Called with each request as it is handed out, on the responder's thread.
    std::function<void(const Bytes&)> m_onRequest;

    // Stands for the link's start-communication answer in what was sent.
    static inline const Bytes kAcknowledged{0x83, 0xC1, 0xEF, 0x8F};

private:
    // Guards the queue, the sent list and the receive count. m_onRequest is assigned without it,
    // so set the hook before the responder starts receiving.
    std::mutex m_mutex;
    std::deque<Bytes> m_requests;
    std::vector<Bytes> m_sent;
    int m_receives = 0;
    uint8_t m_buffer[kFrameBufferSize];
};

const Bytes kNone{};  // no answer at all

// ROM 0x0000..0x1FFF and RAM 0x2000..0x2FFF, each image filled with a pattern that tells one address
// from another; the log recorded.
class Kw2000Test : public ::testing::Test {
protected:
    void SetUp() override {
        // First and last address of ROM, then of RAM, both ends included: 0x2000 bytes of ROM and
        // 0x1000 of RAM.
        m_memory.AllocateImages({0x0000, 0x1FFF, 0x2000, 0x2FFF});
        Bytes rom(m_memory.RomSize());
        for (size_t i = 0; i < rom.size(); ++i) {
            // Since 7 is odd, any 256 consecutive addresses hold 256 different values. ROM at
            // 0x1000 starts 01 08 0F 16, so a read that is off by one shows up.
            rom[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        Bytes ram(m_memory.RamSize());
        for (size_t i = 0; i < ram.size(); ++i) {
            // Another odd factor and start value than ROM's: RAM starts 03 10 1D, and the first
            // byte is relied on below as the unchanged value of 0x2000.
            ram[i] = static_cast<uint8_t>(i * 13 + 3);
        }
        ASSERT_TRUE(m_memory.WriteDirect(0x0000, static_cast<uint32_t>(rom.size()), rom.data()));
        ASSERT_TRUE(m_memory.WriteDirect(0x2000, static_cast<uint32_t>(ram.size()), ram.data()));
        tarvik::SetLogSink(&m_log, platform::TickCount());
    }
    // The sink was given the address of a fixture member, which is destroyed after the test, so it
    // has to be detached here.
    void TearDown() override { tarvik::SetLogSink(nullptr, 0); }

    // One request through the responder: the one answer it sent, or kNone.
    Bytes Serve(const Bytes& request) {
        // ServiceRequest is expected to return true for refused and unanswered requests as well; a
        // refusal shows only in the answer bytes.
        m_port.Script(request);
        EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
        const std::vector<Bytes> sent = m_port.TakeSent();
        EXPECT_LE(sent.size(), 1u);
        return sent.empty() ? kNone : sent.front();
    }

    // What the images hold, the overlay pages not applied.
    Bytes Image(uint32_t address, size_t count) const {
        // Expected values come from here rather than from the responder's own read service, so a
        // fault in that service cannot hide itself.
        Bytes bytes(count);
        EXPECT_TRUE(m_memory.ReadDirect(address, static_cast<uint32_t>(count), bytes.data()));
        return bytes;
    }
    Bytes Rom(uint32_t address, size_t count) const { return Image(address, count); }
    Bytes Ram(uint32_t address, size_t count) const { return Image(address, count); }
    static Bytes Join(Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    tarvik::EmulatedMemory m_memory;
    Kw2000FakePort m_port;
    // Tests set its lock and keep-alive members directly to reach states that would otherwise need
    // waiting.
    CKw2000Transaction m_responder;
    test_support::RecordingLog m_log;
};

struct Kw2000ServiceCase {
    std::string name;
    Bytes request;
    Bytes answer;
};

// Runs all cases on one responder, so earlier writes remain in memory for the checks at the end. A
// positive answer starts with the service plus 0x40, as 0x23 gives 0x63; a refusal is 7F, the
// service and a reason. Here 0x12 answers short or unknown requests and 0x31 addresses or page
// numbers out of range: two bytes from 0x1FFF would end at 0x2000, in RAM, and get 0x31. The 0x34
// after an accepted key is the same in later tests with other keys.
TEST_F(Kw2000Test, ServicesWithSecureAccessOff) {
    const std::vector<Kw2000ServiceCase> cases = {
        {"read four ROM bytes", {0x23, 0x00, 0x10, 0x00, 0x04}, Join({0x63}, Rom(0x1000, 4))},
        {"read to ROM's end", {0x23, 0x00, 0x1F, 0xF0, 0x10}, Join({0x63}, Rom(0x1FF0, 16))},
        {"read 255 RAM bytes", {0x23, 0x00, 0x2F, 0x00, 0xFF}, Join({0x63}, Ram(0x2F00, 255))},
        {"read with a byte to spare", {0x23, 0x00, 0x00, 0x40, 0x02, 0x99}, Join({0x63}, Rom(0x40, 2))},
        {"read straddling ROM and RAM", {0x23, 0x00, 0x1F, 0xFF, 0x02}, {0x7F, 0x23, 0x31}},
        {"read past RAM", {0x23, 0x00, 0x30, 0x00, 0x01}, {0x7F, 0x23, 0x31}},
        {"read of no bytes inside ROM", {0x23, 0x00, 0x10, 0x00, 0x00}, {0x63}},
        {"read of no bytes at address 0", {0x23, 0x00, 0x00, 0x00, 0x00}, {0x7F, 0x23, 0x31}},
        {"read without its count", {0x23, 0x00, 0x10, 0x00}, {0x7F, 0x23, 0x12}},
        {"write two RAM bytes", {0x3D, 0x00, 0x20, 0x10, 0x02, 0xAB, 0xCD}, {0x7D}},
        {"write outside", {0x3D, 0x00, 0x40, 0x00, 0x01, 0xAB}, {0x7F, 0x3D, 0x31}},
        {"write with fewer data bytes than its count",
         {0x3D, 0x00, 0x20, 0x20, 0x03, 0xEE, 0xEE},
         {0x7F, 0x3D, 0x12}},
        {"write without its count", {0x3D, 0x00, 0x20, 0x20}, {0x7F, 0x3D, 0x12}},
        {"seed while secure access is off", {0x27, 0x01}, {0x67, 0x01, 0x00, 0x00}},
        {"any key while secure access is off", {0x27, 0x02, 0x12, 0x34}, {0x67, 0x02, 0x34}},
        {"key without its bytes", {0x27, 0x02, 0x12}, {0x7F, 0x27, 0x12}},
        {"other security sub-function", {0x27, 0x03}, {0x7F, 0x27, 0x12}},
        {"security access alone", {0x27}, {0x7F, 0x27, 0x12}},
        {"input/output control", {0x30, 0x05, 0x01, 0x02}, {0x70, 0x05}},
        {"input/output control without identifier", {0x30}, {0x7F, 0x30, 0x12}},
        {"record of another identifier", {0x21, 0x02}, kNone},
        {"record without identifier", {0x21}, {0x7F, 0x21, 0x12}},
        {"unknown service", {0x22}, {0x7F, 0x22, 0x12}},
        {"exit kernel outside the kernel", {0x17}, {0x7F, 0x17, 0x12}},
        {"wake-up byte before another service", {0x00, 0x23}, kNone},
        {"start communication", {0x81}, Kw2000FakePort::kAcknowledged},
        {"start communication after a wake-up byte", {0x00, 0x81}, Kw2000FakePort::kAcknowledged},
        {"routine at a byte 0x00", {0x38, 0x00, 0x00, 0x49}, {0x7F, 0x38, 0x31}},
        {"routine outside both ranges", {0x38, 0x50, 0x00, 0x00}, {0x7F, 0x38, 0x31}},
        {"routine without its address", {0x38, 0x00, 0x10}, {0x7F, 0x38, 0x12}},
        {"page 5", {0x15, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x7F, 0x15, 0x31}},
        {"page 0", {0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x7F, 0x15, 0x31}},
        {"page past ROM", {0x15, 0x01, 0x00, 0x00, 0x20, 0x00, 0x01}, {0x7F, 0x15, 0x31}},
        {"page without its flags", {0x15, 0x01, 0x00, 0x00, 0x10, 0x00}, {0x7F, 0x15, 0x12}},
        {"read page 5", {0x16, 0x05}, {0x7F, 0x16, 0x31}},
        {"read page without its number", {0x16}, {0x7F, 0x16, 0x12}},
    };
    for (const Kw2000ServiceCase& c : cases) {
        EXPECT_EQ(Serve(c.request), c.answer) << c.name;
    }
    EXPECT_EQ(Ram(0x2010, 2), (Bytes{0xAB, 0xCD})) << "the write landed";
    EXPECT_NE(Ram(0x2020, 1), (Bytes{0x5A})) << "a short write put stale bytes into memory";
    // Requests count pages from 1 and this call from 0, so index 0 is the page 1 that the refused
    // requests named.
    EXPECT_EQ(m_memory.GetPageEnabled(0), 0) << "refused page requests changed a page";
}

TEST_F(Kw2000Test, GuardedServicesWaitForTheKey) {
    // Turns the lock on with a fixed seed, which the seed request below must return as 12 34.
    m_responder.SetSecureAccess(true, 0x1234);
    // The key comes from the production function, so this test covers how keys are compared and
    // what they open, not the key calculation itself.
    const uint16_t key = tarvik::KeyFromSeed(0x1234);
    const uint8_t keyHigh = static_cast<uint8_t>(key >> 8);
    const uint8_t keyLow = static_cast<uint8_t>(key & 0xFF);
    // Each request is long enough and names a valid address or page, so the lock is the only
    // ground for refusal. The 0x38 entry points at 0x1000, where the ROM pattern holds 0x01, the
    // routine byte the kernel tests use.
    const Bytes guarded[] = {
        {0x15, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
        {0x16, 0x01},
        {0x23, 0x00, 0x10, 0x00, 0x04},
        {0x30, 0x05},
        {0x38, 0x00, 0x10, 0x00},
        {0x3D, 0x00, 0x20, 0x00, 0x01, 0x42},
    };
    for (const Bytes& request : guarded) {
        EXPECT_EQ(Serve(request), (Bytes{0x7F, request[0], 0x33})) << "service " << int{request[0]};
    }
    EXPECT_EQ(Ram(0x2000, 1), (Bytes{0x03})) << "a refused write changed memory";
    EXPECT_EQ(m_memory.GetPageEnabled(0), 0) << "a refused page request changed a page";

    EXPECT_EQ(Serve({0x27, 0x01}), (Bytes{0x67, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Serve({0x21, 0x02}), kNone) << "the record is not guarded";
    // One flipped bit makes the key wrong. The next read shows the lock still holds, and the line
    // after it that a failed try does not bar the right key.
    EXPECT_EQ(Serve({0x27, 0x02, keyHigh, static_cast<uint8_t>(keyLow ^ 1)}), (Bytes{0x7F, 0x27, 0x33}));
    EXPECT_EQ(Serve({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x7F, 0x23, 0x33}));
    EXPECT_EQ(Serve({0x27, 0x02, keyHigh, keyLow}), (Bytes{0x67, 0x02, 0x34}));
    EXPECT_EQ(Serve({0x23, 0x00, 0x10, 0x00, 0x04}), Join({0x63}, Rom(0x1000, 4)));
    EXPECT_EQ(Serve({0x30, 0x07}), (Bytes{0x70, 0x07}));

    // Called directly instead of waiting for silence; it must bring the lock back after a
    // successful key.
    m_responder.OnKeepAliveTimeout(&m_port, &m_memory);
    EXPECT_EQ(Serve({0x23, 0x00, 0x10, 0x00, 0x04}), (Bytes{0x7F, 0x23, 0x33})) << "locked again";
}

// Follows one page through set, read back, write, read and disable. Page numbers count from 1 in
// requests and from 0 in answers, so page 4 reads back as 0x03.
TEST_F(Kw2000Test, OverlayPagesAreSetReadBackAndShadowROM) {
    // Page 1 copies the 512 ROM bytes at 0x1000 and is enabled; it then reads back as index 0.
    const Bytes romAtPage = Rom(0x1000, 512);
    EXPECT_EQ(Serve({0x15, 0x01, 0x00, 0x00, 0x10, 0x00, 0x03}), (Bytes{0x55}));
    EXPECT_EQ(Serve({0x16, 0x01}), (Bytes{0x56, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01}));
    EXPECT_EQ(Serve({0x16, 0x04}), (Bytes{0x56, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // A write through the page changes the page, not ROM.
    EXPECT_EQ(Serve({0x3D, 0x00, 0x10, 0x05, 0x01, 0xEE}), (Bytes{0x7D}));
    // Image reads bypass the pages, so this still finds the pattern byte 0x24 (5 * 7 + 1) and not
    // the 0xEE just written.
    EXPECT_EQ(Rom(0x1005, 1), Bytes{romAtPage[5]});
    // The read of 0x40 bytes from 0x0FE0 crosses into the page at 0x1000: 32 bytes come from ROM
    // and 32 from the page, whose sixth byte is now 0xEE.
    Bytes expected = Join({0x63}, Rom(0x0FE0, 32));
    Bytes pageStart(romAtPage.begin(), romAtPage.begin() + 32);
    pageStart[5] = 0xEE;
    expected = Join(expected, pageStart);
    EXPECT_EQ(Serve({0x23, 0x00, 0x0F, 0xE0, 0x40}), expected);

    // Set again without the copy and disabled: ROM shows through again.
    EXPECT_EQ(Serve({0x15, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00}), (Bytes{0x55}));
    // Disabling clears only the last byte of the answer; the page keeps its address 0x1000.
    EXPECT_EQ(Serve({0x16, 0x01}), (Bytes{0x56, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(Serve({0x23, 0x00, 0x10, 0x05, 0x01}), Join({0x63}, Rom(0x1005, 1)));
}

TEST_F(Kw2000Test, TheRecordHasItsFixedBytesAndDrawsTheOthersInTheirRanges) {
    // Offsets of the drawn bytes and their ranges; every other byte is fixed.
    struct Drawn {
        // A drawn byte lies in low to low + count - 1: offset 7 with 0x64 and 15 runs from 0x64 to
        // 0x72. Offsets count from the first byte after 61 01.
        int offset;
        uint8_t low;
        int count;
    };
    const Drawn drawn[] = {
        {7, 0x64, 15}, {8, 0x87, 10}, {9, 0x0A, 5},   {10, 0x64, 8},  {11, 0x14, 5},
        {12, 0xC8, 8}, {13, 0x8E, 4}, {14, 0x4D, 4},  {15, 0x3C, 4},  {17, 0x1C, 6},
        {18, 0x1C, 6}, {19, 0x1C, 6}, {20, 0x1C, 6},  {21, 0xC8, 20}, {22, 0x1E, 4},
        {23, 0x40, 5}, {24, 0x64, 8}, {25, 0x64, 8},  {26, 0x0A, 5},  {29, 0x05, 3},
        {30, 0x82, 8}, {34, 0x32, 6}, {35, 0x87, 15}, {36, 0x32, 6},  {37, 0x32, 6},
    };
    // Zeros at drawn offsets are placeholders and are not compared. Offsets 16 and 42 to 45 are
    // not drawn, so those really must be zero.
    const Bytes fixed = {0x02, 0x11, 0x11, 0x01, 0x22, 0x22, 0x02, 0,    0,    0,    0,    0,
                         0,    0,    0,    0,    0x00, 0,    0,    0,    0,    0,    0,    0,
                         0,    0,    0,    0x48, 0x44, 0,    0,    0x42, 0x45, 0x8E, 0,    0,
                         0,    0,    0x11, 0x22, 0x44, 0x88, 0,    0,    0,    0,    0x69, 0x64};
    std::vector<bool> isDrawn(48, false);
    for (const Drawn& d : drawn) {
        isDrawn[d.offset] = true;
    }
    // Many records, so that every drawn byte shows it stays in its range and takes more than one value.
    std::vector<std::vector<bool>> seen(48, std::vector<bool>(256, false));
    Bytes first;
    for (int n = 0; n < 400; ++n) {
        // Requests in the same clock tick could draw the same values. Twenty pauses of 2 ms spread
        // the 400 requests over some 40 ms, so the seeds differ.
        if (n % 20 == 0) {
            platform::SleepMs(2);  // the generator is seeded from the clock at every request
        }
        const Bytes answer = Serve({0x21, 0x01});
        // Two answer bytes and 48 record bytes. A wrong size has to end the test here, since the
        // loop below indexes up to answer[49].
        ASSERT_EQ(answer.size(), 50u);
        ASSERT_EQ(answer[0], 0x61);
        ASSERT_EQ(answer[1], 0x01);
        for (int i = 0; i < 48; ++i) {
            const uint8_t value = answer[2 + i];
            seen[i][value] = true;
            if (!isDrawn[i]) {
                EXPECT_EQ(value, fixed[i]) << "fixed byte " << i;
            }
        }
    }
    // Checked after all requests, so an out-of-range value is reported once per offset however
    // often it was drawn.
    for (const Drawn& d : drawn) {
        int values = 0;
        for (int v = 0; v < 256; ++v) {
            if (seen[d.offset][v]) {
                ++values;
                EXPECT_TRUE(v >= d.low && v < d.low + d.count) << "byte " << d.offset << " drew " << v;
            }
        }
        EXPECT_GT(values, 1) << "byte " << d.offset << " never changed";
    }
}

// A routine byte 0x01 written at 0x2000, secure access on and locked.
class Kw2000KernelTest : public Kw2000Test {
protected:
    void SetUp() override {
        Kw2000Test::SetUp();
        // The routine byte is written through the responder's own 0x3D service, which a lock would
        // refuse, so secure access is switched off first.
        m_responder.SetSecureAccess(false, 0);
        ASSERT_EQ(Serve({0x3D, 0x00, 0x20, 0x00, 0x01, 0x01}), (Bytes{0x7D}));
    }
    static inline const Bytes kEnter{0x38, 0x00, 0x20, 0x00};

    // The kernel's answers, once ServiceRequest has returned from it.
    std::vector<Bytes> RunKernel(const std::vector<Bytes>& requests) {
        // The entry request and all that follow are queued up front, because the kernel fetches
        // its requests inside this one ServiceRequest call. The list returned starts with the
        // entry's own answer, 0x78. Unless the requests end with 0x17, the call returns only on a
        // keep-alive time-out or a stop request, so set m_keepAliveMs to suit.
        m_port.Script(kEnter);
        for (const Bytes& request : requests) {
            m_port.Script(request);
        }
        EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
        return m_port.TakeSent();
    }
};

TEST_F(Kw2000KernelTest, TakesWritesEvenWhileLockedUntilItIsLeft) {
    m_responder.SetSecureAccess(true, 0x4321);  // locked: outside the kernel 0x3D is refused
    // Far longer than the test takes, so a slow machine does not end the kernel by time-out.
    m_responder.m_keepAliveMs = 60000;
    m_port.Script({0x38, 0x00, 0x20, 0x00});
    EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
    EXPECT_EQ(m_port.TakeSent(), std::vector<Bytes>{(Bytes{0x7F, 0x38, 0x33})});

    // Entry itself is guarded, as the refusal above shows, so access is opened before the kernel
    // is run.
    m_responder.SetSecureAccess(false, 0);
    const std::vector<Bytes> answers = RunKernel({
        {0x23, 0x00, 0x10, 0x00, 0x04},
        {0x3D, 0x00, 0x21, 0x00, 0x02, 0xCA, 0xFE},
        {0x3D, 0x00, 0x40, 0x00, 0x01, 0xCA},
        {0x3D, 0x00, 0x21, 0x10, 0x02, 0xCA},
        {0x81},
        {0x00, 0x81},
        {0x00, 0x42},
        {0x17},
    });
    // Nine requests with the entry, but eight answers: 00 42 gets none. The read that works in
    // normal service is refused here with 0x12.
    EXPECT_EQ(answers, (std::vector<Bytes>{{0x78},
                                           {0x7F, 0x23, 0x12},
                                           {0x7D},
                                           {0x7F, 0x3D, 0x31},
                                           {0x7F, 0x3D, 0x12},
                                           Kw2000FakePort::kAcknowledged,
                                           Kw2000FakePort::kAcknowledged,
                                           {0x57}}));
    EXPECT_EQ(Ram(0x2100, 2), (Bytes{0xCA, 0xFE}));
    // Just one entry is logged, so the refused attempt above left no line.
    EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{"Entering Flash Kernel", "Exit Flash Kernel"}));
    EXPECT_EQ(Serve({0x17}), (Bytes{0x7F, 0x17, 0x12})) << "back in normal service";
}

TEST_F(Kw2000KernelTest, WritesInsideTheKernelIgnoreTheLock) {
    m_responder.SetSecureAccess(true, 0x4321);
    const uint16_t key = tarvik::KeyFromSeed(0x4321);
    // With secure access on, the key must be accepted first or the entry request would be refused.
    ASSERT_EQ(Serve({0x27, 0x02, static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)}),
              (Bytes{0x67, 0x02, 0x34}));
    m_responder.m_keepAliveMs = 60000;
    // Inside the kernel the lock comes back (as a keep-alive time-out of the session would set it);
    // the kernel's writes do not look at it.
    m_port.m_onRequest = [this](const Bytes& request) {
        // The entry request is left out because the hook runs before the responder looks at it;
        // locking then would refuse the entry.
        if (request[0] != 0x38) {
            m_responder.m_locked = 1;
        }
    };
    const std::vector<Bytes> answers = RunKernel({{0x3D, 0x00, 0x22, 0x00, 0x01, 0x99}, {0x17}});
    EXPECT_EQ(answers, (std::vector<Bytes>{{0x78}, {0x7D}, {0x57}}));
    EXPECT_EQ(Ram(0x2200, 1), Bytes{0x99});
    // Back in normal service the same kind of write meets the lock, which the hook, still
    // installed, sets again for this request.
    EXPECT_EQ(Serve({0x3D, 0x00, 0x22, 0x00, 0x01, 0x98}), (Bytes{0x7F, 0x3D, 0x33})) << "outside it does";
}

TEST_F(Kw2000KernelTest, SilenceLongerThanTheKeepAliveTimeEndsIt) {
    // Short enough to wait out, yet ample for the scripted write. After that the port returns only
    // empty receives until the time is up.
    m_responder.m_keepAliveMs = 200;
    const uint32_t start = platform::TickCount();
    const std::vector<Bytes> answers = RunKernel({{0x3D, 0x00, 0x23, 0x00, 0x01, 0x77}});
    // Unsigned subtraction gives the right difference even when the tick counter wraps between the
    // two readings.
    const uint32_t elapsed = platform::TickCount() - start;
    EXPECT_GE(elapsed, 200u);
    EXPECT_EQ(answers, (std::vector<Bytes>{{0x78}, {0x7D}}));
    EXPECT_EQ(m_log.Lines(),
              (std::vector<std::string>{"Entering Flash Kernel", "I/O Timeout, exit Flash Kernel"}));
    EXPECT_EQ(Ram(0x2300, 1), Bytes{0x77}) << "what the kernel wrote stays";
}

TEST_F(Kw2000KernelTest, AStopRequestEndsItAtItsNextWait) {
    // Ten minutes, so returning within the 60 seconds checked below can only come from the stop
    // request.
    m_responder.m_keepAliveMs = 600000;
    std::stop_source stop;
    m_responder.SetStopToken(stop.get_token());
    // The request has to come from a second thread, since RunKernel blocks this one until the
    // kernel ends.
    std::thread window([&stop] {
        platform::SleepMs(100);
        stop.request_stop();
    });
    const uint32_t start = platform::TickCount();
    const std::vector<Bytes> answers = RunKernel({});
    // The thread holds a reference to stop and must be joined before either is destroyed;
    // destroying a joinable std::thread ends the program.
    window.join();
    EXPECT_LT(platform::TickCount() - start, 60000u) << "the kernel waited for its keep-alive time";
    // A stopped kernel sends no 0x57 and logs no exit line, unlike one left by 0x17 or by
    // time-out.
    EXPECT_EQ(answers, std::vector<Bytes>{Bytes{0x78}});
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"Entering Flash Kernel"});
}

TEST_F(Kw2000KernelTest, TheKeepAliveTimeIsReadAtEveryCheck) {
    m_responder.m_keepAliveMs = 600000;
    std::thread window([this] {
        platform::SleepMs(100);
        // By now the line has been silent for about 100 ms, already over the new limit, so the
        // next check ends the kernel. The member is written here while the kernel reads it on
        // another thread, so its type must allow that.
        m_responder.m_keepAliveMs = 50;
    });
    const uint32_t start = platform::TickCount();
    RunKernel({});
    window.join();
    EXPECT_LT(platform::TickCount() - start, 60000u) << "the kernel kept the keep-alive time of its start";
    EXPECT_EQ(m_log.Lines().back(), "I/O Timeout, exit Flash Kernel");
}

}  // namespace
