// What the three protocol ports offer alike, one table over them: the parameter record, Clone and
// Copy, and the keep-alive loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "tarvik/link/AldlPort.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CRs232Port;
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

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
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

class PortApiTest : public LinkFixture, public ::testing::WithParamInterface<PortCase> {
protected:
    std::unique_ptr<CRs232Port> MakePort() {
        const PortCase& c = GetParam();
        c.farEnd(*Line());
        std::unique_ptr<CRs232Port> port = c.make();
        port->SetLineOptions(Options());
        return port;
    }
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

INSTANTIATE_TEST_SUITE_P(
    Ports, PortApiTest,
    ::testing::Values(PortCase{"Aldl", Maker<tarvik::CAldlPort>(),
                               [](const tarvik::CPort& p) {
                                   return dynamic_cast<const tarvik::CAldlPort&>(p).m_deviceId;
                               },
                               tarvik::CAldlPort::kDefaultDeviceId, [](ScriptedLine&) {},
                               Bytes{0xF4, 0x57, 0x01, 0x00, 0xB4}},
                      PortCase{"Class2", Maker<tarvik::CClass2Port>(),
                               [](const tarvik::CPort& p) {
                                   return dynamic_cast<const tarvik::CClass2Port&>(p).m_ownAddress;
                               },
                               tarvik::CClass2Port::kDefaultOwnAddress, BusInterface, Class2KeepAlive()},
                      PortCase{"Kw2000", Maker<tarvik::CKw2000Port>(),
                               [](const tarvik::CPort& p) {
                                   return dynamic_cast<const tarvik::CKw2000Port&>(p).m_testerAddress;
                               },
                               tarvik::CKw2000Port::kDefaultTesterAddress, [](ScriptedLine&) {},
                               Bytes{0x80, 0xF1, 0x11, 0x02, 0x83, 0x00, 0x07}}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace link_test
