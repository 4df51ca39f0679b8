/*
 * Tests the signal generators that fill emulated RAM with changing values, from single passes up
 * to the thread a responder runs. The pass tests place generators by offset, call RunGeneratorPass
 * a counted number of times and read the bytes back, so they need no clock and no thread. The
 * binding tests build a characterization file and check the offsets that BindGenerators makes of
 * its labels. The thread tests go through a responder's BeginSession and poll RAM. GeneratorState
 * carries offsets, phase and period from pass to pass, so the expectations in a test build on the
 * passes before them.
 */
#include "tarvik/responders/SignalGenerators.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/responders/Class2.h"
#include "tarvik/responders/tests/Class2FakePort.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using tarvik::GeneratorState;
using tarvik::kGeneratorTable;
using tarvik_test::Bytes;

constexpr uint32_t kGeneratorRamStart = 0x2000;
constexpr uint32_t kGeneratorRamEnd = 0x20FF;

// Gives the subscript that GeneratorState::offsets shares with kGeneratorTable. A function that
// returns a value cannot use FAIL, so an unknown name is reported with ADD_FAILURE and the test
// runs on with entry 0, which is TIMEMSEC.
int Index(const char* name) {
    for (int i = 0; i < tarvik::kGeneratorCount; ++i) {
        if (std::strcmp(kGeneratorTable[i].name, name) == 0) {
            return i;
        }
    }
    ADD_FAILURE() << "no generator " << name;
    return 0;
}

// RAM 0x2000..0x20FF and a state of its own, every generator parked outside RAM (where it is
// skipped) until a test places it.
class GeneratorPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_memory.AllocateImages({0, 0, kGeneratorRamStart, kGeneratorRamEnd});
        // A new GeneratorState has its offsets at 0, which is a valid place in RAM; without this
        // fill the generators would all work on the first bytes and disturb the one under test.
        m_state.offsets.fill(-1);
    }
    // With empty content the generator is moved and RAM is left alone, which allows offsets
    // outside RAM such as -1 or 0x100. Content must fit the image; the ASSERT leaves only this
    // function, not the calling test.
    void Place(const char* name, int32_t offset, const Bytes& content = {}) {
        m_state.offsets[Index(name)] = offset;
        if (!content.empty()) {
            ASSERT_TRUE(m_memory.WriteMemory(kGeneratorRamStart + offset, static_cast<uint32_t>(content.size()),
                                             content.data()));
        }
    }
    void Pass(int count = 1, uint32_t now = 0) {
        for (int i = 0; i < count; ++i) {
            tarvik::RunGeneratorPass(m_state, m_memory, now);
        }
    }
    Bytes At(int32_t offset, uint32_t count) {
        Bytes bytes(count);
        EXPECT_TRUE(m_memory.ReadMemory(kGeneratorRamStart + offset, count, bytes.data()));
        return bytes;
    }
    uint8_t Byte(int32_t offset) { return At(offset, 1)[0]; }

    tarvik::EmulatedMemory m_memory;
    GeneratorState m_state;
};

TEST(GeneratorTableTest, ThirtyOneEntriesWithRateControlInPassOrder) {
    std::vector<std::string> names;
    for (const tarvik::GeneratorEntry& entry : kGeneratorTable) {
        names.emplace_back(entry.name);
    }
    // The order counts as much as the names: DAQFLAG and DAQSLEW come before DAQRATE, so a pass
    // can read a new slew and write the resulting rate at once, as the clamp test expects.
    const std::vector<std::string> expected{
        "TIMEMSEC", "SINE",     "SQR",      "RAMP",     "STEP",     "SAW",      "COUNTER",  "DAQFLAG",
        "DAQSLEW",  "DAQRATE",  "SINEINV",  "SQRINV",   "RAMPINV",  "STEPINV",  "SAWINV",   "CNTBIT00",
        "CNTBIT01", "CNTBIT02", "CNTBIT03", "CNTBIT04", "CNTBIT05", "CNTBIT06", "CNTBIT07", "CNTBIT08",
        "CNTBIT09", "CNTBIT10", "CNTBIT11", "CNTBIT12", "CNTBIT13", "CNTBIT14", "CNTBIT15"};
    EXPECT_EQ(names, expected);
}

TEST_F(GeneratorPassTest, SineRunsThroughPhasesOneTo360ThenZero) {
    Place("SINE", 0x10);
    std::vector<int> samples;
    // Pass n leaves the sample of phase n at index n - 1, up to phase 360. The next pass goes to
    // phase 0, not 1, so a full cycle takes 361 passes and 362 are needed to see phase 1 return.
    for (int pass = 1; pass <= 362; ++pass) {
        Pass();
        samples.push_back(Byte(0x10));
    }
    EXPECT_EQ(std::vector<int>(samples.begin(), samples.begin() + 4), (std::vector<int>{130, 132, 134, 136}));
    EXPECT_EQ(samples[89], 255) << "phase 90";
    EXPECT_EQ(samples[179], 127) << "phase 180";
    EXPECT_EQ(samples[269], 0) << "phase 270";
    EXPECT_EQ(samples[359], 127) << "phase 360";
    EXPECT_EQ(samples[360], 127) << "phase 0";
    EXPECT_EQ(samples[361], 130) << "phase 1 again";
}

TEST_F(GeneratorPassTest, SquareFlipsEvery102PassesAndStepClimbsEvery52) {
    Place("SQR", 0x20);
    Place("STEP", 0x21);
    Pass(51);
    EXPECT_EQ(Byte(0x21), 0x00);
    Pass();
    EXPECT_EQ(Byte(0x21), 0x20) << "52nd pass";
    Pass(49);
    EXPECT_EQ(Byte(0x20), 0x00) << "101 passes";
    Pass();
    EXPECT_EQ(Byte(0x20), 0xFF) << "102nd pass";
    Pass(101);
    EXPECT_EQ(Byte(0x20), 0xFF);
    Pass();
    EXPECT_EQ(Byte(0x20), 0x00) << "204th pass";
    // 7 * 52 is 364, so 160 passes are left after 204. Seven steps of 0x20 make 0xE0; the 52
    // passes after that bring the byte to 0x100, of which 0x00 is kept.
    Pass(7 * 52 - 204);
    EXPECT_EQ(Byte(0x21), 0xE0) << "seven steps";
    Pass(52);
    EXPECT_EQ(Byte(0x21), 0x00) << "0xE0 plus 0x20 wraps";
}

TEST_F(GeneratorPassTest, RampTurnsAtItsEndsAndTakesUpWhatTheToolWrote) {
    Place("RAMP", 0x30, {0xFD});
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Pass();
        seen.push_back(Byte(0x30));
    }
    EXPECT_EQ(seen, (std::vector<int>{0xFE, 0xFF, 0xFE, 0xFD}));
    // Writing a new value leaves the direction alone. The ramp is still falling, so 0x01 goes to 0
    // and back to 0x01; a rising ramp would stand at 0x03.
    Place("RAMP", 0x30, {0x01});
    Pass(2);
    EXPECT_EQ(Byte(0x30), 0x01) << "down to 0, then up again";
}

TEST_F(GeneratorPassTest, SawCounterAndTimeCarry) {
    Place("SAW", 0x40, {0xFF});
    // Two-byte values are stored high byte first, so 0x12FF plus one must carry into the first
    // byte and give 0x1300.
    Place("COUNTER", 0x10, {0x12, 0xFF});
    Place("TIMEMSEC", 0x50);
    m_state.startTime = 0xFFFFFF00u;  // the clock wraps between start and pass
    // Unsigned subtraction carries the elapsed time across the wrap: 0x00000134 - 0xFFFFFF00 is
    // 0x00000234, written as four bytes, high byte first.
    Pass(1, 0x00000134u);
    EXPECT_EQ(Byte(0x40), 0x00);
    EXPECT_EQ(At(0x10, 2), (Bytes{0x13, 0x00}));
    EXPECT_EQ(At(0x50, 4), (Bytes{0x00, 0x00, 0x02, 0x34}));
    Place("COUNTER", 0x10, {0xFF, 0xFF});
    Pass();
    EXPECT_EQ(At(0x10, 2), (Bytes{0x00, 0x00}));
}

TEST_F(GeneratorPassTest, DaqRateFollowsTheSlewWhileTheFlagIsOneClampedTo3And3000) {
    Place("DAQFLAG", 0x60, {0x00});
    Place("DAQSLEW", 0x62, {0x00, 0x0A});
    Place("DAQRATE", 0x64);
    Pass();
    EXPECT_EQ(At(0x64, 2), (Bytes{0x00, 0x64})) << "flag 0: the default period";
    EXPECT_EQ(m_state.period, 100u);

    struct Row {
        Bytes slew;
        uint32_t period;
    };
    // 10 stays as it is, 1 and 0 rise to 3, 0x2710 is 10000 and falls to 3000, while 0x0BB8 (3000)
    // and 3 are the limits themselves. The row with 3 must stay last, because the check after the
    // loop expects that period to be kept.
    const Row rows[] = {{{0x00, 0x0A}, 10},   {{0x00, 0x01}, 3},    {{0x00, 0x00}, 3},
                        {{0x27, 0x10}, 3000}, {{0x0B, 0xB8}, 3000}, {{0x00, 0x03}, 3}};
    Place("DAQFLAG", 0x60, {0x01});
    for (const Row& row : rows) {
        Place("DAQSLEW", 0x62, row.slew);
        Pass();
        EXPECT_EQ(m_state.period, row.period);
        EXPECT_EQ(At(0x64, 2),
                  (Bytes{static_cast<uint8_t>(row.period >> 8), static_cast<uint8_t>(row.period)}));
    }
    Place("DAQFLAG", 0x60, {0x00});
    Place("DAQSLEW", 0x62, {0x00, 0x50});
    Pass();
    EXPECT_EQ(m_state.period, 3u) << "with the flag back at 0 the period stays";
    EXPECT_EQ(m_state.daqSlew, 0x50) << "the slew is still read";
}

TEST_F(GeneratorPassTest, LocationsThatDoNotFitTheRamImageAreSkipped) {
    // TIMEMSEC needs four bytes: at RamEnd - 2 it would write one past the image.
    Place("TIMEMSEC", 0xFD, {0x11, 0x22});
    Place("COUNTER", 0xFF, {0x44});
    Place("SAW", 0x100);
    Place("SINE", -1);
    // DAQFLAG and DAQSLEW are parked too, so the pass does not read them from RAM and the values
    // set here stand. The slew of 1 is clamped to 3, which differs from the 50 set as the period.
    m_state.daqSlew = 1;
    m_state.daqFlag = 1;
    m_state.period = 50;
    Pass(1, 1000);
    EXPECT_EQ(At(0xFD, 3), (Bytes{0x11, 0x22, 0x44}));
    EXPECT_EQ(m_state.sinePhase, 0);
    EXPECT_EQ(m_state.period, 3u) << "the period still follows the slew without a DAQRATE location";

    tarvik::EmulatedMemory noRam;
    GeneratorState state;  // all offsets 0
    // Offset 0 would be a valid location, so only the missing image can keep the sine phase at 0
    // here.
    tarvik::RunGeneratorPass(state, noRam, 0);
    EXPECT_EQ(state.sinePhase, 0) << "without a RAM image nothing runs";
}

// A characterization file with RAM 0x2000..0x2FFF and ROM 0x8000..0xFFFF, and the given labels.
std::string WriteChr(const test_support::TempDirectory& directory, const std::string& parameters,
                     const std::string& indicators, bool withBlocks = true) {
    // The name is fixed, so a second call in the same directory writes to the same path; bind from
    // one file before building the next.
    const std::string path = directory.File("gen.chr");
    std::string json = "{";
    if (withBlocks) {
        json += R"("memoryMap": {"blocks": [
            {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true},
            {"type": 0, "start": "0x008000", "size": "0x008000", "read": true}]},)";
    }
    json += R"("parameters": [)" + parameters + R"(], "statusIndicators": [)" + indicators + "]}";
    std::string error;
    EXPECT_TRUE(chrtool::BuildFile(json, path, &error)) << error;
    return path;
}

class GeneratorBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_memory.AllocateImages({0, 0, 0x2000, 0x2FFF});
        // 7 is a mark that no label in these tests leads to, so an offset still at 7 was not
        // touched by BindGenerators.
        m_state.offsets.fill(7);
    }
    test_support::TempDirectory m_directory;
    tarvik::EmulatedMemory m_memory;
    GeneratorState m_state;
};

TEST_F(GeneratorBindingTest, LabelsBindExactlyAndLaterItemsRebind) {
    const std::string path = WriteChr(m_directory,
                                      R"({"label": "SINE", "address": "0x002010"},
                                         {"label": "sine", "address": "0x002020"},
                                         {"label": "SAW", "address": "0x002030"},
                                         {"label": "RPM", "address": "0x002040", "size": 2},
                                         {"label": "DAQSLEW", "address": "0x002050", "size": 2})",
                                      R"({"label": "SAW", "address": "0x002060", "bit": 0},
                                         {"label": "COUNTER", "address": "0x002070", "bit": 1})");
    ASSERT_TRUE(tarvik::BindGenerators(m_state, m_memory, path));
    // An offset is the label's address less the start of RAM: 0x2010 - 0x2000 = 0x10. Status
    // indicators are taken after the parameters, so SAW goes to 0x30 first and then to 0x60. RPM
    // names no generator and binds none.
    EXPECT_EQ(m_state.offsets[Index("SINE")], 0x10) << "\"sine\" does not rebind SINE";
    EXPECT_EQ(m_state.offsets[Index("SAW")], 0x60) << "the status indicator comes after the parameter";
    EXPECT_EQ(m_state.offsets[Index("COUNTER")], 0x70);
    EXPECT_EQ(m_state.offsets[Index("DAQSLEW")], 0x50);
    EXPECT_EQ(m_state.offsets[Index("TIMEMSEC")], 0x1000 - 4) << "unbound: the last four bytes of RAM";
    EXPECT_EQ(m_state.offsets[Index("CNTBIT15")], 0x1000 - 4);
}

// The unbound writers share the last four bytes of RAM; if the rate controls read there, SAW and
// SINE would set DAQFLAG to 1 and DAQSLEW to 0x0100 within half a minute and the period would jump.
TEST_F(GeneratorBindingTest, WithoutDaqLabelsThePeriodNeverChanges) {
    // COUNTER gets a place of its own, because in the shared last bytes other generators would
    // overwrite its count.
    const std::string path =
        WriteChr(m_directory, R"({"label": "COUNTER", "address": "0x002010", "size": 2})", "");
    ASSERT_TRUE(tarvik::BindGenerators(m_state, m_memory, path));
    EXPECT_LT(m_state.offsets[Index("DAQFLAG")], 0) << "unbound rate controls work nowhere";
    EXPECT_LT(m_state.offsets[Index("DAQSLEW")], 0);
    EXPECT_EQ(m_state.offsets[Index("DAQRATE")], 0x1000 - 4) << "DAQRATE writes: the last four bytes";
    for (int pass = 1; pass <= 1200; ++pass) {  // two minutes of passes at the default period
        tarvik::RunGeneratorPass(m_state, m_memory, static_cast<uint32_t>(pass) * 100);
        if (m_state.period != tarvik::kDefaultGeneratorPeriodMs) {
            FAIL() << "the period became " << m_state.period << " ms at pass " << pass;
        }
    }
    uint8_t counter[2] = {};
    ASSERT_TRUE(m_memory.ReadMemory(0x2010, 2, counter));
    EXPECT_EQ((counter[0] << 8) | counter[1], 1200) << "COUNTER counts once a pass";
}

TEST_F(GeneratorBindingTest, NoFileOrNoMemoryBlocksBindsNothing) {
    EXPECT_FALSE(tarvik::BindGenerators(m_state, m_memory, m_directory.File("missing.chr")));
    const std::string noBlocks =
        WriteChr(m_directory, R"({"label": "SINE", "address": "0x002010"})", "", false);
    EXPECT_FALSE(tarvik::BindGenerators(m_state, m_memory, noBlocks));
    EXPECT_EQ(m_state.offsets[Index("SINE")], 7) << "the offsets stay as they were";
}

TEST_F(GeneratorBindingTest, WithoutARamImageTheOffsetsAreNotReset) {
    tarvik::EmulatedMemory noRam;
    const std::string path = WriteChr(m_directory, R"({"label": "SAW", "address": "0x002030"})", "");
    ASSERT_TRUE(tarvik::BindGenerators(m_state, noRam, path));
    // With no RAM image the start of RAM counts as 0, so the offset is the whole address. The
    // reset to the last four bytes is skipped as well, which leaves SINE at 7.
    EXPECT_EQ(m_state.offsets[Index("SAW")], 0x2030);
    EXPECT_EQ(m_state.offsets[Index("SINE")], 7);
}

// The thread of a responder: started by BeginSession from the file, stopped by a keep-alive time-out
// or by the responder's end. The period is set to 5 ms through the file's DAQ parameters.
class GeneratorThreadTest : public GeneratorBindingTest {
protected:
    std::string FastFile() {
        return WriteChr(m_directory,
                        R"({"label": "SAW", "address": "0x002030"},
                           {"label": "DAQFLAG", "address": "0x002040"},
                           {"label": "DAQSLEW", "address": "0x002042", "size": 2},
                           {"label": "DAQRATE", "address": "0x002044", "size": 2})",
                        "");
    }
    // With the flag at 1 the slew of 5 becomes the period, as it lies between the limits of 3 and
    // 3000. Call this before BeginSession, or passes run at the default 100 ms until it takes
    // effect.
    void SetFastPeriod() {
        const uint8_t flag = 1;
        const uint8_t slew[2] = {0x00, 0x05};
        ASSERT_TRUE(m_memory.WriteMemory(0x2040, 1, &flag));
        ASSERT_TRUE(m_memory.WriteMemory(0x2042, 2, slew));
    }
    uint8_t Saw() {
        uint8_t value = 0;
        EXPECT_TRUE(m_memory.ReadMemory(0x2030, 1, &value));
        return value;
    }
    // Waits (bounded) until the saw has moved on from the value given.
    bool SawMovesFrom(uint8_t value) {
        // 400 polls of 5 ms allow at least two seconds, which gives a slow machine time while a
        // normal run ends at the first change.
        for (int i = 0; i < 400; ++i) {
            if (Saw() != value) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The fixture owns the port and the memory, and the responders are locals of the tests, so a
    // responder and its thread end before the objects they were given.
    tarvik_test::Class2FakePort m_port;
};

TEST_F(GeneratorThreadTest, BeginSessionStartsAndTheKeepAliveTimeoutStopsForGood) {
    SetFastPeriod();
    tarvik::CClass2Transaction responder;
    responder.m_fileName = FastFile();
    responder.BeginSession(&m_port, &m_memory);
    EXPECT_TRUE(SawMovesFrom(0));
    EXPECT_TRUE(responder.GeneratorsAlive());
    // A pass writes the saw before the rate: the rate is looked for until a later pass has written it.
    uint8_t rate[2] = {};
    for (int i = 0; i < 400 && rate[1] != 5; ++i) {
        ASSERT_TRUE(m_memory.ReadMemory(0x2044, 2, rate));
        if (rate[1] != 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(rate[1], 5);

    responder.OnKeepAliveTimeout(&m_port, &m_memory);
    EXPECT_FALSE(responder.GeneratorsAlive());
    const uint8_t stopped = Saw();
    // 50 ms is ten periods, so a thread still running would have changed the saw.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Saw(), stopped) << "the values stay stopped for the rest of the session";
}

TEST_F(GeneratorThreadTest, TheResponderStopsItsThreadWhenItGoes) {
    SetFastPeriod();
    {
        // The inner scope destroys the responder before the saw is sampled. The thread has to be
        // stopped by then, as the 30 ms wait would cover about six more passes.
        tarvik::CClass2Transaction responder;
        responder.m_fileName = FastFile();
        responder.BeginSession(&m_port, &m_memory);
        EXPECT_TRUE(SawMovesFrom(Saw()));
    }
    const uint8_t after = Saw();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Saw(), after);
}

TEST_F(GeneratorThreadTest, NoThreadWithoutAUsableFile) {
    tarvik::CClass2Transaction responder;
    responder.m_fileName = m_directory.File("missing.chr");
    responder.BeginSession(&m_port, &m_memory);
    EXPECT_FALSE(responder.GeneratorsAlive());
}

}  // namespace
