/*
 * Checks how line settings pass between an INI file and CRs232Settings. Load reads the section of
 * the protocol stored in the file, or Aldl when none is stored, and keeps defaults for missing
 * keys; Save writes to the section chosen the same way. Port and parity are names in the file and
 * zero-based indexes in memory, so the tests cover the exact text as well as the round trip.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tarvik/link/Rs232Settings.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CRs232Settings;

// A null file means that none is written. The fields after it are the values expected once Load
// returns.
struct LoadCase {
    const char* name;
    const char* file;
    uint16_t port;
    int parity;
    int baud;
    uint16_t byteSize;
    uint16_t stopBits;
    int dtr;
};

class SettingsLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    TempDirectory m_directory;
};

TEST_P(SettingsLoadTest, LoadReadsTheSectionOfTheSelectedProtocol) {
    const LoadCase& c = GetParam();
    const std::string path = m_directory.File("Tarvik.INI");
    if (c.file != nullptr) {
        WriteText(path, c.file);
    }
    CRs232Settings settings;
    settings.Load(path);
    EXPECT_EQ(settings.m_portIndex, c.port);
    EXPECT_EQ(settings.m_parityIndex, c.parity);
    EXPECT_EQ(settings.m_baudRate, c.baud);
    EXPECT_EQ(settings.m_byteSize, c.byteSize);
    EXPECT_EQ(settings.m_stopBits, c.stopBits);
    EXPECT_EQ(settings.m_dtrHighAtStartup, c.dtr);
}

// A missing port key gives the default index 1, Com2, whereas an unknown name such as Com5 gives
// index 0. Counts keep 16 bits: 65544 is 65536 plus 8 and loads as 8, and 65538 loads as 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"NoFile", nullptr, 1, 0, 8192, 8, 1, 0},
        LoadCase{"NoSection", "[Memory]\r\nRomStart=0\r\n", 1, 0, 8192, 8, 1, 0},
        LoadCase{"AllKeys",
                 "[Aldl]\r\nPort=Com4\r\nParity=space\r\nDTR High At Startup=1\r\nBaud=19200\r\n"
                 "ByteSize=7\r\nStopBits=15\r\n",
                 3, 4, 19200, 7, 15, 1},
        LoadCase{"PortInAnyCase", "[aldl]\r\nport=cOm3\r\nparity=ODD\r\n", 2, 2, 8192, 8, 1, 0},
        LoadCase{"UnknownPortIsTheFirst", "[Aldl]\r\nPort=Com5\r\nParity=sometimes\r\n", 0, 0, 8192, 8, 1, 0},
        LoadCase{
            "SectionOfTheSelectedProtocol",
            "[Protocol]\r\nProtocol=Kw2000\r\n[Aldl]\r\nPort=Com4\r\n[Kw2000]\r\nPort=Com1\r\nBaud=10400\r\n",
            0, 0, 10400, 8, 1, 0},
        LoadCase{"CountsKeepTheirLow16Bits", "[Aldl]\r\nByteSize=65544\r\nStopBits=65538\r\n", 1, 0, 8192, 8,
                 2, 0}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(SettingsSaveTest, SaveWritesTheKeysToTheSelectedProtocolsSectionAndLoadReadsThemBack) {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    WriteText(path, "[Protocol]\r\nProtocol=Class2\r\n");
    CRs232Settings settings;
    settings.m_portIndex = 2;
    settings.m_parityIndex = 3;
    settings.m_baudRate = 10400;
    settings.m_byteSize = 7;
    settings.m_stopBits = 15;
    // A nonzero flag is saved as 1, so this 5 comes back as 1.
    settings.m_dtrHighAtStartup = 5;
    settings.Save(path);

    // Binary mode leaves line ends untouched, so the comparison covers the \r\n pairs too.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "[Protocol]\r\nProtocol=Class2\r\n\r\n[Class2]\r\nPort=Com3\r\nParity=mark\r\nDTR High At "
              "Startup=1\r\n"
              "Baud=10400\r\nByteSize=7\r\nStopBits=15\r\n");

    CRs232Settings loaded;
    loaded.Load(path);
    EXPECT_EQ(loaded.m_portIndex, 2);
    EXPECT_EQ(loaded.m_parityIndex, 3);
    EXPECT_EQ(loaded.m_baudRate, 10400);
    EXPECT_EQ(loaded.m_byteSize, 7);
    EXPECT_EQ(loaded.m_stopBits, 15);
    EXPECT_EQ(loaded.m_dtrHighAtStartup, 1);
}

TEST(SettingsSaveTest, IndexesOutOfRangeAreSavedAsTheFirstName) {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    CRs232Settings settings;
    // Neither 9 nor -1 has a name, so Save writes the first one. As the default port index is 1,
    // loading 0 proves that the key was written.
    settings.m_portIndex = 9;
    settings.m_parityIndex = -1;
    settings.Save(path);
    CRs232Settings loaded;
    loaded.Load(path);
    EXPECT_EQ(loaded.m_portIndex, 0);
    EXPECT_EQ(loaded.m_parityIndex, 0);
    EXPECT_EQ(loaded.m_dtrHighAtStartup, 0);
}

}  // namespace
}  // namespace link_test
