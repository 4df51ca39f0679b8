#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "tarvik/NumberText.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tests/support/TempDirectory.h"

namespace {

using tarvik::HeadlessOptions;
using Arguments = std::vector<std::string>;

struct GoodCase {
    Arguments arguments;
    std::function<bool(const HeadlessOptions&)> holds;
};

std::string Join(const Arguments& arguments) {
    std::string text;
    for (const std::string& a : arguments) {
        text += a + " ";
    }
    return text;
}

TEST(HeadlessOptions, GoodArguments) {
    const GoodCase cases[] = {
        {{}, [](const HeadlessOptions& o) { return !o.headless && !o.protocol && o.line.empty(); }},
        {{"--headless"}, [](const HeadlessOptions& o) { return o.headless; }},
        {{"--protocol", "aldl"},
         [](const HeadlessOptions& o) { return o.protocol == tarvik::kProtocolAldl; }},
        {{"--protocol=kw2000"},
         [](const HeadlessOptions& o) { return o.protocol == tarvik::kProtocolKw2000; }},
        {{"--protocol", "class2"},
         [](const HeadlessOptions& o) { return o.protocol == tarvik::kProtocolClass2; }},
        {{"--line", "pty:/tmp/x/line"}, [](const HeadlessOptions& o) { return o.line == "pty:/tmp/x/line"; }},
        {{"--line=/dev/ttyUSB0"}, [](const HeadlessOptions& o) { return o.line == "/dev/ttyUSB0"; }},
        {{"--echo", "self"}, [](const HeadlessOptions& o) { return o.echo == platform::Echo::Self; }},
        {{"--echo", "none"}, [](const HeadlessOptions& o) { return o.echo == platform::Echo::None; }},
        {{"--echo", "both"}, [](const HeadlessOptions& o) { return o.echo == platform::Echo::Both; }},
        {{"--rom", "0-1fff"},
         [](const HeadlessOptions& o) { return o.rom->start == 0 && o.rom->end == 0x1FFF; }},
        {{"--rom", "0x8000-0xFFFF"},
         [](const HeadlessOptions& o) { return o.rom->start == 0x8000 && o.rom->end == 0xFFFF; }},
        {{"--ram", "2000-0x2FFF"},
         [](const HeadlessOptions& o) { return o.ram->start == 0x2000 && o.ram->end == 0x2FFF; }},
        {{"--ram", "FFFFFFFF-FFFFFFFF"}, [](const HeadlessOptions& o) { return o.ram->end == 0xFFFFFFFFu; }},
        // The largest image a range may have, high in the 32-bit space.
        {{"--rom", "F0000000-FFFFFFFF"},
         [](const HeadlessOptions& o) { return o.rom->start == 0xF0000000u && o.rom->end == 0xFFFFFFFFu; }},
        {{"--ram", "FFFFFFFF-0"}, [](const HeadlessOptions& o) { return o.ram->start == 0xFFFFFFFFu; }},
        {{"--chr", "a b.par"}, [](const HeadlessOptions& o) { return o.chrFile == "a b.par"; }},
        {{"--secure"}, [](const HeadlessOptions& o) { return o.secure; }},
        {{"--seed", "4660"}, [](const HeadlessOptions& o) { return o.seed == 0x1234; }},
        {{"--seed", "0x1234"}, [](const HeadlessOptions& o) { return o.seed == 0x1234; }},
        {{"--seed", "65535"}, [](const HeadlessOptions& o) { return o.seed == 0xFFFF; }},
        {{"--keepalive", "1"}, [](const HeadlessOptions& o) { return o.keepAliveSeconds == 1; }},
        {{"--keepalive", "0x3E7"}, [](const HeadlessOptions& o) { return o.keepAliveSeconds == 999; }},
        {{"--show-io"}, [](const HeadlessOptions& o) { return o.showIo; }},
        {{"--show-max", "0"}, [](const HeadlessOptions& o) { return o.showMax == 0u; }},
        {{"--show-max", "0x40"}, [](const HeadlessOptions& o) { return o.showMax == 64u; }},
        {{"--config", "/tmp/t.ini"}, [](const HeadlessOptions& o) { return o.configFile == "/tmp/t.ini"; }},
        {{"--key-for", "0x1234"}, [](const HeadlessOptions& o) { return o.keyForSeed == 0x1234; }},
        {{"--help"}, [](const HeadlessOptions& o) { return o.help; }},
        {{"-h"}, [](const HeadlessOptions& o) { return o.help && !o.version; }},
        {{"--version"}, [](const HeadlessOptions& o) { return o.version && !o.help; }},
        {{"--line", "tcp:5000"}, [](const HeadlessOptions& o) { return o.line == "tcp:5000"; }},
        {{"--line=tcp:[::1]:0"}, [](const HeadlessOptions& o) { return o.line == "tcp:[::1]:0"; }},
        {{"--load", "a.s19", "--load", "b.bin@0x2000"},
         [](const HeadlessOptions& o) {
             return o.loadImages == Arguments{"a.s19", "b.bin@0x2000"};
         }},
        {{"--save", "out.s19"}, [](const HeadlessOptions& o) { return o.saveFile == "out.s19"; }},
        {{"--fault", "drop@3", "--fault=delay:200"},
         [](const HeadlessOptions& o) {
             return o.faults == Arguments{"drop@3", "delay:200"};
         }},
        {{"--headless", "--protocol", "aldl", "--line", "pty:/l", "--secure", "--seed", "7", "--show-io"},
         [](const HeadlessOptions& o) {
             return o.headless && o.protocol == tarvik::kProtocolAldl && o.line == "pty:/l" && o.secure &&
                    o.seed == 7 && o.showIo;
         }},
    };
    for (const GoodCase& c : cases) {
        HeadlessOptions options;
        std::string error;
        ASSERT_TRUE(tarvik::ParseHeadlessOptions(c.arguments, &options, &error))
            << Join(c.arguments) << error;
        EXPECT_TRUE(c.holds(options)) << Join(c.arguments);
    }
}

struct BadCase {
    Arguments arguments;
    std::string named;  // the message names this argument
};

TEST(HeadlessOptions, BadArgumentsAreNamed) {
    const BadCase cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"headless"}, "headless"},
        {{"-x"}, "-x"},
        {{"--protocol"}, "--protocol"},
        {{"--protocol", "ALDL"}, "--protocol"},
        {{"--protocol", "can"}, "--protocol"},
        {{"--line"}, "--line"},
        {{"--line", ""}, "--line"},
        {{"--line", "pty:"}, "--line"},
        {{"--echo", "loud"}, "--echo"},
        {{"--rom", "1fff"}, "--rom"},
        {{"--rom", "0-"}, "--rom"},
        {{"--rom", "-1fff"}, "--rom"},
        {{"--rom", "0-1fffg"}, "--rom"},
        {{"--rom", "0-0x"}, "--rom"},
        {{"--ram", "0-100000000"}, "--ram"},
        // One byte more than an image may take, and the whole 32-bit space.
        {{"--rom", "0-10000000"}, "256 MiB"},
        {{"--ram", "0-FFFFFFFF"}, "256 MiB"},
        {{"--chr"}, "--chr"},
        {{"--seed", "65536"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "12a"}, "--seed"},
        {{"--seed", "0x"}, "--seed"},
        {{"--seed", ""}, "--seed"},
        {{"--keepalive", "0"}, "--keepalive"},
        {{"--keepalive", "1000"}, "--keepalive"},
        {{"--keepalive", "5s"}, "--keepalive"},
        {{"--show-max", "4294967296"}, "--show-max"},
        {{"--show-max", "ten"}, "--show-max"},
        {{"--key-for", "0x10000"}, "--key-for"},
        {{"--key-for"}, "--key-for"},
        {{"--secure=1"}, "--secure"},
        {{"--config", ""}, "--config"},
        {{"--line", "tcp:"}, "--line"},
        {{"--line", "tcp:65536"}, "--line"},
        {{"--line", "tcp:host.example:80"}, "--line"},
        {{"--load"}, "--load"},
        {{"--load", "a.bin@"}, "--load"},
        {{"--load", "a.bin@1FFFFFFFF"}, "--load"},
        {{"--save", ""}, "--save"},
        {{"--fault", "slow"}, "--fault"},
        {{"--fault", "delay:70000"}, "--fault"},
        {{"--fault", "drop@0"}, "--fault"},
        {{"--headless", "--seed", "7", "--bogus"}, "--bogus"},
    };
    for (const BadCase& c : cases) {
        HeadlessOptions options;
        std::string error;
        EXPECT_FALSE(tarvik::ParseHeadlessOptions(c.arguments, &options, &error)) << Join(c.arguments);
        EXPECT_NE(error.find(c.named), std::string::npos) << Join(c.arguments) << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(HeadlessOptions, OptionsOverrideTheSettings) {
    tarvik::SessionSetup fromSettings;
    fromSettings.romStart = "004000";
    fromSettings.romEnd = "007FFF";
    fromSettings.ramStart = "008000";
    fromSettings.ramEnd = "008FFF";
    fromSettings.fileName = "settings.par";
    fromSettings.showMax = "16";

    // Nothing given: the settings stand.
    const tarvik::SessionSetup same = tarvik::ApplyHeadlessOptions(HeadlessOptions{}, fromSettings);
    EXPECT_EQ(same.romStart, "004000");
    EXPECT_EQ(same.ramEnd, "008FFF");
    EXPECT_EQ(same.fileName, "settings.par");
    EXPECT_EQ(same.showMax, "16");
    EXPECT_FALSE(same.securityEnabled);
    EXPECT_FALSE(same.fixedSeed);

    HeadlessOptions options;
    std::string error;
    ASSERT_TRUE(tarvik::ParseHeadlessOptions(
        {"--rom", "0-1FFF", "--chr", "run.par", "--secure", "--seed", "0x00FF", "--show-max", "3"}, &options,
        &error));
    const tarvik::SessionSetup setup = tarvik::ApplyHeadlessOptions(options, fromSettings);
    EXPECT_EQ(tarvik::ParseHexField(setup.romStart), 0u);
    EXPECT_EQ(tarvik::ParseHexField(setup.romEnd), 0x1FFFu);
    EXPECT_EQ(setup.ramStart, "008000") << "RAM was not given";
    EXPECT_EQ(setup.fileName, "run.par");
    EXPECT_TRUE(setup.securityEnabled);
    EXPECT_EQ(setup.fixedSeed, 0x00FF);
    EXPECT_EQ(setup.showMax, "3");

    // What Start stores is the settings' own values.
    ASSERT_TRUE(setup.stored.has_value());
    EXPECT_EQ(setup.stored->romStart, 0x4000u);
    EXPECT_EQ(setup.stored->romEnd, 0x7FFFu);
    EXPECT_EQ(setup.stored->ramStart, 0x8000u);
    EXPECT_EQ(setup.stored->fileName, "settings.par");
    EXPECT_FALSE(setup.stored->securityEnabled);
    EXPECT_EQ(setup.stored->showIoCount, 16u);

    // Images, save file and faults of the options replace those of the settings, for this run.
    fromSettings.loadImages = {"settings.s19"};
    fromSettings.saveFile = "settings-out.s19";
    fromSettings.faults = {"drop"};
    EXPECT_EQ(tarvik::ApplyHeadlessOptions(HeadlessOptions{}, fromSettings).loadImages,
              Arguments{"settings.s19"});
    HeadlessOptions images;
    ASSERT_TRUE(tarvik::ParseHeadlessOptions({"--load", "a.s19", "--save", "b.s19", "--fault", "checksum@2"},
                                             &images, &error));
    const tarvik::SessionSetup run = tarvik::ApplyHeadlessOptions(images, fromSettings);
    EXPECT_EQ(run.loadImages, Arguments{"a.s19"});
    EXPECT_EQ(run.saveFile, "b.s19");
    EXPECT_EQ(run.faults, Arguments{"checksum@2"});
}

// The checks both modes make before anything starts: one row an option set and a protocol, and the
// start of the line that refuses it (empty: accepted).
TEST(HeadlessOptions, RunOptionsTheProtocolOrTheDiskCannotServeAreRefused) {
    test_support::TempDirectory directory;
    const std::string good = directory.File("out.s19");
    const std::string missingFolder = directory.File("missing") + "/out.s19";
    struct Row {
        Arguments arguments;
        tarvik::Protocol protocol;
        std::string refusal;
    };
    const Row rows[] = {
        {{}, tarvik::kProtocolAldl, ""},
        {{"--save", good, "--fault", "drop@3"}, tarvik::kProtocolAldl, ""},
        {{"--fault", "nrc:0x23:0x22"}, tarvik::kProtocolKw2000, ""},
        {{"--fault", "nrc:0x23:0x22"},
         tarvik::kProtocolAldl,
         "--fault nrc:0x23:0x22 answers KW2000 services only, not aldl"},
        {{"--fault", "drop", "--fault", "nrc:0x27:0x35@2"},
         tarvik::kProtocolClass2,
         "--fault nrc:0x27:0x35@2 answers KW2000 services only, not class2"},
        {{"--save", missingFolder}, tarvik::kProtocolKw2000, "cannot save to " + missingFolder + ": "},
        {{"--save", directory.Path()}, tarvik::kProtocolAldl, "cannot save to " + directory.Path() + ": "},
    };
    for (const Row& row : rows) {
        HeadlessOptions options;
        std::string error;
        ASSERT_TRUE(tarvik::ParseHeadlessOptions(row.arguments, &options, &error)) << error;
        const std::string refusal = tarvik::CheckRunOptions(options, row.protocol);
        if (row.refusal.empty()) {
            EXPECT_EQ(refusal, "") << Join(row.arguments);
        } else {
            EXPECT_EQ(refusal.rfind(row.refusal, 0), 0u) << Join(row.arguments) << "gave: " << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
        }
    }
}

TEST(HeadlessOptions, EchoFollowsTheProtocolUnlessGiven) {
    HeadlessOptions options;
    EXPECT_EQ(tarvik::EchoForProtocol(options, tarvik::kProtocolAldl), platform::Echo::Self);
    EXPECT_EQ(tarvik::EchoForProtocol(options, tarvik::kProtocolKw2000), platform::Echo::Self);
    EXPECT_EQ(tarvik::EchoForProtocol(options, tarvik::kProtocolClass2), platform::Echo::None);
    options.echo = platform::Echo::Both;
    EXPECT_EQ(tarvik::EchoForProtocol(options, tarvik::kProtocolClass2), platform::Echo::Both);
}

// The help is made from the option table: every option has a line of its own saying what it does,
// and every option the help names is one the parser takes, with a value where it shows one.
TEST(HeadlessOptions, HelpExplainsEveryOptionOfTheTable) {
    const std::string help = tarvik::HelpText();
    const std::vector<std::string> names = tarvik::OptionNames();
    EXPECT_GE(names.size(), 20u);
    for (const std::string& option : names) {
        const size_t line =
            help.find(option == "--help" || option == "-h" ? "\n  -h, --help" : "\n  " + option);
        ASSERT_NE(line, std::string::npos) << option << " has no line in the help";
        const std::string text = help.substr(line + 3, help.find('\n', line + 1) - line - 3);
        EXPECT_GT(text.size(), option.size() + 10) << option << ": " << text;
    }
    for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
        const size_t begin = help.find("--", at);
        const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", begin + 2);
        const std::string option = help.substr(begin, end - begin);
        EXPECT_NE(std::find(names.begin(), names.end(), option), names.end()) << option << " is in no row";
        const bool showsValue = help[end] == ' ' && help[end + 1] != ' ';
        HeadlessOptions parsed;
        std::string error;
        const bool parsedAlone = tarvik::ParseHeadlessOptions({option}, &parsed, &error);
        EXPECT_EQ(!parsedAlone && error.find("needs a value") != std::string::npos, showsValue)
            << option << ": " << error;
    }
    EXPECT_EQ(help.find("24-bit"), std::string::npos) << "addresses of 32 bits are taken";
    EXPECT_EQ(std::string(tarvik::kVersion), std::string("tarvik ") + TARVIK_VERSION + "\n");
}

}  // namespace
