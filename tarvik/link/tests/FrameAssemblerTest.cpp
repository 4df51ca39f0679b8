#include "tarvik/link/FrameAssembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/Class2Callback.h"
#include "tarvik/link/Kw2000Callback.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tarvik::CFrameAssembler;

struct Found {
    unsigned dropped;  // bytes passed over in front of the frame
    Bytes frame;
    bool operator==(const Found& other) const { return dropped == other.dropped && frame == other.frame; }
};

struct AssemblyCase {
    const char* name;
    std::shared_ptr<tarvik::CRs232Callback> rule;
    std::vector<Bytes> chunks;  // as they arrive
    std::vector<Found> frames;  // in the order they complete
    Bytes left;                 // what waits for the next frame
};

// Feeds the chunks one by one and takes every frame as soon as it is complete, as the port does.
TEST(FrameAssembler, CutsEachProtocolsFramesOutOfTheBytesAsTheyArrive) {
    const auto aldl = std::make_shared<tarvik::CAldlCallback>();
    const auto kw2000 = std::make_shared<tarvik::CKw2000Callback>();
    const auto class2 = std::make_shared<tarvik::CClass2Callback>();
    const Bytes aldlFrame{0xF4, 0x57, 0x01, 0x00, 0xB4};
    const Bytes kwFrame{0x81, 0x11, 0xF1, 0x81, 0x04};
    const Bytes kwLengthByte{0x80, 0x11, 0xF1, 0x02, 0x21, 0x01, 0xA6};
    const Bytes shortForm{0xF6, 0x6C, 0x10, 0xF0, 0x3F, 0x01, 0x54, 0, 0, 0};
    const Bytes longForm{0xFF, 0x00, 0x04, 0x6C, 0x10, 0xF0, 0x23, 0x24, 0x4D, 0};
    const AssemblyCase cases[] = {
        {"AldlWhole", aldl, {aldlFrame}, {{0, aldlFrame}}, {}},
        {"AldlByteByByte", aldl, {{0xF4}, {0x57}, {0x01}, {0x00}, {0xB4}}, {{0, aldlFrame}}, {}},
        {"AldlNoiseInFrontIsPassedOver", aldl, {{0x00, 0x00}, aldlFrame}, {{2, aldlFrame}}, {}},
        {"AldlTwoFramesAndABeginning",
         aldl,
         {{0xF4, 0x57, 0x01, 0x00, 0xB4, 0xF4, 0x57, 0x01, 0x00, 0xB4, 0xF4}},
         {{0, aldlFrame}, {0, aldlFrame}},
         {0xF4}},
        {"AldlLengthByteOfNoDataNeverCompletes", aldl, {{0xF4, 0x52, 0x00}}, {}, {0xF4, 0x52, 0x00}},
        {"Kw2000FormatLength", kw2000, {kwFrame}, {{0, kwFrame}}, {}},
        {"Kw2000WakeUpBytesInFront", kw2000, {{0x00, 0x00}, kwFrame}, {{2, kwFrame}}, {}},
        {"Kw2000LengthByteInPieces",
         kw2000,
         {{0x80, 0x11, 0xF1}, {0x02, 0x21}, {0x01, 0xA6}},
         {{0, kwLengthByte}},
         {}},
        {"Kw2000LengthByteOfNoData",
         kw2000,
         {{0x80, 0x11, 0xF1, 0x00, 0x12}},
         {},
         {0x80, 0x11, 0xF1, 0x00, 0x12}},
        // A header announcing no data would hold up what follows it until the time-out.
        {"Kw2000RequestBehindAHeaderOfNoData", kw2000, {{0x40, 0x00}, kwFrame}, {{2, kwFrame}}, {}},
        {"Class2ShortForm", class2, {shortForm}, {{0, shortForm}}, {}},
        {"Class2LongFormAfterAShort", class2, {shortForm, longForm}, {{0, shortForm}, {0, longForm}}, {}},
        {"Class2LongFormWaitsForItsLength", class2, {{0xFF, 0x00}}, {}, {0xFF, 0x00}},
        // A frame whose checksum does not match is dropped at once, not at the time-out.
        {"AldlDamagedFrameIsPassedOver",
         aldl,
         {{0xF4, 0x57, 0x01, 0x00, 0xB5}, aldlFrame},
         {{5, aldlFrame}},
         {}},
        // Noise taken for a header whose frame runs into the request: the request is found inside.
        {"AldlNoiseRunningIntoARequest",
         aldl,
         {{0x33, 0x5A}, {0xF4, 0x58, 0x02, 0x00, 0x00, 0xB2}},
         {{2, {0xF4, 0x58, 0x02, 0x00, 0x00, 0xB2}}},
         {}},
        {"Kw2000DamagedFrameIsPassedOver",
         kw2000,
         {{0x81, 0x11, 0xF1, 0x81, 0x05}, kwFrame},
         {{5, kwFrame}},
         {}},
        // Addressed to another controller: not a frame of ours.
        {"Kw2000OtherTargetBeginsNoFrame",
         kw2000,
         {{0x81, 0x12, 0xF1, 0x81, 0x05, 0x00}, kwFrame},
         {{6, kwFrame}},
         {}},
        {"Class2DamagedFrameIsPassedOver",
         class2,
         {{0xF6, 0x6C, 0x10, 0xF0, 0x3F, 0x01, 0x55, 0, 0, 0}, shortForm},
         {{10, shortForm}},
         {}},
        // First bytes that never make a message (below 0xF5, a long form too short) are noise.
        {"Class2NoiseInFrontIsPassedOver",
         class2,
         {{0x10, 0xEC, 0xF0, 0xF4, 0xFF, 0x00, 0x02}, shortForm},
         {{7, shortForm}},
         {}},
        // A long form announcing more than can ever be held is noise.
        {"Class2LongerThanAnyFrameIsPassedOver",
         class2,
         {{0xFF, 0xFF, 0xFF}, shortForm},
         {{3, shortForm}},
         {}},
    };
    for (const AssemblyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameAssembler assembler;
        std::vector<Found> found;
        for (const Bytes& chunk : c.chunks) {
            ASSERT_EQ(assembler.Append(chunk.data(), static_cast<unsigned>(chunk.size())), chunk.size());
            while (const unsigned length = assembler.FindFrame(*c.rule)) {
                const unsigned dropped = assembler.Start();
                found.push_back(
                    {dropped, Bytes(assembler.Data() + dropped, assembler.Data() + dropped + length)});
                assembler.Consume(dropped + length);
            }
        }
        EXPECT_EQ(found, c.frames);
        EXPECT_EQ(Bytes(assembler.Data(), assembler.Data() + assembler.Size()), c.left);
    }
}

// The bytes in front stay until they are dropped; what does not fit is not taken.
TEST(FrameAssembler, KeepsWhatCannotBeginAFrameUntilDroppedAndTakesNoMoreThanFits) {
    tarvik::CAldlCallback aldl;
    CFrameAssembler assembler;
    const Bytes noise{0x00, 0x00, 0x00};
    assembler.Append(noise.data(), 3);
    EXPECT_EQ(assembler.FindFrame(aldl), 0u);
    EXPECT_EQ(assembler.Start(), 2u) << "the last byte may still begin a frame";
    EXPECT_EQ(assembler.Size(), 3u);
    assembler.Consume(assembler.Start());
    EXPECT_EQ(assembler.Start(), 0u);
    EXPECT_EQ(assembler.Size(), 1u);

    const Bytes lots(CFrameAssembler::kCapacity, 0x00);
    EXPECT_EQ(assembler.Append(lots.data(), static_cast<unsigned>(lots.size())),
              CFrameAssembler::kCapacity - 1);
    EXPECT_TRUE(assembler.Full());
    EXPECT_EQ(assembler.Room(), 0u);
    assembler.Clear();
    EXPECT_EQ(assembler.Size(), 0u);
    EXPECT_EQ(assembler.Start(), 0u);
}

// Once the line has gone quiet, the intact frame behind a candidate that cannot complete is taken;
// and the rest of a frame given up at a time-out begins none.
TEST(FrameAssembler, ResynchronisesOnWhatTheFramesSay) {
    tarvik::CAldlCallback aldl;
    tarvik::CKw2000Callback kw2000;
    const Bytes read{0x80, 0x11, 0xF1, 0x02, 0x21, 0x01, 0xA6};
    const auto frameOf = [](CFrameAssembler& assembler, unsigned length) {
        return Bytes(assembler.Data() + assembler.Start(), assembler.Data() + assembler.Start() + length);
    };
    {
        SCOPED_TRACE("noise announcing a long frame in front of a request");
        CFrameAssembler assembler;
        const Bytes stream{0x10, 0x90, 0xF4, 0x58, 0x02, 0x00, 0x00, 0xB2};
        assembler.Append(stream.data(), static_cast<unsigned>(stream.size()));
        EXPECT_EQ(assembler.FindFrame(aldl), 0u) << "the noise's frame may still be coming";
        const unsigned length = assembler.FindFrameBehind(aldl);
        ASSERT_EQ(length, 6u);
        EXPECT_EQ(assembler.Start(), 2u);
        EXPECT_EQ(frameOf(assembler, length), Bytes(stream.begin() + 2, stream.end()));
    }
    {
        SCOPED_TRACE("nothing intact behind");
        CFrameAssembler assembler;
        const Bytes stream{0x10, 0x90, 0xF4, 0x58, 0x02, 0x00, 0x00, 0xB3};
        assembler.Append(stream.data(), static_cast<unsigned>(stream.size()));
        EXPECT_EQ(assembler.FindFrameBehind(aldl), 0u);
        EXPECT_EQ(assembler.Start(), 0u);
    }
    {
        SCOPED_TRACE("a tool that stalled inside start communication, then sent its next request");
        CFrameAssembler assembler;
        assembler.Append(Bytes{0x81, 0x11}.data(), 2);
        assembler.GiveUp(kw2000);
        EXPECT_EQ(assembler.Size(), 0u);
        Bytes stream{0xF1, 0x81, 0x04};
        stream.insert(stream.end(), read.begin(), read.end());
        assembler.Append(stream.data(), static_cast<unsigned>(stream.size()));
        const unsigned length = assembler.FindFrame(kw2000);
        ASSERT_EQ(length, read.size()) << "the tail F1 would announce 0x31 bytes";
        EXPECT_EQ(assembler.Start(), 3u);
        EXPECT_EQ(frameOf(assembler, length), read);
    }
    {
        SCOPED_TRACE("what follows a frame given up is not its rest when the checksum says otherwise");
        CFrameAssembler assembler;
        assembler.Append(Bytes{0x80, 0x11}.data(), 2);
        assembler.GiveUp(kw2000);
        assembler.Append(read.data(), static_cast<unsigned>(read.size()));
        ASSERT_EQ(assembler.FindFrame(kw2000), read.size());
        EXPECT_EQ(assembler.Start(), 0u);
    }
}

}  // namespace
