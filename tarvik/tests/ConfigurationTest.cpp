/*
 * Checks how settings are kept between runs in a small text file of sections and keys, which each
 * test has in a folder of its own. Changes can be collected in an Update and stored by one Write,
 * which leaves other keys in the file as they are; Load and the Read methods then give the values
 * back or fall back to defaults. Several tests compare the file text itself, including its CRLF
 * line ends. The test of failed writes also redirects the log sink, which is not part of the
 * fixture and has to be reset.
 */
#include "tarvik/Configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarvik/IoLog.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDirectory.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder; the settings file in it does not exist until written.
class ConfigurationTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to write a
    // settings file without its folder.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    void WriteText(const std::string& text) { test_support::WriteText(path, text); }
    std::string ReadText() const { return test_support::ReadText(path); }

    // Must stay above path: members are initialised in the order of their declaration, and path is
    // built from folder.
    const test_support::TempDirectory folder;
    const std::string path = folder.File(Configuration::kFileName);
};

// Addresses are kept as texts. The defaults have 0x and eight digits, while Write stores at least
// six digits without a prefix, so the form alone tells a default from a stored value.
void ExpectDefaults(const WindowSettings& settings) {
    EXPECT_EQ(settings.protocol, kProtocolAldl);
    EXPECT_EQ(settings.romStart, "0x00000000");
    EXPECT_EQ(settings.romEnd, "0x00001FFF");
    EXPECT_EQ(settings.ramStart, "0x00002000");
    EXPECT_EQ(settings.ramEnd, "0x00002FFF");
    EXPECT_FALSE(settings.securityEnabled);
    EXPECT_EQ(settings.showIoCount, "0");
}

// One key group written as a Start writes it: one Update, one replacement of the file.
void WriteFileKey(Configuration& configuration, tarvik::Protocol protocol, const std::string& path) {
    // For kProtocolNone SetFile adds nothing, so Write then gets an empty Update and stores no
    // key.
    Configuration::Update update;
    update.SetFile(protocol, path);
    configuration.Write(update);
}

void WriteMemoryKeys(Configuration& configuration, uint32_t romStart, uint32_t romEnd, uint32_t ramStart,
                     uint32_t ramEnd, bool securityEnabled, unsigned showIoCount) {
    Configuration::Update update;
    update.SetMemory(romStart, romEnd, ramStart, ramEnd, securityEnabled, showIoCount);
    configuration.Write(update);
}

TEST_F(ConfigurationTest, FirstRunWithoutAFileGivesTheDefaults) {
    Configuration configuration(path);
    EXPECT_EQ(configuration.Path(), path);
    ExpectDefaults(configuration.Load());
    for (Protocol protocol : {kProtocolKw2000, kProtocolAldl, kProtocolClass2}) {
        EXPECT_EQ(configuration.ReadFile(protocol), "") << ProtocolName(protocol);
    }
    EXPECT_FALSE(fs::exists(path));  // reading creates nothing
}

TEST_F(ConfigurationTest, ProtocolIsChosenByItsExactName) {
    const struct {
        const char* file;
        Protocol protocol;
    } cases[] = {
        {"[Protocol]\r\nProtocol=Kw2000\r\n", kProtocolKw2000},
        {"[Protocol]\r\nProtocol=Aldl\r\n", kProtocolAldl},
        {"[Protocol]\r\nProtocol=Class2\r\n", kProtocolClass2},
        {"[Protocol]\r\nProtocol=KW2000\r\n", kProtocolAldl},  // the value compares case-sensitively
        {"[Protocol]\r\nProtocol=class2\r\n", kProtocolAldl},
        {"[Protocol]\r\nProtocol=\r\n", kProtocolAldl},
        {"[Protocol]\r\nProtocol=Class2x\r\n", kProtocolAldl},
        {"[PROTOCOL]\r\nprotocol=Class2\r\n", kProtocolClass2},  // names do not
        {"[Memory]\r\nRomStart=0\r\n", kProtocolAldl},
    };
    // Each round replaces the file and opens a new Configuration, so no earlier case can influence
    // the result. ReadProtocol and Load must agree.
    for (const auto& c : cases) {
        WriteText(c.file);
        Configuration configuration(path);
        EXPECT_EQ(configuration.ReadProtocol(), c.protocol) << c.file;
        EXPECT_EQ(configuration.Load().protocol, c.protocol) << c.file;
    }
}

TEST_F(ConfigurationTest, WrittenProtocolIsReadBack) {
    Configuration configuration(path);
    for (Protocol protocol : {kProtocolClass2, kProtocolKw2000, kProtocolAldl}) {
        configuration.WriteProtocol(protocol);
        EXPECT_EQ(configuration.ReadProtocol(), protocol);
    }
    // Aldl is also the default, so reading it back does not prove that it was stored; the file
    // text does.
    EXPECT_NE(ReadText().find("Protocol=Aldl\r\n"), std::string::npos) << ReadText();
    // With no protocol selected the stored one stays.
    configuration.WriteProtocol(kProtocolNone);
    EXPECT_EQ(configuration.ReadProtocol(), kProtocolAldl);
}

TEST_F(ConfigurationTest, MemoryKeysAreWrittenAsSixHexDigitsAndFlagsAsDecimal) {
    Configuration configuration(path);
    // 0x8000 is padded to 008000, while the count is written in decimal, as 10 and not 0A.
    WriteMemoryKeys(configuration, 0x8000, 0xFFFF, 0x2000, 0x2FFF, true, 10);
    const std::string text = ReadText();
    for (const char* line :
         {"[Memory]\r\n", "RomStart=008000\r\n", "RomEnd=00FFFF\r\n", "RamStart=002000\r\n",
          "RamEnd=002FFF\r\n", "SecurityEnabled=1\r\n", "ShowIoCount=10\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    // The next run starts from the stored texts as they stand.
    const WindowSettings settings = Configuration(path).Load();
    EXPECT_EQ(settings.romStart, "008000");
    EXPECT_EQ(settings.romEnd, "00FFFF");
    EXPECT_EQ(settings.ramStart, "002000");
    EXPECT_EQ(settings.ramEnd, "002FFF");
    EXPECT_TRUE(settings.securityEnabled);
    EXPECT_EQ(settings.showIoCount, "10");

    WriteMemoryKeys(configuration, 0, 0x12345678, 0xABCDEF, 0xFFFFFFFF, false, 0);
    const WindowSettings wide = Configuration(path).Load();
    EXPECT_EQ(wide.romStart, "000000");
    EXPECT_EQ(wide.romEnd, "12345678");  // six digits at least, never cut
    EXPECT_EQ(wide.ramStart, "ABCDEF");
    EXPECT_EQ(wide.ramEnd, "FFFFFFFF");
    EXPECT_FALSE(wide.securityEnabled);
    EXPECT_EQ(wide.showIoCount, "0");
}

TEST_F(ConfigurationTest, AnyNonZeroSecurityValueChecksTheBox) {
    // 2 counts as set although Write stores 1, and a word such as no counts as clear.
    WriteText("[Memory]\r\nSecurityEnabled=2\r\n");
    EXPECT_TRUE(Configuration(path).Load().securityEnabled);
    WriteText("[Memory]\r\nSecurityEnabled=no\r\n");
    EXPECT_FALSE(Configuration(path).Load().securityEnabled);
}

TEST_F(ConfigurationTest, EachProtocolKeepsItsOwnFileAndPortKeys) {
    // Port and Baud are not set by an Update here; they stand in the file to show that adding File
    // to the same section keeps them.
    WriteText("[Aldl]\r\nPort=Com2\r\nBaud=8192\r\n");
    Configuration configuration(path);
    WriteFileKey(configuration, kProtocolKw2000, "/data/kw.par");
    WriteFileKey(configuration, kProtocolAldl, "/data/aldl.par");
    WriteFileKey(configuration, kProtocolClass2, "/data/c2.chr");
    WriteFileKey(configuration, kProtocolNone, "/data/none.chr");
    EXPECT_EQ(configuration.ReadFile(kProtocolKw2000), "/data/kw.par");
    EXPECT_EQ(configuration.ReadFile(kProtocolAldl), "/data/aldl.par");
    EXPECT_EQ(configuration.ReadFile(kProtocolClass2), "/data/c2.chr");
    EXPECT_EQ(configuration.ReadFile(kProtocolNone), "");
    const std::string text = ReadText();
    for (const char* line : {"[Kw2000]\r\nFile=/data/kw.par\r\n", "[Class2]\r\nFile=/data/c2.chr\r\n",
                             "Port=Com2\r\n", "Baud=8192\r\n", "File=/data/aldl.par\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(text.find("none.chr"), std::string::npos);
}

TEST_F(ConfigurationTest, ValuesAreReadToTheirMaximumLengths) {
    const std::string longAddress(100, 'A');
    // The path has 300 characters with its slash and is cut to 259; the address and the count have
    // 100 characters and are cut to 79. The shortened value is returned like any other.
    const std::string longPath = "/" + std::string(299, 'p');
    WriteText("[Memory]\r\nRomStart=" + longAddress + "\r\nShowIoCount=" + std::string(100, '7') +
              "\r\n[Class2]\r\nFile=" + longPath + "\r\n");
    Configuration configuration(path);
    const WindowSettings settings = configuration.Load();
    EXPECT_EQ(settings.romStart, longAddress.substr(0, 79));
    EXPECT_EQ(settings.showIoCount, std::string(79, '7'));
    EXPECT_EQ(configuration.ReadFile(kProtocolClass2), longPath.substr(0, 259));
}

// A failed write is ignored but said once in the log, with the file and the reason; the same failure
// again stays quiet, a different one is said again.
TEST_F(ConfigurationTest, AFailedWriteIsIgnoredAndLoggedOnce) {
    test_support::RecordingLog log;
    // The sink points to a local object, and the setting lasts beyond this test unless it is reset
    // at the end. The checks up to there are EXPECTs, so a failed one does not skip the reset; an
    // ASSERT would return early.
    SetLogSink(&log, 0);
    const std::string unwritable = folder.File(std::string("missing/folder/") + Configuration::kFileName);
    Configuration configuration(unwritable);
    // Three writes fail for the same reason and leave one log line between them. Write does not
    // create the missing folders.
    configuration.WriteProtocol(kProtocolKw2000);
    WriteFileKey(configuration, kProtocolKw2000, "/data/kw.par");
    WriteMemoryKeys(configuration, 0x8000, 0xFFFF, 0x2000, 0x2FFF, true, 10);
    EXPECT_FALSE(fs::exists(unwritable));
    ExpectDefaults(configuration.Load());
    EXPECT_EQ(configuration.ReadFile(kProtocolKw2000), "");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"Settings file " + unwritable +
                                       " not written: its folder cannot be written (No such file or "
                                       "directory)"});

    log.Clear();
    fs::create_directories(unwritable);  // now a folder stands where the file would be
    // The same Update is written four times below, so Write must leave its content as it is.
    Configuration::Update update;
    update.SetProtocol(kProtocolAldl);
    update.SetMemory(0, 1, 2, 3, false, 0);
    EXPECT_FALSE(configuration.Write(update));
    EXPECT_FALSE(configuration.Write(update));
    // One line for two failures: the reason differs from the missing folder's, so the first is
    // logged and its repeat is not.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Settings file " + unwritable +
                                                    " not written: it is a folder, not a regular file"});
    EXPECT_TRUE(fs::is_directory(unwritable));

    // A write that succeeds ends the failure: the next one is said again.
    log.Clear();
    fs::remove(unwritable);
    EXPECT_TRUE(configuration.Write(update));
    fs::remove(unwritable);
    fs::create_directories(unwritable);
    // The reason is the same as before the successful write, so only that success can have made it
    // worth a line again.
    EXPECT_FALSE(configuration.Write(update));
    EXPECT_EQ(log.Lines().size(), 1u);
    SetLogSink(nullptr, 0);
}

TEST_F(ConfigurationTest, AnUpdateWritesEveryKeyOfAStartAtOnce) {
    WriteText("[Aldl]\r\nPort=Com2\r\n");
    Configuration configuration(path);
    Configuration::Update update;
    update.SetProtocol(kProtocolNone);  // nothing to store
    update.SetFile(kProtocolNone, "/none.par");
    // kProtocolNone gives neither a protocol nor a file key, and Empty lets a caller see that
    // there is nothing to write.
    EXPECT_TRUE(update.Empty());
    update.SetProtocol(kProtocolAldl);
    update.SetFile(kProtocolAldl, "/data/a.par");
    update.SetMemory(0x8000, 0xFFFF, 0x2000, 0x2FFF, true, 10);
    ASSERT_TRUE(configuration.Write(update));
    // File joins the existing Aldl section behind Port, while the new Protocol and Memory sections
    // follow at the end, each after an empty line.
    EXPECT_EQ(ReadText(),
              "[Aldl]\r\nPort=Com2\r\nFile=/data/a.par\r\n\r\n[Protocol]\r\nProtocol=Aldl\r\n\r\n"
              "[Memory]\r\nRomStart=008000\r\nRomEnd=00FFFF\r\nRamStart=002000\r\nRamEnd=002FFF\r\n"
              "SecurityEnabled=1\r\nShowIoCount=10\r\n");
}

}  // namespace
}  // namespace tarvik
