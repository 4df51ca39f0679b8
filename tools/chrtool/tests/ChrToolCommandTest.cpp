// The chrtool program as a user runs it: exit codes, messages, and dump --json fed back to build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/TempDirectory.h"

namespace {

// What one run of the program left behind. The exit code is -1 when the program could not be
// started or did not end by exiting, a value that no test here expects.
struct SRun {
    int exitCode;
    std::string output;  // standard output and standard error together
};

// The arguments go to a shell as they stand, so they are split at spaces: a path containing a
// space would arrive as two arguments. An empty string runs the program with no arguments.
SRun RunChrtool(const std::string& arguments) {
    // popen hands over standard output only. The redirection adds the error messages to the same
    // pipe.
    const std::string command = std::string(CHRTOOL_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {-1, ""};
    }
    std::string output;
    char buffer[4096];
    size_t got;
    // Reads to the end of the output before pclose is called. Closing earlier would lose the rest
    // and could end the program with SIGPIPE while it is still writing.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // The buffer is not null-terminated, so the count from fread sets the length.
        output.append(buffer, got);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, from which the exit code must be extracted. A program that the
    // shell cannot find shows up as 127.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// GoogleTest makes a new fixture object, and with it a new folder object, for each test, so
// several tests can use the same name, such as "out.chr".
class ChrToolCommand : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }

    // Returns the full path, ready to be put into a command line.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = m_folder.File(name);
        test_support::WriteText(path, content);
        return path;
    }
    // The tests rely on this only naming a file and not creating it: "missing.chr" must not exist
    // when the program looks for it.
    std::string Path(const std::string& name) const { return m_folder.File(name); }

    const test_support::TempDirectory m_folder;
};

constexpr const char* kDescription = R"({
    "header": {"revision": 3},
    "general": {"triggers": [{"segments": [{"name": "MAIN"}]}]},
    "statusIndicators": [{"label": "ENGRUN", "address": "0x000100", "bit": 2, "displaySegment": "MAIN"}],
    "parameters": [{"label": "RPM", "address": "0x000200", "size": 2, "display": {"mode": 1, "a": 0.25}}],
    "memoryMap": {"blocks": [{"type": 0, "start": 0, "size": 4096, "read": true, "write": true}]}
})";

TEST_F(ChrToolCommand, BuildThenDumpAsTextAndJson) {
    const std::string description = Write("in.json", kDescription);
    const SRun build = RunChrtool("build " + description + " -o " + Path("out.chr"));
    EXPECT_EQ(build.exitCode, 0) << build.output;
    // A successful build is silent on both streams.
    EXPECT_EQ(build.output, "");

    const SRun text = RunChrtool("dump " + Path("out.chr"));
    EXPECT_EQ(text.exitCode, 0) << text.output;
    EXPECT_NE(text.output.find("label: \"RPM\""), std::string::npos) << text.output;
    // The description gives neither "b" nor "table" for this display. The dump writes them out as
    // 0.0 and an empty name.
    EXPECT_NE(text.output.find("display: mode=1  a=0.25  b=0.0  table=\"\""), std::string::npos)
        << text.output;
    // The size given as 4096 is shown as 0x001000.
    EXPECT_NE(text.output.find("[0]: type=0  start=0x000000  size=0x001000  read=true  write=true"),
              std::string::npos)
        << text.output;

    // The option follows the file name here and precedes it in the second dump below, so both
    // orders are covered.
    const SRun first = RunChrtool("dump " + Path("out.chr") + " --json");
    EXPECT_EQ(first.exitCode, 0) << first.output;
    // The captured output includes standard error, so a warning printed by the dump would end up
    // in this JSON and spoil the rebuild.
    const std::string dumped = Write("dump.json", first.output);
    EXPECT_EQ(RunChrtool("build " + dumped + " -o " + Path("again.chr")).exitCode, 0);
    const SRun second = RunChrtool("dump --json " + Path("again.chr"));
    EXPECT_EQ(second.exitCode, 0);
    // Compares the printed text byte for byte, which is stricter than comparing parsed values.
    EXPECT_EQ(second.output, first.output);
}

TEST_F(ChrToolCommand, BadDescriptionExitsWithTwoAndWritesNothing) {
    const std::string description = Write("bad.json", R"({"parameters": [{"label": "TOOLONGLABEL"}]})");
    const SRun run = RunChrtool("build " + description + " -o " + Path("out.chr"));
    // Exit code 2 stands for a description or command line that is wrong, 1 for a file that cannot
    // be read, opened or written.
    EXPECT_EQ(run.exitCode, 2);
    // The label has 12 characters. Comparing the whole output also shows that nothing else is
    // printed.
    EXPECT_EQ(run.output, "chrtool: " + description + ": parameters[0].label: longer than 8 characters\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.chr")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.chr.part")));
}

TEST_F(ChrToolCommand, FilesThatCannotBeOpened) {
    const SRun missing = RunChrtool("dump " + Path("missing.chr"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "chrtool: " + Path("missing.chr") + ": cannot be read: No such file or directory\n");

    // An S-record file whose data do not begin with a known code name.
    const std::string other = Write("other.chr", "S107000051525354A4\r\nS9030000FC\r\n");
    const SRun refused = RunChrtool("dump " + other + " --json");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find(other + ": not a characterization file"), std::string::npos)
        << refused.output;

    // A description that is missing counts as a file error, hence 1 and not 2.
    EXPECT_EQ(RunChrtool("build " + Path("missing.json") + " -o " + Path("x.chr")).exitCode, 1);

    // An empty object is a valid description, so only the output path, whose folder does not
    // exist, can make this build fail.
    const std::string description = Write("good.json", "{}");
    const SRun unwritable = RunChrtool("build " + description + " -o " + Path("no-such-folder/x.chr"));
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.output, "chrtool: " + Path("no-such-folder/x.chr") + ": cannot be written\n");
}

TEST_F(ChrToolCommand, BadCodeNameExitsWithTwoAndWritesNothing) {
    const std::string description = Write("bad.json", R"({"header": {"codeName": "Q5382REVX"}})");
    const SRun run = RunChrtool("build " + description + " -o " + Path("out.chr"));
    EXPECT_EQ(run.exitCode, 2);
    // The message is compared in full, including the order in which the accepted names are listed.
    EXPECT_EQ(run.output, "chrtool: " + description +
                              ": header.codeName: \"Q5382REVX\" is not a code name that readers open; use "
                              "\"Q5382REVV\", \"Q5382REVU\" or \"Q5382REVT\"\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.chr")));
}

TEST_F(ChrToolCommand, TextDumpShowsOnlyTheSegmentsInUse) {
    const std::string description = Write("in.json", R"({"general": {"triggers": [
        {"segments": [{"name": "MAIN", "value": 1}, {}, {}, {"value": 9}]}, {}]}})");
    // Fatal, because without the built file the dump has nothing to show.
    ASSERT_EQ(RunChrtool("build " + description + " -o " + Path("out.chr")).exitCode, 0);
    const SRun text = RunChrtool("dump " + Path("out.chr"));
    EXPECT_EQ(text.exitCode, 0) << text.output;
    const size_t triggers = text.output.find("  triggers:\n");
    ASSERT_NE(triggers, std::string::npos) << text.output;
    // Trigger 0 lists segments 0 and 3 under their numbers; the other seven triggers list none.
    const std::string rest = text.output.substr(triggers);
    // The match spans adjacent lines, so it also proves that nothing is printed between segments 0
    // and 3. Segment 3 has no name and is listed for its value alone.
    EXPECT_NE(rest.find("      segments:\n"
                        "        [0]: name=\"MAIN\"  value=1\n"
                        "        [3]: name=\"\"  value=9\n"),
              std::string::npos)
        << rest;
    size_t segmentLines = 0;
    for (size_t at = rest.find("segments:"); at != std::string::npos; at = rest.find("segments:", at + 1)) {
        ++segmentLines;
    }
    EXPECT_EQ(segmentLines, 1u) << rest;
    // An unused segment would have been printed with the value 0.
    EXPECT_EQ(rest.find("value=0"), std::string::npos) << rest;
}

TEST_F(ChrToolCommand, HelpAndVersionExitWithZero) {
    for (const char* arguments : {"--help", "-h"}) {
        const SRun run = RunChrtool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        // Only these fragments are required, so the rest of the help text can be reworded freely.
        for (const char* option :
             {"dump FILE.chr", "--json", "build DESCRIPTION.json", "-o FILE.chr", "--version"}) {
            EXPECT_NE(run.output.find(option), std::string::npos) << arguments << " lacks " << option;
        }
    }
    const SRun version = RunChrtool("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("chrtool ") + TARVIK_VERSION + "\n");
}

// Covers a missing or unknown command, too few or too many files, "-o" absent or without a value,
// and an unknown option. Each must print the usage line along with exit code 2.
TEST_F(ChrToolCommand, UsageErrors) {
    for (const char* arguments :
         {"", "frobnicate", "dump", "dump a b", "build x.json", "build x.json -o", "dump --yaml x.chr"}) {
        const SRun run = RunChrtool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.output.find("usage: chrtool dump FILE.chr [--json]"), std::string::npos) << arguments;
    }
}

}  // namespace
