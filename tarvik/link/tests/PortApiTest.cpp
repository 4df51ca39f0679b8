// What the three protocol ports offer alike, one table over them: framing an answer and reading
// back what the line returns for it, the parameter record, Clone and Copy, and the keep-alive loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>

#include "tarvik/link/AldlPort.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CRs232Port;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct PortCase {
    const char* name;
    std::function<std::unique_ptr<CRs232Port>()> make;
    std::function<uint32_t(const tarvik::CPort&)> parameter;
    uint32_t defaultParameter;
    // Sets the far end of the line up as the protocol needs it.
    std::function<void(ScriptedLine&)> farEnd;
    Bytes keepAliveFrame;  // the loop's first write
};

template <typename Port>
std::function<std::unique_ptr<CRs232Port>()> Maker() {
    return [] { return std::make_unique<Port>(); };
}

// The bus interface does not echo; it answers a transmit command with seven bytes.
void BusInterface(ScriptedLine& line) {
    line.SetEchoBytes(0);
    line.SetTool([](const Bytes& written) {
        return !written.empty() && written[0] == 'X'
                   ? Bytes(written.begin(), written.begin() + std::min<size_t>(7, written.size()))
                   : Bytes(written.size() + 2, '?');
    });
}

Bytes Class2KeepAlive() {
    Bytes frame = Text("XB0004\r");
    frame.insert(frame.end(), {0x64, 0xF0, 0x10, 0x3F, 0x5D});
    return frame;
}

// Adds the checksum of the frames of the links whose checksum is the two's complement of the sum.
PortCase Aldl() {
    return PortCase{
        "Aldl",
        Maker<tarvik::CAldlPort>(),
        [](const tarvik::CPort& p) { return dynamic_cast<const tarvik::CAldlPort&>(p).m_deviceId; },
        tarvik::CAldlPort::kDefaultDeviceId,
        [](ScriptedLine&) {},
        Bytes{0xF4, 0x57, 0x01, 0x00, 0xB4}};
}

PortCase Class2() {
    return PortCase{
        "Class2",
        Maker<tarvik::CClass2Port>(),
        [](const tarvik::CPort& p) { return dynamic_cast<const tarvik::CClass2Port&>(p).m_ownAddress; },
        tarvik::CClass2Port::kDefaultOwnAddress,
        BusInterface,
        Class2KeepAlive()};
}

PortCase Kw2000() {
    return PortCase{
        "Kw2000",
        Maker<tarvik::CKw2000Port>(),
        [](const tarvik::CPort& p) { return dynamic_cast<const tarvik::CKw2000Port&>(p).m_testerAddress; },
        tarvik::CKw2000Port::kDefaultTesterAddress,
        [](ScriptedLine&) {},
        Bytes{0x80, 0xF1, 0x11, 0x02, 0x83, 0x00, 0x07}};
}

class PortFixture : public LinkFixture {
protected:
    std::unique_ptr<CRs232Port> MakePort(const PortCase& c) {
        c.farEnd(*Line());
        std::unique_ptr<CRs232Port> port = c.make();
        port->SetLineOptions(Options());
        return port;
    }
};

struct FrameCase {
    const char* name;
    PortCase port;
    uint32_t address;  // the port's address parameter
    Bytes data;
    Bytes frame;   // empty: the frame cannot be built and nothing is written
    int answered;  // what Send returns: the length of what the line gives back for the frame
};

class PortFrameTest : public PortFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PortFrameTest, SendFramesTheDataAndReadsBackWhatTheLineReturns) {
    const FrameCase& c = GetParam();
    const std::unique_ptr<CRs232Port> port = MakePort(c.port);
    const int32_t record[2] = {0, static_cast<int32_t>(c.address)};
    port->SetParameters(record);
    ASSERT_EQ(port->Open(), 1);
    std::copy(c.data.begin(), c.data.end(), port->GetTransmitData());
    EXPECT_EQ(port->Send(0, static_cast<int>(c.data.size())), c.answered);
    if (c.frame.empty()) {
        EXPECT_THAT(Line()->Writes(), IsEmpty());
    } else {
        EXPECT_THAT(Line()->Writes(), ElementsAre(c.frame));
    }
    EXPECT_EQ(Line()->BytesWaiting(), 0u) << "what the line returned stayed on it";
}

Bytes AldlFrame(uint8_t id, const Bytes& data) {
    return WithNegatedSum(Concat({id, static_cast<uint8_t>(0x55 + data.size())}, data));
}

Bytes Kw2000Frame(uint8_t tester, const Bytes& data) {
    return WithSum(Concat({0x80, tester, 0x11, static_cast<uint8_t>(data.size())}, data));
}

// The transmit command: "XB", the message length in four capital hexadecimal digits, CR, then the
// message (type, peer, own address, data) and its checksum.
Bytes Class2Command(const char* length, uint8_t own, const Bytes& data) {
    return WithNegatedSum(Concat(Concat(Text(length), {0x64, 0xF0, own}), data), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortFrameTest,
    ::testing::Values(
        FrameCase{"AldlConnectAnswer", Aldl(), 0xF4, {0x08}, {0xF4, 0x56, 0x08, 0xAE}, 4},
        FrameCase{"AldlTwoDataBytes", Aldl(), 0xF4, {0x01, 0x00}, {0xF4, 0x57, 0x01, 0x00, 0xB4}, 5},
        FrameCase{"AldlOnlyTheLowByteOfTheIdentifier", Aldl(), 0x1F4, {0x08}, {0xF4, 0x56, 0x08, 0xAE}, 4},
        FrameCase{"AldlOtherIdentifier", Aldl(), 0x10, {0x08}, {0x10, 0x56, 0x08, 0x92}, 4},
        FrameCase{"AldlNoData", Aldl(), 0xF4, {}, {0xF4, 0x55, 0xB7}, 3},
        FrameCase{"AldlEightyFiveBytesFit", Aldl(), 0xF4, Bytes(85, 0x01), AldlFrame(0xF4, Bytes(85, 0x01)),
                  88},
        FrameCase{"AldlEightySixBytesDoNot", Aldl(), 0xF4, Bytes(86, 0x01), {}, 0},
        FrameCase{
            "Kw2000KeepAlive", Kw2000(), 0xF1, {0x83, 0x00}, {0x80, 0xF1, 0x11, 0x02, 0x83, 0x00, 0x07}, 7},
        FrameCase{"Kw2000NegativeAnswer",
                  Kw2000(),
                  0xF1,
                  {0x7F, 0x23, 0x31},
                  WithSum({0x80, 0xF1, 0x11, 0x03, 0x7F, 0x23, 0x31}),
                  8},
        FrameCase{"Kw2000OnlyTheLowByteOfTheTester",
                  Kw2000(),
                  0x1F1,
                  {0x83, 0x00},
                  {0x80, 0xF1, 0x11, 0x02, 0x83, 0x00, 0x07},
                  7},
        FrameCase{"Kw2000OtherTester", Kw2000(), 0xF0, {0x7D}, WithSum({0x80, 0xF0, 0x11, 0x01, 0x7D}), 6},
        FrameCase{"Kw2000NoData", Kw2000(), 0xF1, {}, WithSum({0x80, 0xF1, 0x11, 0x00}), 5},
        FrameCase{"Kw2000TwoHundredFiftyFiveBytesFit", Kw2000(), 0xF1, Bytes(255, 0x01),
                  Kw2000Frame(0xF1, Bytes(255, 0x01)), 260},
        FrameCase{"Kw2000TwoHundredFiftySixBytesDoNot", Kw2000(), 0xF1, Bytes(256, 0x01), {}, 0},
        // The bus interface answers every transmit command with seven bytes.
        FrameCase{"Class2ConnectAnswer",
                  Class2(),
                  0x10,
                  {0x50, 0x01},
                  Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x01, 0x4B}),
                  7},
        FrameCase{"Class2NoData", Class2(), 0x10, {}, Concat(Text("XB0003\r"), {0x64, 0xF0, 0x10, 0x9C}), 7},
        FrameCase{"Class2OnlyTheOwnAddressLowByte",
                  Class2(),
                  0x1F1,
                  {0x3F},
                  Concat(Text("XB0004\r"), {0x64, 0xF0, 0xF1, 0x3F, 0x7C}),
                  7},
        FrameCase{"Class2HexadecimalLengthInCapitals", Class2(), 0x10, Bytes(300, 0x01),
                  Class2Command("XB012F\r", 0x10, Bytes(300, 0x01)), 7}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

class PortApiTest : public PortFixture, public ::testing::WithParamInterface<PortCase> {
protected:
    std::unique_ptr<CRs232Port> MakePort() { return PortFixture::MakePort(GetParam()); }
    bool WaitForWrites() {
        const uint32_t start = platform::TickCount();
        while (Line()->Writes().empty() && ElapsedSince(start) < 20000) {
            platform::SleepMs(5);
        }
        return !Line()->Writes().empty();
    }
};

TEST_P(PortApiTest, TheParameterRecordSetsTheAddressWhichClonesAndCopiesKeep) {
    const PortCase& c = GetParam();
    const int base = CRs232Port::ShareCount();
    const std::unique_ptr<CRs232Port> port = MakePort();
    EXPECT_EQ(c.parameter(*port), c.defaultParameter);
    const int32_t record[2] = {7, 0x22};
    port->SetParameters(record);
    EXPECT_EQ(c.parameter(*port), 0x22u) << "the second field is the address";
    port->SetParameters(nullptr);
    EXPECT_EQ(c.parameter(*port), 0x22u);

    const std::unique_ptr<tarvik::CPort> clone(port->Clone());
    const std::unique_ptr<tarvik::CPort> copy(port->Copy());
    for (const tarvik::CPort* other : {clone.get(), copy.get()}) {
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetRuntimeClass(), port->GetRuntimeClass());
        EXPECT_EQ(c.parameter(*other), 0x22u);
    }
    EXPECT_EQ(CRs232Port::ShareCount(), base + 3) << "each new port holds its own share of the line";

    const int32_t none[2] = {5, 0};
    port->SetParameters(none);
    EXPECT_EQ(c.parameter(*port), c.defaultParameter) << "0 restores the default";
}

TEST_P(PortApiTest, KeepAliveSendsItsRequestOnASilentLineUntilDisconnected) {
    const std::unique_ptr<CRs232Port> port = MakePort();
    ASSERT_EQ(port->Open(), 1);
    port->StartKeepAlive();  // the last receive time is 0: the line has been silent long enough
    EXPECT_TRUE(port->KeepAliveRunning());
    ASSERT_TRUE(WaitForWrites());
    port->Disconnect();
    EXPECT_FALSE(port->KeepAliveRunning());
    EXPECT_EQ(Line()->Writes().front(), GetParam().keepAliveFrame);
}

TEST_P(PortApiTest, KeepAliveEndsAtOnceOnAPortThatHasNotOpenedTheLineAndStartsAgainOnceItHas) {
    const std::unique_ptr<CRs232Port> port = MakePort();
    port->StartKeepAlive();
    const uint32_t start = platform::TickCount();
    while (port->KeepAliveRunning() && ElapsedSince(start) < 20000) {
        platform::SleepMs(10);
    }
    ASSERT_FALSE(port->KeepAliveRunning());
    EXPECT_THAT(Line()->Writes(), IsEmpty());
    ASSERT_EQ(port->Open(), 1);
    port->StartKeepAlive();
    EXPECT_TRUE(port->KeepAliveRunning());
    ASSERT_TRUE(WaitForWrites());
    port->Disconnect();
    EXPECT_EQ(Line()->Writes().front(), GetParam().keepAliveFrame);
}

// The port itself, not a class derived from it: its own destructor has to end the loop, which calls
// its virtual functions, before any part of the object goes (the sanitizer builds show it).
TEST_P(PortApiTest, APortWithARunningKeepAliveCanBeDestroyed) {
    std::unique_ptr<CRs232Port> port = MakePort();
    ASSERT_EQ(port->Open(), 1);
    port->StartKeepAlive();
    ASSERT_TRUE(WaitForWrites()) << "the loop never sent its request";
    port.reset();
    EXPECT_FALSE(CRs232Port::IsLineOpen());
}

INSTANTIATE_TEST_SUITE_P(Ports, PortApiTest, ::testing::Values(Aldl(), Class2(), Kw2000()),
                         [](const ::testing::TestParamInfo<PortCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace link_test
