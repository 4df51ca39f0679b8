// connecttool as a person runs it, on a database and a project of the test's own; and the shared words
// seen from two processes: this test and the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "connect.h"
#include "connect/tests/ConnectFixture.h"
#include "dorvane.h"
#include "platform/SharedWords.h"

namespace {

using connect_test::ConnectFixture;

// The exit code is -1 when the tool could not be started or did not end by itself, for example
// through a signal. The output holds standard output and standard error together.
struct ToolRun {
    int exitCode;
    std::string output;
};

// The arguments go to the shell as they are, so a caller has to quote paths. The tool inherits
// this process's environment, which is how a test points it at another database or other words.
ToolRun RunTool(const std::string& arguments) {
    const std::string command = std::string("'") + CONNECTTOOL_PROGRAM + "' " + arguments + " 2>&1";
    // The deleter closes the pipe if the function is left early, and unique_ptr does not call it
    // for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ToolRun run{-1, ""};
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    size_t got;
    // Reading to the end before closing keeps the tool from blocking on a full pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        run.output.append(buffer, got);
    }
    // release() gives up ownership, so pclose runs once and its status can be read here instead of
    // being lost in the deleter.
    const int status = pclose(pipe.release());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The words of this test program, under the name that its environment gives (CMakeLists.txt): the
// library opened them as it was loaded, before any test ran.
class ConnectToolTest : public ConnectFixture {
protected:
    // A skip in SetUp keeps the test body from running, so words under a shared default name are
    // left alone.
    void SetUp() override {
        if (getenv("CONNECT_SHARED_WORDS") == nullptr) {
            GTEST_SKIP() << "run through ctest, which gives the test words of its own";
        }
    }
    // This runs once, after the last test of the suite. A named segment outlives the processes
    // that used it, so the name has to be removed explicitly.
    static void TearDownTestSuite() {
        if (const char* words = getenv("CONNECT_SHARED_WORDS")) {
            platform::SharedWords::RemoveName(words);
        }
    }
};

// First of all: this process has the library loaded and has not touched a word, yet it keeps what one
// tool stored for the next tool to read.
TEST_F(ConnectToolTest, WordsLiveWhileAProcessHasTheLibraryLoaded) {
    // Each call is a process of its own that has ended before the next starts. This process reads
    // the word only at the end, so that its own access cannot be what kept the value.
    EXPECT_EQ(RunTool("mode 5").output, "connection mode 5\n");
    EXPECT_EQ(RunTool("mode").output, "connection mode 5\n");
    EXPECT_EQ(GetConnectionMode(), 5);
}

// A segment of that name laid beforehand by somebody else is refused, and the log says so once.
TEST_F(ConnectToolTest, AForeignSegmentIsRefusedAndReportedOnce) {
    // The process ID keeps runs at the same time from meeting on one name.
    const std::string name = std::string("connecttool-foreign-") + std::to_string(getpid());
    const std::string segment = platform::SharedWords::SystemName(name);
    // O_EXCL makes the call fail if the name is already there, so the segment is certain to be
    // this test's own.
    const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8), 0);
    // The umask may have taken bits off the mode given to shm_open; fchmod sets it exactly.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    // Only the owner changes, since a group of -1 leaves the group as it is. Giving a file away
    // needs root.
    ASSERT_EQ(fchown(fd, 65534, static_cast<gid_t>(-1)), 0) << "the test runs as root";
    ToolRun run;
    {
        const test_support::ScopedEnvironment words("CONNECT_SHARED_WORDS", name);
        run = RunTool("mode 9");
    }
    // This removes only the name; the open descriptor still reaches the memory for the check
    // below. It comes before the checks, so a failed one does not leave the segment behind.
    shm_unlink(segment.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // It starts at 1 so that a failed read cannot pass for the zero that ftruncate filled in.
    uint32_t seen = 1;
    EXPECT_EQ(pread(fd, &seen, sizeof seen, 0), static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(seen, 0u) << "the tool stored into the foreign segment";
    close(fd);
    const auto lines = LogLines();
    // An ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("Connect DLL: Shared status words refused: " + segment + " belongs to user 65534", 0),
        0u)
        << lines[0];
}

TEST_F(ConnectToolTest, PrintsTheProjectsConnections) {
    AddConnections({{"Bench", "UAX.DLL", "UAXPORT.DLL", "10.1.2.3", {{"F4", true}}}});
    // Bench.F4 exists in the database and carries all three product texts. Ghost.F5 has no
    // connection there, so it is missing from the output and shows up only in the log, with the
    // device before the connection.
    WriteProject({{"Bench.F4", "Engine", "ECU", "third"}, {"Ghost.F5"}});
    const ToolRun run = RunTool("project");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "1 record, count 1, flag 1\n"
              "[0] Bench.F4\n"
              "    server address:      10.1.2.3\n"
              "    transaction library: UAX.DLL\n"
              "    port library:        UAXPORT.DLL\n"
              "    product text A:      Engine\n"
              "    product text B:      ECU\n"
              "    product text C:      third\n");
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Shell: Product 2 contains non-existant connection F5.Ghost"}));
}

TEST_F(ConnectToolTest, OtherQueries) {
    AddConnections({{"Lab", "VYX.DLL", "ZUREZEZEZA.DLL", "10.0.0.1", {{"Port A", true}}},
                    {"Bench", "UAX.DLL", "UAXPORT.DLL", "10.1.2.3", {{"F4", true}, {"F6", true}}}});
    // Bench has F6 but no F5, so "devices" finds one device for two products. "all" counts devices
    // rather than connections: Port A, F4 and F6 make three.
    WriteProject({{"Bench.F6"}, {"Bench.F5"}});
    struct Case {
        const char* arguments;
        int exitCode;
        const char* firstLine;
    };
    // The exit codes fall into three groups: 0 for an answer, 1 for a name that is not found, 2
    // for a command line or library that cannot be used. "name Bench" gives 1 because it names no
    // device.
    const Case cases[] = {
        {"all", 0, "3 records, count 3\n[0] Lab\n"},
        {"devices", 0, "1 device of 2 products\n[0] connection Bench, device F6\n"},
        {"name Bench.F4", 0, "result 1\n[0] Bench.F4\n    server address:      10.1.2.3\n"},
        {"name Bench", 1, "result 0\n"},
        {"default", 0, "result 1\n[0] VYX\n    server address:      127.0.0.1\n"},
        {"set --quiet", 0, "result 1\n"},
        {"frobnicate", 2, "usage: connecttool"},
        {"", 2, "usage: connecttool"},
        {"mode seven", 2, "connecttool: not a number: seven\n"},
        {"--library /nonexistent/libconnect.so default", 2, "connecttool: cannot load /nonexistent"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        // Only the beginning is compared, over the length of the expected text, which may span
        // several lines. Output that is too short gives a mismatch, not an exception.
        EXPECT_EQ(run.output.substr(0, std::string(c.firstLine).size()), c.firstLine) << c.arguments;
    }
}

// An empty database is an empty list, not a failure; a database that does not open is one, and says
// why, where an empty list would hide it.
TEST_F(ConnectToolTest, EmptyAndBrokenDatabases) {
    for (const char* command : {"all", "project", "devices"}) {
        const ToolRun run = RunTool(command);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        EXPECT_EQ(run.output.find("flag 1"), std::string::npos) << command << "\n" << run.output;
    }
    EXPECT_EQ(RunTool("all").output, "0 records, count 0\n");
    // The temporary stream is closed at the end of the statement, so all 4096 bytes are in the
    // file before the tool opens it.
    std::ofstream(m_dir.File("instruments.db"), std::ios::trunc) << std::string(4096, 'x');
    for (const char* command : {"all", "project", "devices"}) {
        const ToolRun run = RunTool(command);
        EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
        EXPECT_EQ(run.output, "connecttool: cannot open the database: file is not a database\n") << command;
    }
}

TEST_F(ConnectToolTest, Version) {
    const ToolRun run = RunTool("--version");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The expected version is compiled into this test, so test and tool have to come from the same
    // build.
    EXPECT_EQ(run.output, std::string("connecttool ") + TARVIK_VERSION + "\n");
}

TEST_F(ConnectToolTest, SharedWordsCrossProcesses) {
    // The words go both ways here: first set in this process and read by the tool, then set by the
    // tool and read in this process.
    EXPECT_EQ(SetConnectionMode(7), 7);
    EXPECT_EQ(SetConnectStatus(0), 0);
    ToolRun run = RunTool("mode");
    EXPECT_EQ(run.output, "connection mode 7\n");

    run = RunTool("status 1");
    EXPECT_EQ(run.output, "connect status 1\n");
    EXPECT_EQ(IsConnected(), 1) << "set by the tool, read here";
    run = RunTool("mode 0");
    EXPECT_EQ(GetConnectionMode(), 0);
    // A negative number has to be taken as a value although it starts with a dash, and has to keep
    // its sign on the way.
    run = RunTool("status -2");
    EXPECT_EQ(IsConnected(), -2);
}

// What a CI job seeds a database with: an export read back into a fresh database gives the same export,
// settings bytes and all.
TEST_F(ConnectToolTest, ExportAndImportCarryEverything) {
    AddConnections(
        {{"Lab", "VYX.DLL", "ZUREZEZEZA.DLL", "10.0.0.1", {{"Port A", true}}},
         {"Bench", "UAX.DLL", "UAXPORT.DLL", "10.1.2.3", {{"F4", true}, {"F5", false}, {"E0", false}}}});
    // The writes below need the database open for writing. It is closed again before the export,
    // so the tool, another process, finds them finished.
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    // The length is passed because the first byte is zero and would end a C string. The x is no
    // hexadecimal digit, so the escape stops at FF and the bytes are 00 FF 78.
    ASSERT_EQ(WriteDeviceSettings("Bench", "F5", "\0\xFFx", 3), 1);
    ASSERT_EQ(WriteDeviceSettings("Bench", "E0", "ab", 2), 1);
    ASSERT_EQ(SetDescription("Bench", "the \"bench\" rig"), 1);
    ASSERT_EQ(SetStartup("Bench", 1), 1);
    ASSERT_EQ(AddAddress("10.1.2.3"), 1);
    ASSERT_EQ(WriteSettings("UAXPORT Port", "Line=Com2", 9), 1);
    ASSERT_EQ(DbClose(), 1);

    const std::string first = m_dir.File("first.json");
    ToolRun run = RunTool("export '" + first + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto file = nlohmann::json::parse(test_support::ReadText(first));
    // An ASSERT, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(file["connections"].size(), 2u);
    const auto& bench = file["connections"][1];
    EXPECT_EQ(bench["name"], "Bench");
    EXPECT_EQ(bench["transactionLibrary"], "UAX.DLL");
    EXPECT_EQ(bench["serverAddress"], "10.1.2.3");
    EXPECT_EQ(bench["description"], "the \"bench\" rig");
    EXPECT_EQ(bench["startup"], true);
    // Comparing the whole object also catches a key too many. F4 was given no settings, so its
    // text is empty.
    EXPECT_EQ(bench["devices"][0], (nlohmann::json{{"id", "F4"}, {"selected", true}, {"settings", ""}}));
    // The 24 bits split into 000000 001111 111101 111000, that is 0, 15, 61 and 56: A, P, 9 and 4.
    EXPECT_EQ(bench["devices"][1]["settings"], "AP94") << "base64 of 00 FF 78";
    EXPECT_EQ(bench["devices"][2]["settings"], "YWI=");
    EXPECT_EQ(file["addresses"], nlohmann::json::array({"10.1.2.3"}));
    EXPECT_EQ(file["settings"][0]["data"], "TGluZT1Db20y");

    // From here to the end of the test the tool works on a database that does not exist yet; the
    // first one is no longer touched.
    const test_support::ScopedEnvironment fresh("DORVANE_DATABASE", m_dir.File("fresh.db"));
    run = RunTool("import '" + first + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "2 connections, 1 address, 1 settings block imported\n");
    run = RunTool("export -");
    EXPECT_EQ(run.exitCode, 0);
    // The texts have to agree byte for byte, so order counts as well as content. Standard error is
    // in the output too, so a stray message would fail the test.
    EXPECT_EQ(run.output, test_support::ReadText(first));
}

// A file wrong anywhere imports nothing, not even the connections before the fault.
TEST_F(ConnectToolTest, ImportIsAllOrNone) {
    AddConnections({{"Kept", "UAX.DLL", "UAXPORT.DLL", "10.0.0.9", {{"F4", true}}}});
    // A valid connection, put before the fault in most cases, so that there is something which
    // could wrongly be imported.
    const std::string good = R"({"name": "New", "transactionLibrary": "UAX.DLL", "portLibrary": "UAXPORT.DLL",
                                 "devices": [{"id": "F4", "selected": true}]})";
    // Each error is looked for anywhere in the output. The "@@@@" has a valid length of four, so
    // it is the alphabet that refuses it, and the name of 260 letters is one byte over the limit.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"not JSON", "{", "the file: not a JSON object"},
        {"no version", R"({"connections": []})", "the file: \"version\" is not 1"},
        {"a name twice", R"({"version": 1, "connections": [)" + good + "," + good + "]}",
         "connection 2 (New): the name is there twice"},
        {"bad settings",
         R"({"version": 1, "connections": [)" + good +
             R"(, {"name": "B", "transactionLibrary": "T", "portLibrary": "P", "devices": [{"id": "X", "settings": "@@@@"}]}]})",
         "connection 2 (B), device 1: \"settings\" is not base64 text"},
        {"no library", R"({"version": 1, "connections": [)" + good + R"(, {"name": "C"}]})",
         "connection 2 (C): \"transactionLibrary\" is missing"},
        {"a name too long",
         R"({"version": 1, "connections": [{"name": ")" + std::string(260, 'n') +
             R"(", "transactionLibrary": "T", "portLibrary": "P"}]})",
         "\"name\" is longer than 259 bytes"},
        {"an address that is no text",
         R"({"version": 1, "connections": [)" + good + R"(], "addresses": [7]})",
         "address 1: not an address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir.File("import.json");
        test_support::WriteText(path, c.text);
        const ToolRun run = RunTool("import '" + path + "'");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("nothing imported"), std::string::npos) << run.output;
        // The first 24 characters are the count line, 18 with its line break, and "[0] Ke", enough
        // to show that Kept is still the only record.
        EXPECT_EQ(RunTool("all").output.substr(0, 24), "1 record, count 1\n[0] Ke")
            << "the database is as it was";
    }
}

}  // namespace
