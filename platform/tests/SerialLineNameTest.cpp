/*
 * Checks how a port name becomes the name of the line to open, and when two line names mean the
 * same line. The table shows the order in which ResolveLineName decides: an override wins, then
 * the [devices] section of the settings file, then the number in the Com name, and a name that
 * fits none of these comes back unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/SerialDevice.h"
#include "tests/support/TempDirectory.h"

namespace {

using platform::ResolveLineName;

TEST(SerialLineName, OverrideThenDevicesSectionThenTheComNumber) {
    test_support::TempDirectory dir;
    const std::string settings = dir.File("Tarvik.INI");
    // Port=Com2 stands in another section and must not count as a mapping. The entries also vary
    // in letter case and in spaces around the equals sign.
    test_support::WriteText(settings,
                            "[Aldl]\r\nPort=Com2\r\n"
                            "[devices]\r\n"
                            "COM2 = /dev/ttyUSB0\r\n"
                            "Com3=pty:/tmp/tarvik-line\r\n"
                            "Com4=\r\n");
    struct Case {
        const char* port;
        // A keyword, not a path: the loop turns "settings" and "missing" into files of the
        // temporary directory, and anything else into an empty path.
        const char* settingsPath;
        const char* override;
        std::string expected;
    };
    // Numbers count from one in Com names and from zero in ttyS names: Com1 gives ttyS0 and Com12
    // gives ttyS11. Com0 has no counterpart and stays as it is.
    const Case cases[] = {
        {"Com2", "", "/dev/ttyACM3", "/dev/ttyACM3"},
        {"Com2", "settings", "pty:/tmp/x", "pty:/tmp/x"},
        {"Com2", "settings", "", "/dev/ttyUSB0"},
        {"com2", "settings", "", "/dev/ttyUSB0"},
        {"Com3", "settings", "", "pty:/tmp/tarvik-line"},
        {"Com4", "settings", "", "/dev/ttyS3"},  // an empty mapping is none
        {"Com1", "settings", "", "/dev/ttyS0"},
        {"COM1", "", "", "/dev/ttyS0"},
        {"Com12", "", "", "/dev/ttyS11"},
        {"Com1", "missing", "", "/dev/ttyS0"},
        {"Com0", "", "", "Com0"},
        {"Comx", "", "", "Comx"},
        {"/dev/ttyUSB1", "", "", "/dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(c.settingsPath) == "settings"  ? settings
                                 : std::string(c.settingsPath) == "missing" ? dir.File("absent.ini")
                                                                            : std::string();
        EXPECT_EQ(ResolveLineName(c.port, path, c.override), c.expected)
            << c.port << " / " << c.settingsPath << " / " << c.override;
    }
}

// Two names of one device are one line; other lines are told apart by their names.
TEST(SerialLineName, LineIdentityFollowsADeviceToItsFile) {
    test_support::TempDirectory dir;
    const std::string device = dir.File("ttyUSB7");
    test_support::WriteText(device, "");
    std::filesystem::create_symlink(device, dir.File("by-id"));
    EXPECT_EQ(platform::LineIdentity(dir.File("by-id")), platform::LineIdentity(device));
    EXPECT_NE(platform::LineIdentity(dir.File("ttyUSB8")), platform::LineIdentity(device));
    // With a prefix the name is its own identity, so the link behind "pty:" is not followed.
    EXPECT_EQ(platform::LineIdentity("pty:" + dir.File("by-id")), "pty:" + dir.File("by-id"));
    EXPECT_EQ(platform::LineIdentity("tcp:5000"), "tcp:5000");
}

}  // namespace
