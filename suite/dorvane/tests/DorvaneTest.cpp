// The database against a real SQLite file of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dorvane.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace {

using test_support::ScopedEnvironment;
using test_support::TempDirectory;

// Names that would change a statement if they were ever pasted into its text.
const char kQuoted[] = "it's; DROP TABLE connections; --";
const char kDoubleQuoted[] = "\"x\"); DELETE FROM devices; --";

// Gives each test a database file in a directory of its own. The library's connection object is
// shared by the whole process, but it works out its path anew at every outermost open, so changing
// the variable is enough to redirect it.
class DorvaneTest : public ::testing::Test {
protected:
    DorvaneTest() : m_database("DORVANE_DATABASE", m_dir.File("instruments.db")) {}
    ~DorvaneTest() override {
        // A failed assertion can leave opens behind in the shared object, so this closes until
        // DbClose returns 0. It runs before the members are destroyed, while the directory and the
        // variable are still in place.
        while (DbClose() != 0) {
        }
    }

    // Opens, runs the work and closes again: one transaction.
    template <typename Work>
    void InTransaction(Work work) {
        ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
        // An ASSERT inside work leaves only that lambda, so the close below still runs and commits
        // what was done so far.
        work();
        ASSERT_EQ(DbClose(), 1);
    }

    // Must be declared before m_database, whose initialiser asks it for the file's path.
    TempDirectory m_dir;
    ScopedEnvironment m_database;
};

// Tells a failed read from an empty value: 0 becomes "<not read>", while an empty field stays "".
// A getter that returned 1 without writing would show up as "unchanged".
std::string Text(int32_t (*read)(const char*, char*, int32_t), const char* connection) {
    char buf[260] = "unchanged";
    return read(connection, buf, sizeof buf) != 0 ? buf : "<not read>";
}

std::vector<std::string> Names(int32_t count, int32_t (*read)(int32_t, char*, int32_t)) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        char buf[260];
        // A failed read becomes an entry of its own, so a gap shows in the comparison and does not
        // shorten the list.
        names.push_back(read(i, buf, sizeof buf) != 0 ? buf : "<not read>");
    }
    return names;
}

std::vector<std::string> Pool(const char* connection) {
    std::vector<std::string> devices;
    // The count is asked again on every pass; the loop only reads, so it stays the same
    // throughout.
    for (int32_t i = 0; i < GetDeviceCount(connection); ++i) {
        char buf[260];
        devices.push_back(GetDevice(connection, i, buf, sizeof buf) != 0 ? buf : "<not read>");
    }
    return devices;
}

std::vector<std::string> Selected(const char* connection) {
    std::vector<std::string> devices;
    for (int32_t i = 0; i < GetSelectedDeviceCount(connection); ++i) {
        char buf[260];
        devices.push_back(GetSelectedDevice(connection, i, buf, sizeof buf) != 0 ? buf : "<not read>");
    }
    return devices;
}

TEST_F(DorvaneTest, ConnectionFieldsRoundTripUnderAnyName) {
    InTransaction([&] {
        for (const char* name : {kQuoted, kDoubleQuoted, "Plain"}) {
            ASSERT_EQ(AddConnection(name, "UAXPORT.DLL", "UAX.DLL"), 1) << name;
            EXPECT_EQ(SetServerAddress(name, "10.0.0.7"), 1);
            EXPECT_EQ(SetDescription(name, "a 'quoted'; description"), 1);
            EXPECT_EQ(SetStartup(name, 1), 1);
        }
    });
    // A second transaction, so the values come from what was committed to the file and read over a
    // new connection.
    InTransaction([&] {
        EXPECT_EQ(Names(GetConnectionCount(), GetConnectionName),
                  (std::vector<std::string>{kQuoted, kDoubleQuoted, "Plain"}));
        EXPECT_EQ(Text(GetPortLibrary, kQuoted), "UAXPORT.DLL");
        EXPECT_EQ(Text(GetTransactionLibrary, kQuoted), "UAX.DLL");
        EXPECT_EQ(Text(GetServerAddress, kDoubleQuoted), "10.0.0.7");
        EXPECT_EQ(Text(GetDescription, "Plain"), "a 'quoted'; description");
        // 23 bytes: "a " is 2, the quoted word with its quotes 8, "; " 2 and "description" 11. The
        // terminator is not counted.
        EXPECT_EQ(GetDescriptionLength("Plain"), 23);
        EXPECT_EQ(GetStartup(kQuoted), 1);

        // Adding again sets the libraries and keeps the rest.
        EXPECT_EQ(AddConnection("Plain", "KWXPORT.DLL", "KWX.DLL"), 1);
        // Still 3, because the repeated name updated its row and did not add one.
        EXPECT_EQ(GetConnectionCount(), 3);
        EXPECT_EQ(Text(GetTransactionLibrary, "Plain"), "KWX.DLL");
        EXPECT_EQ(Text(GetServerAddress, "Plain"), "10.0.0.7");

        EXPECT_EQ(DeleteConnection(kQuoted), 1);
        // The row is already gone, so nothing changes and the result is 0.
        EXPECT_EQ(DeleteConnection(kQuoted), 0);
        EXPECT_EQ(Names(GetConnectionCount(), GetConnectionName),
                  (std::vector<std::string>{kDoubleQuoted, "Plain"}));
    });
}

TEST_F(DorvaneTest, NamesAreExactAndUnknownConnectionsReadNothing) {
    InTransaction([&] {
        ASSERT_EQ(AddConnection("Bench", "P", "T"), 1);
        // Names compare byte by byte under SQLite's default collation, so a difference in case
        // makes another name.
        EXPECT_EQ(Text(GetServerAddress, "bench"), "<not read>");
        EXPECT_EQ(Text(GetTransactionLibrary, "Nowhere"), "<not read>");
        EXPECT_EQ(SetServerAddress("BENCH", "1.2.3.4"), 0);
        EXPECT_EQ(GetStartup("Nowhere"), 0);
        EXPECT_EQ(GetDescriptionLength("Nowhere"), 0);
        EXPECT_EQ(Text(GetServerAddress, "Bench"), "") << "a new connection has an empty address";
        // The insert takes its connection id from a SELECT, which finds no row here.
        EXPECT_EQ(AddDevice("Nowhere", "F4", nullptr, 0), 0);
    });
}

TEST_F(DorvaneTest, DevicePoolSelectionAndSettings) {
    InTransaction([&] {
        ASSERT_EQ(AddConnection(kQuoted, "P", "T"), 1);
        ASSERT_EQ(AddConnection("Other", "P", "T"), 1);
        // The leading zero byte would cut the block to nothing if it were handled as a string
        // anywhere on the way.
        const unsigned char settings[] = {0, 1, 2, 0xFF};
        EXPECT_EQ(AddDevice(kQuoted, "F4", settings, sizeof settings), 1);
        EXPECT_EQ(AddDevice(kQuoted, kDoubleQuoted, nullptr, 0), 1);
        EXPECT_EQ(AddDevice(kQuoted, "F6", nullptr, 0), 1);
        // Device names are unique per connection, so the same name may appear in another pool.
        EXPECT_EQ(AddDevice("Other", "F4", nullptr, 0), 1);
        // Selected in the reverse of pool order, so that the later check can tell pool order from
        // order of selection.
        EXPECT_EQ(SelectDevice(kQuoted, "F6"), 1);
        EXPECT_EQ(SelectDevice(kQuoted, "F4"), 1);
        EXPECT_EQ(SelectDevice(kQuoted, "F9"), 0) << "only a device of the pool is selected";
        // The negative size fails in binding, before the statement runs; the pool read below shows
        // that no F9 was added.
        EXPECT_EQ(AddDevice(kQuoted, "F9", settings, -1), 0);
    });
    InTransaction([&] {
        EXPECT_EQ(Pool(kQuoted), (std::vector<std::string>{"F4", kDoubleQuoted, "F6"}));
        EXPECT_EQ(Selected(kQuoted), (std::vector<std::string>{"F4", "F6"})) << "selected ones in pool order";
        // The F4 selected above belongs to the other connection, although the device name is the
        // same.
        EXPECT_EQ(Selected("Other"), std::vector<std::string>{});

        EXPECT_EQ(GetDeviceSettingsSize(kQuoted, "F4"), 4);
        unsigned char read[8] = {};
        EXPECT_EQ(ReadDeviceSettings(kQuoted, "F4", read, sizeof read), 4);
        EXPECT_EQ(read[3], 0xFF);
        EXPECT_EQ(ReadDeviceSettings(kQuoted, "F4", read, 2), 2) << "a smaller buffer gets what fits";
        EXPECT_EQ(GetDeviceSettingsSize(kQuoted, kDoubleQuoted), 0);

        const unsigned char changed[] = {9, 8};
        EXPECT_EQ(WriteDeviceSettings(kQuoted, "F4", changed, sizeof changed), 1);
        EXPECT_EQ(GetDeviceSettingsSize(kQuoted, "F4"), 2);
        // Writing settings does not add a missing device, so F9 stays out of the pool.
        EXPECT_EQ(WriteDeviceSettings(kQuoted, "F9", changed, sizeof changed), 0);

        // Adding a device that is there replaces its settings, keeps its place and its selection.
        EXPECT_EQ(AddDevice(kQuoted, "F4", nullptr, 0), 1);
        EXPECT_EQ(GetDeviceSettingsSize(kQuoted, "F4"), 0);
        EXPECT_EQ(Pool(kQuoted), (std::vector<std::string>{"F4", kDoubleQuoted, "F6"}));
        EXPECT_EQ(Selected(kQuoted), (std::vector<std::string>{"F4", "F6"}));

        EXPECT_EQ(UnselectDevice(kQuoted, "F4"), 1);
        EXPECT_EQ(Selected(kQuoted), (std::vector<std::string>{"F6"}));
        EXPECT_EQ(DeleteDevice(kQuoted, "F6"), 1);
        EXPECT_EQ(DeleteDevice(kQuoted, "F6"), 0);
        EXPECT_EQ(Selected(kQuoted), std::vector<std::string>{});
        EXPECT_EQ(Pool("Other"), (std::vector<std::string>{"F4"})) << "another connection's pool is its own";

        // A connection goes with its devices; a new one of the same name starts empty.
        EXPECT_EQ(DeleteConnection(kQuoted), 1);
        EXPECT_EQ(AddConnection(kQuoted, "P", "T"), 1);
        // The name is back but the devices are not: they were tied to the old row and removed with
        // it.
        EXPECT_EQ(GetDeviceCount(kQuoted), 0);
    });
}

TEST_F(DorvaneTest, SettingsBlocksKeepTheirPlaceWhenRewritten) {
    InTransaction([&] {
        const char first[] = {1, 2, 3};
        EXPECT_EQ(WriteSettings(kQuoted, first, sizeof first), 1);
        EXPECT_EQ(WriteSettings("Empty", nullptr, 0), 1);
        EXPECT_EQ(WriteSettings("Last", first, 1), 1);
        // Rewrites the first block with two bytes after others were added: its size drops from 3
        // to 2, and it must stay at the front of the list.
        EXPECT_EQ(WriteSettings(kQuoted, first, 2), 1);
        EXPECT_EQ(Names(GetSettingsCount(), GetSettingsName),
                  (std::vector<std::string>{kQuoted, "Empty", "Last"}));
        EXPECT_EQ(GetSettingsSize(kQuoted), 2);
        EXPECT_EQ(GetSettingsSize("Empty"), 0);
        char read[4] = {};
        EXPECT_EQ(ReadSettings(kQuoted, read, sizeof read), 2);
        EXPECT_EQ(read[1], 2);
        EXPECT_EQ(ReadSettings("Missing", read, sizeof read), 0);
        EXPECT_EQ(DeleteSettings("Empty"), 1);
        EXPECT_EQ(DeleteSettings("Empty"), 0);
        EXPECT_EQ(Names(GetSettingsCount(), GetSettingsName), (std::vector<std::string>{kQuoted, "Last"}));
    });
}

TEST_F(DorvaneTest, AddressesAreASetInTheOrderAdded) {
    InTransaction([&] {
        EXPECT_EQ(AddAddress("127.0.0.1"), 1);
        EXPECT_EQ(AddAddress(kQuoted), 1);
        // A repeated address counts as done, yet the list below still holds it once, in its first
        // place.
        EXPECT_EQ(AddAddress("127.0.0.1"), 1);
        EXPECT_EQ(Names(GetAddressCount(), GetAddress), (std::vector<std::string>{"127.0.0.1", kQuoted}));
        EXPECT_EQ(DeleteAddress("127.0.0.1"), 1);
        EXPECT_EQ(DeleteAddress("127.0.0.1"), 0);
        EXPECT_EQ(Names(GetAddressCount(), GetAddress), (std::vector<std::string>{kQuoted}));
        char buf[8];
        // One address is left, so index 1 is just past the end. The negative index is refused
        // before any query runs.
        EXPECT_EQ(GetAddress(1, buf, sizeof buf), 0);
        EXPECT_EQ(GetAddress(-1, buf, sizeof buf), 0);
    });
}

TEST_F(DorvaneTest, ReadsAreCutToTheBufferWithTheirTerminator) {
    InTransaction([&] {
        ASSERT_EQ(AddConnection("ABCDEFGH", "P", "T"), 1);
        char buf[8];
        std::fill(std::begin(buf), std::end(buf), 'x');
        // With n = 4 three characters and the terminator fill buf[0] to buf[3]; buf[4] must keep
        // its 'x'.
        EXPECT_EQ(GetConnectionName(0, buf, 4), 1);
        EXPECT_STREQ(buf, "ABC");
        EXPECT_EQ(buf[4], 'x') << "nothing past n bytes is written";
        // One byte has room for the terminator only, and that still counts as a successful read.
        EXPECT_EQ(GetConnectionName(0, buf, 1), 1);
        EXPECT_STREQ(buf, "");
        // Without room for a terminator nothing can be written, so the call is refused.
        EXPECT_EQ(GetConnectionName(0, buf, 0), 0);
        EXPECT_EQ(GetConnectionName(0, nullptr, 8), 0);
        // A null name fails in binding, so the insert never runs.
        EXPECT_EQ(AddConnection(nullptr, "P", "T"), 0);
    });
}

TEST_F(DorvaneTest, NothingWorksOutsideAnOpen) {
    char buf[16];
    EXPECT_EQ(GetConnectionCount(), 0);
    EXPECT_EQ(AddConnection("A", "P", "T"), 0);
    EXPECT_EQ(GetConnectionName(0, buf, sizeof buf), 0);
    EXPECT_EQ(DbClose(), 0) << "closing what is not open";
    // Confirms that the AddConnection made while closed left nothing to be committed later.
    InTransaction([&] { EXPECT_EQ(GetConnectionCount(), 0); });
}

TEST_F(DorvaneTest, NewFileCarriesTheSchemaVersionAndALaterOneIsRefused) {
    // Opening and closing without any work is enough to create the file and its schema.
    InTransaction([&] {});
    sqlite3* db = nullptr;
    // Goes to the file through SQLite directly, so the version is checked and changed without the
    // library's help.
    ASSERT_EQ(sqlite3_open(m_dir.File("instruments.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 1);
    sqlite3_finalize(version);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // 99 is neither the current version nor the 0 of a new file, so the open fails and leaves the
    // database closed. That is why the count below is 0.
    EXPECT_EQ(DbOpen(DORVANE_WRITE), 0);
    EXPECT_EQ(GetConnectionCount(), 0);
}

TEST_F(DorvaneTest, WithoutTheVariableTheFileIsInTheUserDataDirectory) {
    const ScopedEnvironment unnamed("DORVANE_DATABASE", nullptr);
    // Points the fallback location into the test's directory, so the user's real data is not
    // touched.
    const ScopedEnvironment data("XDG_DATA_HOME", m_dir.File("data"));
    InTransaction([&] { EXPECT_EQ(AddConnection("A", "P", "T"), 1); });
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("data/dorvane/instruments.db")));
}

TEST_F(DorvaneTest, NestedOpensShareOneTransactionCommittedByTheOutermostClose) {
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    // The open count goes from 1 to 2 here, back to 1 at the first close and to 0 at the second,
    // which is the one that commits.
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    EXPECT_EQ(AddConnection("Inner", "P", "T"), 1);
    EXPECT_EQ(DbClose(), 1);
    EXPECT_EQ(GetConnectionCount(), 1) << "still open after the inner close";
    EXPECT_EQ(DbClose(), 1);
    EXPECT_EQ(GetConnectionCount(), 0) << "closed after the outer one";
    // A new outermost open still finds the connection, so it was committed and not merely visible
    // inside the transaction.
    InTransaction([&] { EXPECT_EQ(GetConnectionCount(), 1); });
}

// A child process: waits for the parent's go (when asked), runs its work, reports one byte, then ends
// as told: killed by itself or leaving normally.
template <typename Work>
pid_t Fork(int go, int report, Work work) {
    // Both callers fork while the database is closed, since a SQLite connection must not be
    // carried across a fork.
    const pid_t pid = fork();
    if (pid == 0) {
        char byte;
        // A negative go skips the wait. The exit codes 3 and 4 tell a failed wait from a failed
        // report.
        if (go >= 0 && read(go, &byte, 1) != 1) {
            _exit(3);
        }
        const char result = work();
        if (write(report, &result, 1) != 1) {
            _exit(4);
        }
        // _exit skips destructors and stdio flushing, so the child neither runs the parent's
        // cleanup nor prints inherited output twice.
        _exit(0);
    }
    return pid;
}

// Returns the raw wait status: 0 means a normal exit with code 0, and a kill has to be read
// through the WIFSIGNALED macros.
int WaitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(DorvaneTest, ProcessKilledBetweenOpenAndCloseLeavesTheDatabaseAsItWas) {
    InTransaction([&] {
        ASSERT_EQ(AddConnection("Kept", "P", "T"), 1);
        ASSERT_EQ(AddDevice("Kept", "F4", nullptr, 0), 1);
    });
    const pid_t child = fork();
    if (child == 0) {
        // Opened twice, so that the DbClose further down is an inner one and the transaction stays
        // open when the process dies.
        if (DbOpen(DORVANE_WRITE) == 0 || DbOpen(DORVANE_WRITE) == 0) {
            _exit(3);
        }
        AddConnection("Lost", "P", "T");
        DeleteDevice("Kept", "F4");
        SetServerAddress("Kept", "9.9.9.9");
        DbClose();  // the inner one: nothing is committed yet
        // SIGKILL cannot be caught, so no rollback or destructor runs. The exit after it is
        // reached only if the signal could not be raised, and the status check would then fail.
        raise(SIGKILL);
        _exit(4);
    }
    const int status = WaitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The system releases a dead process's file locks, so this writing open can take the lock, and
    // it finds only what was committed.
    InTransaction([&] {
        EXPECT_EQ(Names(GetConnectionCount(), GetConnectionName), (std::vector<std::string>{"Kept"}));
        EXPECT_EQ(Pool("Kept"), (std::vector<std::string>{"F4"}));
        EXPECT_EQ(Text(GetServerAddress, "Kept"), "");
        EXPECT_EQ(AddConnection("After", "P", "T"), 1) << "the database is usable afterwards";
    });
}

TEST_F(DorvaneTest, SecondProcessWaitsForTheFirstToCloseAndSeesItsWork) {
    InTransaction([] {});  // the file and schema exist before the two race
    int go[2];
    int report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = Fork(go[0], report[1], [] {
        // Waits for the write lock while the parent holds it, for up to kBusyTimeoutMs, 5000 ms.
        if (DbOpen(DORVANE_WRITE) == 0) {
            return 'F';
        }
        const int32_t count = GetConnectionCount();
        AddConnection("Second", "P", "T");
        // 'S' needs both the parent's committed connection in the count and a successful commit of
        // the child's own.
        return DbClose() == 1 && count == 1 ? 'S' : 'W';
    });
    ASSERT_GT(child, 0);

    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    ASSERT_EQ(AddConnection("First", "P", "T"), 1);
    // Sent only once the parent holds the write lock, so the child cannot get in first.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    pollfd reported{report[0], POLLIN, 0};
    // 300 ms without an answer shows that the child is waiting, and lies far inside its 5000 ms
    // limit, so the wait itself does not make its open fail.
    EXPECT_EQ(poll(&reported, 1, 300), 0) << "the child got in while the database was open here";
    ASSERT_EQ(DbClose(), 1);

    // Longer than the child's own limit, so a failed open still arrives as 'F' and not as a silent
    // timeout here.
    ASSERT_EQ(poll(&reported, 1, 10000), 1);
    char result = 0;
    ASSERT_EQ(read(report[0], &result, 1), 1);
    EXPECT_EQ(result, 'S') << "F: open failed, W: did not see the first process's connection";
    EXPECT_EQ(WaitFor(child), 0);
    InTransaction([&] {
        // Both connections are there, in commit order: the child added to the first process's work
        // and did not overwrite it.
        EXPECT_EQ(Names(GetConnectionCount(), GetConnectionName),
                  (std::vector<std::string>{"First", "Second"}));
    });
    for (int fd : {go[0], go[1], report[0], report[1]}) {
        close(fd);
    }
}

// A reader neither waits for a writer nor sees its work before the commit; a writing open of its own
// still waits, and a write made under a reading open fails once another process has committed.
TEST_F(DorvaneTest, ReadingOpensDoNotWaitForAWriter) {
    InTransaction([] { ASSERT_EQ(AddConnection("Old", "P", "T"), 1); });
    int go[2];
    int report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = Fork(go[0], report[1], [] {
        // A reading open begins deferred and sees the last commit, so the count must be 1: "Old"
        // without "Uncommitted".
        if (DbOpen(DORVANE_READ) == 0) {
            return 'F';
        }
        const int32_t count = GetConnectionCount();
        DbClose();
        return count == 1 ? 'S' : 'W';
    });
    ASSERT_GT(child, 0);
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    ASSERT_EQ(AddConnection("Uncommitted", "P", "T"), 1);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // Well inside the writer's wait of several seconds: a reader that waited would not answer here.
    pollfd reported{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&reported, 1, 2000), 1) << "the reader waited for the writer";
    char result = 0;
    ASSERT_EQ(read(report[0], &result, 1), 1);
    EXPECT_EQ(result, 'S') << "F: open failed, W: saw the uncommitted connection";
    EXPECT_EQ(WaitFor(child), 0);
    // The writer closes only after the child has answered and ended, so the whole read took place
    // while the write transaction was open.
    ASSERT_EQ(DbClose(), 1);
    for (int fd : {go[0], go[1], report[0], report[1]}) {
        close(fd);
    }
}

TEST_F(DorvaneTest, AbortDropsEverythingSinceTheOutermostOpen) {
    InTransaction([] { ASSERT_EQ(AddConnection("Kept", "P", "T"), 1); });
    EXPECT_EQ(DbAbort(), 0) << "nothing open";
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    // The mode of a nested open has no effect: the writes that follow work because the outermost
    // open was for writing.
    ASSERT_NE(DbOpen(DORVANE_READ), 0);
    ASSERT_EQ(AddConnection("Dropped", "P", "T"), 1);
    // Deletes a connection committed earlier, so the rollback has to bring a row back as well as
    // drop the new one.
    ASSERT_EQ(DeleteConnection("Kept"), 1);
    EXPECT_EQ(DbAbort(), 1);
    EXPECT_EQ(DbClose(), 1) << "an inner close";
    // The 0 means here that nothing was committed; the database is closed all the same, and the
    // next transaction opens afresh.
    EXPECT_EQ(DbClose(), 0) << "the outermost close reports the abort";
    InTransaction([&] {
        EXPECT_EQ(Names(GetConnectionCount(), GetConnectionName), (std::vector<std::string>{"Kept"}));
    });
    InTransaction([] {});  // an abort counts for its own transaction only
}

TEST_F(DorvaneTest, AFailedOpenSaysWhy) {
    {
        FILE* file = fopen(m_dir.File("instruments.db").c_str(), "w");
        ASSERT_NE(file, nullptr);
        // SQLite does not look at the header when the file is opened, only when the first
        // statement needs the file, so the library already has a handle from which to take the
        // message.
        fputs("this is not a database file, but it is long enough to look like one's header....", file);
        fclose(file);
    }
    char why[260] = "unchanged";
    // Both modes fail in the setup they share, before any transaction begins, and so give the same
    // reason.
    for (const int32_t mode : {DORVANE_READ, DORVANE_WRITE}) {
        EXPECT_EQ(DbOpen(mode), 0) << mode;
        EXPECT_EQ(DbGetLastError(why, sizeof why), 1) << mode;
        EXPECT_NE(std::string(why).find("not a database"), std::string::npos) << why;
    }
    std::filesystem::remove(m_dir.File("instruments.db"));
    InTransaction([] {});
    // The successful open cleared the message, so the call returns 0 and replaces the old text in
    // the buffer with an empty string.
    EXPECT_EQ(DbGetLastError(why, sizeof why), 0);
    EXPECT_STREQ(why, "");
}

}  // namespace
