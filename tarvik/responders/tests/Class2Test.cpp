/*
 * Runs the Class 2 responder against a fake port and a memory of 32 KB ROM and 4 KB RAM, and
 * checks the messages it sends and the bytes it stores. Requests are written as data bytes, framed
 * by Class2Frame and queued with Script; ServiceRequest takes one frame, and more when an upload
 * waits for replies. Definitions, lock state and memory contents last for a whole test, since the
 * fixture holds one responder, port and memory per test. After each test TearDown checks that the
 * port's locks were released and that the port was not used without its lock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/responders/Class2.h"
#include "tarvik/responders/tests/Class2FakePort.h"
#include "tests/support/RecordingLog.h"

namespace {

using tarvik_test::Bytes;
using tarvik_test::Class2FakePort;
using tarvik_test::Class2Frame;

constexpr uint32_t kRomStart = 0x8000;
constexpr uint32_t kRomEnd = 0xFFFF;
constexpr uint32_t kRamStart = 0x2000;
constexpr uint32_t kRamEnd = 0x2FFF;

// Computed from the target address, not from the offset in the image. Only the low address byte
// decides the value, so addresses 256 apart hold the same byte: 0x9000, 0x9100 and 0x9200 all hold
// 0x01.
uint8_t RomPattern(uint32_t address) {
    return static_cast<uint8_t>(address * 7 + 1);
}
uint8_t RamPattern(uint32_t address) {
    return static_cast<uint8_t>(address * 13 + 3);
}

Bytes Pattern(uint8_t (*pattern)(uint32_t), uint32_t address, uint32_t count) {
    Bytes bytes;
    for (uint32_t i = 0; i < count; ++i) {
        bytes.push_back(pattern(address + i));
    }
    return bytes;
}

// Two bytes, most significant first, of the 16-bit sum of the bytes.
Bytes Sum16(const Bytes& bytes) {
    uint16_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint16_t>(sum + b);
    }
    return {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum & 0xFF)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A download request: 36 sub L1 L0 A2 A1 A0 data C1 C0, the checksum over sub .. data.
Bytes Download(uint32_t address, const Bytes& data, int checksumError = 0) {
    const Bytes body = Concat({{0x00, static_cast<uint8_t>(data.size() >> 8),
                                static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)},
                               data});
    // For data 01 02 at 0x2000 the body is 00 00 02 00 20 00 01 02, whose sum is 0x0025; a
    // checksumError of 1 sends 00 26 instead. The error changes the low byte only and does not
    // carry into the high byte. The service byte 0x36 stays outside the sum.
    Bytes sum = Sum16(body);
    sum[1] = static_cast<uint8_t>(sum[1] + checksumError);
    return Concat({{0x36}, body, sum});
}

// The ROM and RAM of a characterization file's typical map, each filled with a pattern that tells one
// address from another.
class Class2Test : public ::testing::Test {
protected:
    void SetUp() override {
        m_memory.AllocateImages({kRomStart, kRomEnd, kRamStart, kRamEnd});
        const Bytes rom = Pattern(RomPattern, kRomStart, kRomEnd - kRomStart + 1);
        const Bytes ram = Pattern(RamPattern, kRamStart, kRamEnd - kRamStart + 1);
        ASSERT_TRUE(m_memory.WriteMemory(kRomStart, static_cast<uint32_t>(rom.size()), rom.data()));
        ASSERT_TRUE(m_memory.WriteMemory(kRamStart, static_cast<uint32_t>(ram.size()), ram.data()));
    }
    void TearDown() override {
        // Compared as counts, so a lock refused by a busy port, which the fake does not count,
        // must not be followed by an Unlock.
        EXPECT_EQ(m_port.m_locks.load(), m_port.m_unlocks.load()) << "the port's lock was left held";
        EXPECT_EQ(m_port.m_unlockedUses.load(), 0) << "the port was used without its lock";
    }

    // Every message the responder sent for one request (data as given to Send).
    std::vector<Bytes> ServeAll(const Bytes& data, bool longForm = false) {
        // Dropping earlier messages first makes the result this request's alone. Data of more than
        // ten bytes goes out in the long form even when longForm is false.
        m_port.ClearSent();
        m_port.Script(Class2Frame(data, longForm));
        EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
        return m_port.Sent();
    }
    // The one answer to a request, or none.
    std::optional<Bytes> Serve(const Bytes& data) {
        const std::vector<Bytes> sent = ServeAll(data);
        EXPECT_LE(sent.size(), 1u);
        if (sent.empty()) {
            return std::nullopt;
        }
        return sent.front();
    }
    Bytes Read(uint32_t address, uint32_t count) {
        Bytes bytes(count);
        EXPECT_TRUE(m_memory.ReadMemory(address, count, bytes.data()));
        return bytes;
    }

    tarvik::EmulatedMemory m_memory;
    Class2FakePort m_port;
    tarvik::CClass2Transaction m_responder;
};

struct ServiceCase {
    std::string name;
    Bytes request;
    std::optional<Bytes> answer;
};

TEST_F(Class2Test, ServicesWithSecureAccessOff) {
    // A positive answer starts with the service byte plus 0x40, as 0x23 becomes 0x63. A refused
    // read starts with 0x7F, repeats the request and ends with the reason, here 0x31 for out of
    // range. Size bytes 0x04 and 0x00 both bring four bytes; from 0x2FFD only three are left
    // before RAM ends. A download refused for its range or for having no data names 0x34 in the
    // answer, not 0x36.
    const ServiceCase cases[] = {
        {"read in RAM",
         {0x23, 0x00, 0x21, 0x40, 0x04},
         Concat({{0x63, 0x21, 0x40}, Pattern(RamPattern, 0x2140, 4)})},
        {"read in ROM, last byte at its end",
         {0x23, 0x00, 0xFF, 0xFC, 0x00},
         Concat({{0x63, 0xFF, 0xFC}, Pattern(RomPattern, 0xFFFC, 4)})},
        {"read at RamEnd - 2",
         {0x23, 0x00, 0x2F, 0xFD, 0x09},
         Bytes{0x7F, 0x23, 0x00, 0x2F, 0xFD, 0x09, 0x31}},
        {"read outside both",
         {0x23, 0x12, 0x00, 0x00, 0x01},
         Bytes{0x7F, 0x23, 0x12, 0x00, 0x00, 0x01, 0x31}},
        {"seed", {0x27, 0x01}, Bytes{0x67, 0x01, 0x00, 0x00}},
        {"any key", {0x27, 0x02, 0xBE, 0xEF}, Bytes{0x67, 0x02, 0x34}},
        {"security with another sub-byte", {0x27, 0x03, 0x00, 0x00}, std::nullopt},
        {"request download", {0x34, 0x00, 0x01, 0x00}, Bytes{0x74, 0x44}},
        {"read defined with another second byte",
         {0x2A, 0x02, 0x05},
         Bytes{0x7F, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12}},
        {"read defined, undefined identifier", {0x2A, 0x01, 0x06}, Bytes{0x6A, 0x06, 0x00, 0x00, 0x00, 0x00}},
        {"read defined, identifier 0xFF", {0x2A, 0x01, 0xFF}, std::nullopt},
        {"define keeps the whole size byte", {0x2C, 0x07, 0xF2, 0x00, 0x20, 0x00}, Bytes{0x6C, 0x07, 0xF2}},
        {"upload outside both", {0x35, 0x00, 0x10, 0x00, 0x40, 0x00}, Bytes{0x75, 0x52}},
        {"upload straddling RAM's end", {0x35, 0x00, 0x10, 0x00, 0x2F, 0xF8}, Bytes{0x75, 0x52}},
        {"download outside both", Download(0x4000, {0x01}), Bytes{0x7F, 0x34, 0x22}},
        {"download of no bytes", Download(0x2000, {}), Bytes{0x7F, 0x34, 0x22}},
        {"download with a wrong checksum", Download(0x2000, {0x01, 0x02}, 1), Bytes{0x76, 0x00, 0x77}},
        {"unknown service", {0x3E, 0x00}, std::nullopt},
        {"service 0x63", {0x63, 0x00, 0x00}, std::nullopt},
        // Requests shorter than their service needs: the stale bytes behind them must not be used.
        {"read without size byte", {0x23, 0x00, 0x21, 0x40}, std::nullopt},
        {"security without sub-byte", {0x27}, std::nullopt},
        {"key with one key byte", {0x27, 0x02, 0xBE}, std::nullopt},
        {"read defined alone", {0x2A}, std::nullopt},
        {"define without address", {0x2C, 0x05, 0x02, 0x00, 0x20}, std::nullopt},
        {"upload without address", {0x35, 0x00, 0x10, 0x00, 0x20}, std::nullopt},
        {"download without address", {0x36, 0x00, 0x00, 0x01, 0x00, 0x20}, std::nullopt},
        {"download without its checksum",
         {0x36, 0x00, 0x00, 0x02, 0x00, 0x20, 0x00, 0xAA, 0xBB},
         std::nullopt},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(c.request), c.answer);
    }
    // Two refused cases carry data for 0x2000, where the pattern holds 03 10: the one with a wrong
    // checksum would have left 01 02, the one without a checksum AA BB.
    EXPECT_EQ(Read(0x2000, 2), Pattern(RamPattern, 0x2000, 2)) << "a refused download stored something";
}

TEST_F(Class2Test, FramesWithoutDataAreReceivedButNotAnswered) {
    // First bytes 0xED to 0xF3 make frames of 1 to 7 bytes: shorter than the form's own bytes.
    for (const Bytes& frame : {Bytes{0xED}, Bytes{0xF3, 0x6C, 0x10, 0xF0, 0x23, 0x00, 0x20}}) {
        m_port.ClearSent();
        // A short form's first byte is 0xEC plus the frame's length, and eight of its bytes are
        // not data. The second frame has 7 bytes, so the 0x23 at the data position must not be
        // taken for a read request.
        m_port.Script(frame);
        EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
        EXPECT_TRUE(m_port.Sent().empty());
    }
}

TEST_F(Class2Test, EveryRequestIsServedUnderThePortsLock) {
    // The lock is taken before the wait for a frame, so even a call that receives nothing locks
    // and unlocks once. The next call adds one more pair.
    EXPECT_FALSE(m_responder.ServiceRequest(&m_port, &m_memory)) << "no frame";
    EXPECT_EQ(m_port.m_locks.load(), 1);
    EXPECT_EQ(m_port.m_unlocks.load(), 1);
    EXPECT_TRUE(Serve({0x27, 0x01}).has_value());
    EXPECT_EQ(m_port.m_locks.load(), 2);
}

TEST_F(Class2Test, DownloadsStoreIntoRomAndRam) {
    EXPECT_EQ(Serve(Download(0x9000, {0xDE, 0xAD, 0xBE})), (Bytes{0x76, 0x00, 0x73}));
    EXPECT_EQ(Read(0x9000, 3), (Bytes{0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(Serve(Download(0x2FFE, {0x11, 0x22})), (Bytes{0x76, 0x00, 0x73}))
        << "the last two bytes of RAM";
    EXPECT_EQ(Read(0x2FFE, 2), (Bytes{0x11, 0x22}));
    // A download that does not fit a short form comes in the long one; its checksum still covers all.
    const Bytes data(200, 0xC3);
    // The data alone sum to 39000 and the six bytes before them add 233, so the checksum is 0x9941
    // and both of its bytes matter.
    ASSERT_EQ(ServeAll(Download(0x2100, data), true), (std::vector<Bytes>{{0x76, 0x00, 0x73}}));
    EXPECT_EQ(Read(0x2100, 200), data);
}

TEST_F(Class2Test, DefinedMessagesReadRamAtAnswerTime) {
    // A definition gives an identifier, a size byte and a 24-bit address, and its answer repeats
    // the first two. The size byte is not a plain count: 0x0B gives three bytes and 0x06 gives
    // one.
    EXPECT_EQ(Serve({0x2C, 0x05, 0x02, 0x00, 0x21, 0x00}), (Bytes{0x6C, 0x05, 0x02}));
    EXPECT_EQ(Serve({0x2C, 0x09, 0x04, 0x00, 0x21, 0x10}), (Bytes{0x6C, 0x09, 0x04}));
    EXPECT_EQ(Serve({0x2C, 0x0A, 0x0B, 0x00, 0x21, 0x20}), (Bytes{0x6C, 0x0A, 0x0B})) << "size code 3";
    EXPECT_EQ(Serve({0x2C, 0x0B, 0x06, 0x00, 0x21, 0x30}), (Bytes{0x6C, 0x0B, 0x06}))
        << "size code 6, 1 byte";
    EXPECT_EQ(Serve({0x2A, 0x01, 0x05}), Concat({{0x6A, 0x05}, Pattern(RamPattern, 0x2100, 2)}));

    const uint8_t changed[2] = {0xAB, 0xCD};
    ASSERT_TRUE(m_memory.WriteMemory(0x2100, 2, changed));
    // One answer per identifier, in the order asked. 0xFF gets no answer, and 0x06 was never
    // defined as an identifier (it was only a size byte above), so it answers four zeros. 0x05 now
    // brings AB CD although it was defined earlier: the definition keeps the place, not the
    // content.
    EXPECT_EQ(ServeAll({0x2A, 0x01, 0x05, 0xFF, 0x09, 0x0A, 0x0B, 0x06}),
              (std::vector<Bytes>{{0x6A, 0x05, 0xAB, 0xCD},
                                  Concat({{0x6A, 0x09}, Pattern(RamPattern, 0x2110, 4)}),
                                  Concat({{0x6A, 0x0A}, Pattern(RamPattern, 0x2120, 3)}),
                                  Concat({{0x6A, 0x0B}, Pattern(RamPattern, 0x2130, 1)}),
                                  {0x6A, 0x06, 0x00, 0x00, 0x00, 0x00}}));

    // Redefining an identifier moves it to the new address.
    EXPECT_EQ(Serve({0x2C, 0x05, 0x01, 0x00, 0x22, 0x00}), (Bytes{0x6C, 0x05, 0x01}));
    // Address 0x2200 holds the pattern's 0x03 while 0x2100 still holds 0xAB, so the single byte
    // shows that the new place is read.
    EXPECT_EQ(Serve({0x2A, 0x01, 0x05}), Concat({{0x6A, 0x05}, Pattern(RamPattern, 0x2200, 1)}));
}

TEST_F(Class2Test, IdentifierFeClearsEveryDefinitionAndIsDefinedItself) {
    Serve({0x2C, 0x05, 0x02, 0x00, 0x21, 0x00});
    EXPECT_EQ(Serve({0x2C, 0xFE, 0x01, 0x00, 0x23, 0x00}), (Bytes{0x6C, 0xFE, 0x01}));
    // Four zeros for 0x05 are the answer of an undefined identifier; a surviving definition would
    // bring two pattern bytes.
    EXPECT_EQ(ServeAll({0x2A, 0x01, 0x05, 0xFE}),
              (std::vector<Bytes>{{0x6A, 0x05, 0x00, 0x00, 0x00, 0x00},
                                  Concat({{0x6A, 0xFE}, Pattern(RamPattern, 0x2300, 1)})}));
}

TEST_F(Class2Test, DefinitionsOutsideTheRamImageAnswerZeros) {
    Serve({0x2C, 0x01, 0x04, 0x00, 0x2F, 0xFE});  // four bytes, two of them past RamEnd
    Serve({0x2C, 0x02, 0x02, 0x00, 0x1F, 0xFF});  // below RamStart
    Serve({0x2C, 0x03, 0x02, 0x00, 0x90, 0x00});  // in ROM, not RAM
    // The zeros come in the defined size: identifier 0x01 gives four, although two of its bytes
    // lie inside RAM, and 0x02 and 0x03 give two each. No part of a straddling range is returned.
    EXPECT_EQ(ServeAll({0x2A, 0x01, 0x01, 0x02, 0x03}),
              (std::vector<Bytes>{
                  {0x6A, 0x01, 0x00, 0x00, 0x00, 0x00}, {0x6A, 0x02, 0x00, 0x00}, {0x6A, 0x03, 0x00, 0x00}}));
}

TEST_F(Class2Test, ALongReadOfDefinedMessagesAnswersAtMostEight) {
    Bytes request{0x2A, 0x01};
    for (uint8_t id = 0x40; id < 0x4C; ++id) {
        request.push_back(id);  // twelve identifiers
    }
    const std::vector<Bytes> sent = ServeAll(request, true);
    // The answers are those for 0x40 to 0x47; the other four identifiers are dropped. Eight is
    // also what the short form's ten data bytes can hold after the two leading request bytes.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.back(), (Bytes{0x6A, 0x47, 0x00, 0x00, 0x00, 0x00}));
    // The same eight in the long form as in the short one: the count comes from the frame's length.
    EXPECT_EQ(ServeAll({0x2A, 0x01, 0x40, 0x41}, true).size(), 2u);
}

TEST_F(Class2Test, UploadSendsBlocksOfAtMost256BytesAfterEachReply) {
    // All replies are queued beforehand, because the whole upload runs inside the one
    // ServiceRequest call below. 600 is 0x0258 and splits into 256 + 256 + 88.
    m_port.Script(Class2Frame({0x35, 0x02, 0x58, 0x00, 0x90, 0x00}));  // 600 bytes at 0x9000
    m_port.Script(Class2Frame({0x76, 0x01, 0x73}));
    // 0x78 lets the upload go on just as 0x73 does.
    m_port.Script(Class2Frame({0x76, 0x01, 0x78}));
    m_port.Script(Class2Frame({0x76, 0x01, 0x73}));
    EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
    const std::vector<Bytes> sent = m_port.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (Bytes{0x75, 0x54}));
    const uint32_t starts[] = {0x9000, 0x9100, 0x9200};
    const uint32_t counts[] = {256, 256, 88};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each block carries sub-byte 0x01, its own length and its own address; the last one has
        // 01 00 58 00 92 00 before the data. The low address byte is written as 0x00, which holds
        // only while the starts are multiples of 256. Since the pattern repeats every 256 bytes,
        // the address field is what tells the blocks' starts apart.
        const Bytes body =
            Concat({{0x01, static_cast<uint8_t>(counts[i] >> 8), static_cast<uint8_t>(counts[i]), 0x00,
                     static_cast<uint8_t>(starts[i] >> 8), 0x00},
                    Pattern(RomPattern, starts[i], counts[i])});
        EXPECT_EQ(sent[i + 1], Concat({{0x36}, body, Sum16(body)}));
    }
    // The reply to the last block is read too; left in the queue, it would arrive as the next
    // request.
    EXPECT_EQ(m_port.Pending(), 0u);
}

TEST_F(Class2Test, UploadStopsAtAWrongReplyOrSilence) {
    m_port.Script(Class2Frame({0x35, 0x02, 0x58, 0x00, 0x20, 0x00}));
    m_port.Script(Class2Frame({0x76, 0x01, 0x77}));
    m_port.Script(Class2Frame({0x76, 0x01, 0x73}));  // too late: the upload has ended
    EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
    EXPECT_EQ(m_port.Sent().size(), 2u) << "the answer and the first block";
    EXPECT_EQ(m_port.Pending(), 1u);

    m_port.ClearSent();
    EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
    EXPECT_TRUE(m_port.Sent().empty()) << "the late reply is a request of its own, not answered";

    // 512 bytes, and the tool says nothing after the first block.
    EXPECT_EQ(ServeAll({0x35, 0x02, 0x00, 0x00, 0x20, 0x00}).size(), 2u);
}

TEST_F(Class2Test, AStopEndsAnUploadAfterTheBlockInFlight) {
    std::stop_source stop;
    m_responder.SetStopToken(stop.get_token());
    // Requested before the upload starts, so the stop is already visible at its first wait. Both
    // replies stay queued, which shows that none was read after the block.
    stop.request_stop();
    m_port.Script(Class2Frame({0x35, 0x02, 0x58, 0x00, 0x20, 0x00}));
    m_port.Script(Class2Frame({0x76, 0x01, 0x73}));
    m_port.Script(Class2Frame({0x76, 0x01, 0x73}));
    EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
    EXPECT_EQ(m_port.Sent().size(), 2u) << "the answer and the first block, no wait for the rest";
    EXPECT_EQ(m_port.Pending(), 2u);
}

TEST_F(Class2Test, EmptyUploadIsAcceptedUpToOnePastARangesEnd) {
    // An upload of no bytes sends no block, so nothing is read for it.
    EXPECT_EQ(ServeAll({0x35, 0x00, 0x00, 0x00, 0x20, 0x00}), (std::vector<Bytes>{{0x75, 0x54}}));
    // 0x3000 is one past RamEnd: zero bytes from there still touch the range's edge, while 0x3001
    // and 0x1FFF below lie outside it.
    EXPECT_EQ(ServeAll({0x35, 0x00, 0x00, 0x00, 0x30, 0x00}), (std::vector<Bytes>{{0x75, 0x54}}));
    EXPECT_EQ(ServeAll({0x35, 0x00, 0x00, 0x00, 0x30, 0x01}), (std::vector<Bytes>{{0x75, 0x52}}));
    EXPECT_EQ(ServeAll({0x35, 0x00, 0x00, 0x00, 0x1F, 0xFF}), (std::vector<Bytes>{{0x75, 0x52}}));
}

TEST_F(Class2Test, SecureAccessGuardsReadUploadAndDownloadRequest) {
    m_responder.SetSecureAccess(true, 0x1234);  // key 0x3463
    const Bytes read{0x23, 0x00, 0x21, 0x00, 0x04};
    const Bytes served = Concat({{0x63, 0x21, 0x00}, Pattern(RamPattern, 0x2100, 4)});
    // A locked read or upload repeats the request before the reason 0x33, but the refused download
    // request 0x34 gives only its service byte.
    EXPECT_EQ(Serve(read), (Bytes{0x7F, 0x23, 0x00, 0x21, 0x00, 0x04, 0x33}));
    EXPECT_EQ(Serve({0x34, 0x00}), (Bytes{0x7F, 0x34, 0x33}));
    EXPECT_EQ(Serve({0x35, 0x00, 0x10, 0x00, 0x21, 0x00}),
              (Bytes{0x7F, 0x35, 0x00, 0x10, 0x00, 0x21, 0x00, 0x33}));
    // Definitions and downloads are served whatever the lock.
    EXPECT_EQ(Serve({0x2C, 0x05, 0x01, 0x00, 0x21, 0x00}), (Bytes{0x6C, 0x05, 0x01}));
    // Goes to 0x2200, outside the four bytes at 0x2100 that served expects.
    EXPECT_EQ(Serve(Download(0x2200, {0x42})), (Bytes{0x76, 0x00, 0x73}));

    EXPECT_EQ(Serve({0x27, 0x01}), (Bytes{0x67, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Serve(read), (Bytes{0x7F, 0x23, 0x00, 0x21, 0x00, 0x04, 0x33})) << "a seed does not unlock";
    EXPECT_EQ(Serve({0x27, 0x02, 0x34, 0x63}), (Bytes{0x67, 0x02, 0x34}));
    EXPECT_EQ(Serve(read), served);
    EXPECT_EQ(Serve({0x34, 0x00}), (Bytes{0x74, 0x44}));
    EXPECT_EQ(Serve({0x27, 0x02, 0x34, 0x64}), (Bytes{0x67, 0x02, 0x35}));
    EXPECT_EQ(Serve(read), (Bytes{0x7F, 0x23, 0x00, 0x21, 0x00, 0x04, 0x33})) << "a wrong key locks again";
    EXPECT_EQ(Serve({0x27, 0x02, 0x34, 0x63}), (Bytes{0x67, 0x02, 0x34}));
    m_responder.OnKeepAliveTimeout(&m_port, &m_memory);
    EXPECT_EQ(Serve(read), (Bytes{0x7F, 0x23, 0x00, 0x21, 0x00, 0x04, 0x33})) << "locked after a time-out";
}

TEST_F(Class2Test, TestMessagesAreWrittenRawUnderTheLock) {
    const Bytes message{'T', '1', '2', '\r'};
    m_responder.SendTestMessage(message, &m_port);
    EXPECT_EQ(m_port.Raw(), std::vector<Bytes>{message});
    EXPECT_EQ(m_port.m_rawTimeoutMs, 500);
    EXPECT_EQ(m_port.m_rawEchoLength, 0) << "the echo length follows from the message";
    EXPECT_EQ(m_port.m_locks.load(), 1);

    m_responder.SendTestMessage(Bytes(129, 'T'), &m_port);
    EXPECT_EQ(m_port.Raw().size(), 1u) << "a message longer than its buffer is not sent";
    m_responder.SendTestMessage(Bytes(128, 'T'), &m_port);
    EXPECT_EQ(m_port.Raw().size(), 2u);
}

TEST_F(Class2Test, ATestMessageThatCannotGetThePortWithinOneReceiveIsNotSent) {
    test_support::RecordingLog log;
    tarvik::SetLogSink(&log, 0);
    m_port.m_busy = true;
    m_responder.SendTestMessage({'T', '1', '\r'}, &m_port);
    // The log object is local to this test, so the sink must be taken away before the test
    // returns.
    tarvik::SetLogSink(nullptr, 0);
    EXPECT_TRUE(m_port.Raw().empty());
    EXPECT_EQ(m_port.m_lockWaitMs.load(), static_cast<uint32_t>(m_port.m_defaultTimeoutMs));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Class II test message not sent: the port is busy"});
}

TEST_F(Class2Test, CreatedByClassName) {
    std::unique_ptr<platform::CObject> object(RUNTIME_CLASS(tarvik::CClass2Transaction)->CreateObject());
    auto* responder = dynamic_cast<tarvik::CClass2Transaction*>(object.get());
    ASSERT_NE(responder, nullptr);
    EXPECT_EQ(responder->m_locked, 1);
    EXPECT_EQ(responder->m_securityEnabled, 0);
    // Creating a responder must not by itself start the signal generators.
    EXPECT_FALSE(responder->GeneratorsAlive());
}

}  // namespace
