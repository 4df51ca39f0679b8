/*
 * Drives the ALDL responder with scripted frames and checks what it answers and what it leaves in
 * emulated memory. Each test gets a fresh fixture whose ROM and RAM hold known patterns; Serve
 * clears the port's record, scripts one frame, runs ServiceRequest and returns the single answer
 * or nothing. The tests cover reads, writes, secure access, short frames and creation through the
 * runtime class. Lock state and memory changes carry over between the requests of one test, so the
 * order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/responders/Aldl.h"
#include "tarvik/responders/tests/FakePort.h"

namespace {

using tarvik_test::AldlFrame;
using tarvik_test::Bytes;
using tarvik_test::FakePort;

// The default ranges: ROM 0x0000..0x1FFF, RAM 0x2000..0x2FFF, each image filled with a pattern that
// tells one address from another.
class AldlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_memory.AllocateImages({0x0000, 0x1FFF, 0x2000, 0x2FFF});
        m_rom.resize(m_memory.RomSize());
        for (size_t i = 0; i < m_rom.size(); ++i) {
            // Multiplying by an odd number makes any 256 neighbouring bytes differ from each
            // other; the pattern then repeats, so offsets 256 apart hold the same value. Offset
            // 0x0100 therefore holds 0x01, as offset 0 does.
            m_rom[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        m_ram.resize(m_memory.RamSize());
        for (size_t i = 0; i < m_ram.size(); ++i) {
            m_ram[i] = static_cast<uint8_t>(i * 13 + 3);
        }
        // A fatal failure in SetUp keeps the test body from running, so no test compares against
        // images that were not filled.
        ASSERT_TRUE(m_memory.WriteDirect(0x0000, static_cast<uint32_t>(m_rom.size()), m_rom.data()));
        ASSERT_TRUE(m_memory.WriteDirect(0x2000, static_cast<uint32_t>(m_ram.size()), m_ram.data()));
    }

    // The byte the memory holds at a target address.
    uint8_t At(uint32_t address) const {
        uint8_t byte = 0xEE;
        EXPECT_TRUE(m_memory.ReadDirect(address, 1, &byte));
        return byte;
    }

    // One request through the responder: what it sent, if anything.
    std::optional<Bytes> Serve(const Bytes& frame) {
        m_port.ClearSent();
        m_port.Script(frame);
        EXPECT_TRUE(m_responder.ServiceRequest(&m_port, &m_memory));
        const auto sent = m_port.Sent();
        // An expectation rather than an assertion, because a fatal gtest assertion cannot be used
        // in a function that returns a value.
        EXPECT_LE(sent.size(), 1u);
        if (sent.empty()) {
            return std::nullopt;
        }
        return sent.front();
    }

    // Builds the expected read answer: mode 0x02 and 64 bytes of the image. The offset counts from
    // the image's start, so address 0x2FC0 is RAM offset 0x0FC0, and offset + 64 must not exceed
    // the image's size.
    static Bytes ReadAnswer(const Bytes& image, size_t offset) {
        Bytes answer{0x02};
        answer.insert(answer.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                      image.begin() + static_cast<std::ptrdiff_t>(offset + 64));
        return answer;
    }

    // A read whose 64 bytes do not all lie in one image is answered at full length, with 0xFF in
    // place of data.
    static Bytes Unresolved() {
        Bytes answer{0x02};
        answer.insert(answer.end(), 64, 0xFF);
        return answer;
    }

    tarvik::EmulatedMemory m_memory;
    Bytes m_rom;  // the patterns the images were filled with
    Bytes m_ram;
    FakePort m_port;
    tarvik::CAldlTransaction m_responder;
};

struct ModeCase {
    std::string name;
    Bytes request;                // data after identifier and length byte
    std::optional<Bytes> answer;  // data of the answer frame, or no answer
};

TEST_F(AldlTest, ModesWithSecureAccessOff) {
    // The cases share one responder and one memory, and the expected reads are copied from the
    // pattern before the first request runs. Reading 64 bytes from 0x1FC0 ends exactly at 0x1FFF,
    // while 0x1FC1 would end at 0x2000, already in RAM. A write outside both ranges gets the same
    // answer as a stored one.
    const ModeCase cases[] = {
        {"read inside ROM, last byte at its end", {0x02, 0x1F, 0xC0}, ReadAnswer(m_rom, 0x1FC0)},
        {"read inside RAM", {0x02, 0x2F, 0xC0}, ReadAnswer(m_ram, 0x0FC0)},
        {"read one byte past ROM's end", {0x02, 0x1F, 0xC1}, Unresolved()},
        {"read straddling ROM and RAM", {0x02, 0x1F, 0xE0}, Unresolved()},
        {"read outside both ranges", {0x02, 0x80, 0x00}, Unresolved()},
        {"read at the top of the address space", {0x02, 0xFF, 0xFF}, Unresolved()},
        {"read with a byte to spare", {0x02, 0x00, 0x40, 0x99}, ReadAnswer(m_rom, 0x0040)},
        {"write inside RAM", {0x11, 0x20, 0x10, 0x77}, Bytes{0x11, 0x00}},
        {"write outside both ranges", {0x11, 0x90, 0x00, 0x77}, Bytes{0x11, 0x00}},
        {"seed request", {0x0D, 0x01}, Bytes{0x0D, 0x01, 0x00, 0x00}},
        {"any key", {0x0D, 0x02, 0x12, 0x34}, Bytes{0x0D, 0x02, 0xAA}},
        {"security with another sub-byte", {0x0D, 0x03, 0x00, 0x00}, std::nullopt},
        {"mode 0x01", {0x01, 0x00}, std::nullopt},
        {"unknown mode", {0x05, 0x00, 0x00}, std::nullopt},
        {"unknown mode 0xFF", {0xFF}, std::nullopt},
        // Requests shorter than their mode needs: the stale bytes behind them must not be used.
        {"frame without data", {}, std::nullopt},
        {"read without address", {0x02}, std::nullopt},
        {"read with half an address", {0x02, 0x1F}, std::nullopt},
        {"write without value", {0x11, 0x20, 0x10}, std::nullopt},
        {"write without address", {0x11}, std::nullopt},
        {"security without sub-byte", {0x0D}, std::nullopt},
        {"key without key bytes", {0x0D, 0x02}, std::nullopt},
        {"key with one key byte", {0x0D, 0x02, 0x12}, std::nullopt},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(AldlFrame(c.request)), c.answer);
    }
}

TEST_F(AldlTest, FramesShorterThanTheirHeaderAreNotAnswered) {
    // Length bytes 0x53 and 0x54 make frames of one and two bytes: no data byte arrived at all.
    for (const Bytes& frame : {Bytes{0xF4}, Bytes{0xF4, 0x54}}) {
        // Serve also expects ServiceRequest to return true, so these frames must count as received
        // although they stay unanswered.
        EXPECT_EQ(Serve(frame), std::nullopt);
    }
}

TEST_F(AldlTest, NoFrameReturnsFalse) {
    EXPECT_FALSE(m_responder.ServiceRequest(&m_port, &m_memory));
    EXPECT_TRUE(m_port.Sent().empty());
}

TEST_F(AldlTest, WritesReachRomAndRamAndReadBack) {
    EXPECT_EQ(Serve(AldlFrame({0x11, 0x01, 0x00, 0x5A})), (Bytes{0x11, 0x00}));
    EXPECT_EQ(At(0x0100), 0x5A);
    const auto rom = Serve(AldlFrame({0x02, 0x01, 0x00}));
    ASSERT_TRUE(rom.has_value());
    EXPECT_EQ((*rom)[1], 0x5A);

    EXPECT_EQ(Serve(AldlFrame({0x11, 0x2F, 0xFF, 0xA5})), (Bytes{0x11, 0x00}));
    EXPECT_EQ(At(0x2FFF), 0xA5);
    const auto ram = Serve(AldlFrame({0x02, 0x2F, 0xC0}));
    ASSERT_TRUE(ram.has_value());
    // A read from 0x2FC0 covers 64 bytes up to 0x2FFF, so the byte just written is the last of the
    // answer.
    EXPECT_EQ(ram->back(), 0xA5);
}

TEST_F(AldlTest, WriteWithoutValueLeavesMemoryAlone) {
    // The stale byte behind the short frame is 0x5A; nothing may be written from it.
    const uint8_t before = At(0x0100);
    EXPECT_EQ(Serve(AldlFrame({0x11, 0x01, 0x00})), std::nullopt);
    EXPECT_EQ(At(0x0100), before);
}

TEST_F(AldlTest, SecureAccessGuardsReadsAndWrites) {
    m_responder.SetSecureAccess(true, 0x1234);  // key 0x3463
    const Bytes read = AldlFrame({0x02, 0x00, 0x00});
    const Bytes write = AldlFrame({0x11, 0x01, 0x00, 0x42});
    // Still valid after the write below: the read covers 0x0000 to 0x003F and the write goes to
    // 0x0100.
    const std::optional<Bytes> served = ReadAnswer(m_rom, 0);

    EXPECT_EQ(Serve(read), std::nullopt) << "locked before any key";
    EXPECT_EQ(Serve(write), std::nullopt);
    // The pattern holds 0x01 there, so 0x42 could only come from the refused write.
    EXPECT_NE(At(0x0100), 0x42);
    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x01})), (Bytes{0x0D, 0x01, 0x12, 0x34})) << "the session's seed";
    EXPECT_EQ(Serve(read), std::nullopt) << "a seed request does not unlock";

    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x02, 0x34, 0x63})), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_EQ(Serve(read), served);
    EXPECT_EQ(Serve(write), (Bytes{0x11, 0x00}));
    EXPECT_EQ(At(0x0100), 0x42);

    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x02, 0x34, 0x64})), (Bytes{0x0D, 0x02, 0xCC})) << "wrong low byte";
    EXPECT_EQ(Serve(read), std::nullopt) << "a wrong key locks again";

    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x02, 0x35, 0x63})), (Bytes{0x0D, 0x02, 0xCC})) << "wrong high byte";
    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x02, 0x34, 0x63})), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_NE(Serve(read), std::nullopt);

    m_responder.OnKeepAliveTimeout(&m_port, &m_memory);
    EXPECT_EQ(Serve(read), std::nullopt) << "a keep-alive time-out locks again";
    EXPECT_EQ(Serve(AldlFrame({0x0D, 0x02, 0x34, 0x63})), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_EQ(Serve(read), served);
}

TEST_F(AldlTest, UnknownModesAnsweredWhileLockedCountAsTraffic) {
    // The check for traffic sits in Serve, which expects true from ServiceRequest for each of
    // these frames.
    m_responder.SetSecureAccess(true, 0x0001);
    // A refused read, a mode 0x01 and an unknown mode all report a received frame.
    EXPECT_EQ(Serve(AldlFrame({0x02, 0x00, 0x00})), std::nullopt);
    EXPECT_EQ(Serve(AldlFrame({0x01})), std::nullopt);
    EXPECT_EQ(Serve(AldlFrame({0x33})), std::nullopt);
}

TEST_F(AldlTest, CreatedByClassName) {
    const platform::CRuntimeClass* runtimeClass = RUNTIME_CLASS(tarvik::CAldlTransaction);
    std::unique_ptr<platform::CObject> object(runtimeClass->CreateObject());
    auto* responder = dynamic_cast<tarvik::CAldlTransaction*>(object.get());
    ASSERT_NE(responder, nullptr);
    // A new responder starts locked but with secure access off, and IsGuardedAllowed lets guarded
    // services through in that state.
    EXPECT_EQ(responder->m_locked, 1);
    EXPECT_EQ(responder->m_securityEnabled, 0);
    EXPECT_STREQ(responder->GetRuntimeClass()->m_className, "CAldlTransaction");
}

}  // namespace
