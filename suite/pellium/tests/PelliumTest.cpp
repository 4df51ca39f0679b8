// The project file and the error log, on files of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pellium.h"
#include "tests/support/ExportTable.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace {

using test_support::ReadText;
using test_support::ScopedEnvironment;
using test_support::TempDirectory;
using test_support::WriteText;

// Points both environment variables at paths in the test's own directory. The fixture writes
// neither file, so a test that needs a project must write it first.
class PelliumTest : public ::testing::Test {
protected:
    PelliumTest()
        : m_project("PELLIUM_PROJECT", m_dir.File("project.ini")),
          m_log("PELLIUM_ERROR_LOG", m_dir.File("errors.log")) {}

    // Must stay declared before the two variables: members are initialised in this order, and both
    // take their paths from it.
    TempDirectory m_dir;
    ScopedEnvironment m_project;
    ScopedEnvironment m_log;
};

// Mixes both kinds of line end, the case of names and blanks around '='. Product 4 is left out on
// purpose of the count: product 5 lies behind the gap.
const char kProject[] =
    "; the bench project\r\n"
    "[Product1]\r\n"
    "Connection=Bench.F4\r\n"
    "TextA=Engine\r\n"
    "TextB=ECU 1\r\n"
    "[product2]\n"
    "connection = Lab.Port A\n"
    "TextC=only C\n"
    "[Product3]\n"
    "[Product5]\n"
    "Connection=Gap.F5\n";

// Checks that the number returned and the text written agree; the "x" would show if the buffer
// were left alone.
int32_t Count() {
    char buf[PELLIUM_COUNT_SIZE] = "x";
    const int32_t count = GetProductCount(buf);
    EXPECT_EQ(std::to_string(count), buf);
    return count;
}

std::string Connection(int32_t p, int32_t n = 260) {
    char buf[260] = "unchanged";
    return GetProductConnection(buf, p, n) != 0 ? buf : std::string("<none:") + buf + ">";
}

TEST_F(PelliumTest, ProductsAreNumberedFromOneUntilTheFirstGap) {
    WriteText(m_dir.File("project.ini"), kProject);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Connection(1), "Bench.F4");
    EXPECT_EQ(Connection(2), "Lab.Port A") << "names in any case, blanks around them trimmed";
    EXPECT_EQ(Connection(3), "") << "a product without a connection";
    // Numbers below 1 are refused before the project is looked at, while 4 is refused because its
    // section is missing.
    EXPECT_EQ(Connection(0), "<none:>");
    EXPECT_EQ(Connection(4), "<none:>");
    EXPECT_EQ(Connection(1, 6), "Bench") << "cut to the buffer with its terminator";
}

TEST_F(PelliumTest, ProductTexts) {
    // Product 4 comes after product 5 in the file, which does not matter to a lookup by name. Its
    // 300 letters are more than the buffer holds, so 259 and the terminator are expected.
    WriteText(m_dir.File("project.ini"),
              kProject + std::string("[Product4]\nTextA=") + std::string(300, 'a') + "\n");
    struct Case {
        // The three text exports share this signature, so one loop can run them all.
        int32_t (*read)(char*, int32_t);
        int32_t p;
        int32_t result;
        std::string expected;
    };
    const Case cases[] = {
        {GetProductTextA, 1, 1, "Engine"},
        {GetProductTextB, 1, 1, "ECU 1"},
        {GetProductTextC, 1, 1, ""},
        {GetProductTextC, 2, 1, "only C"},
        {GetProductTextA, 4, 1, std::string(259, 'a')},
        {GetProductTextB, 9, 0, ""},
    };
    for (const Case& c : cases) {
        // Left uninitialised: the empty text expected for product 9 depends on the export clearing
        // the buffer before it returns 0.
        char buf[PELLIUM_TEXT_SIZE];
        EXPECT_EQ(c.read(buf, c.p), c.result) << "product " << c.p;
        EXPECT_EQ(buf, c.expected) << "product " << c.p;
    }
}

// The parsed file is kept: it is read again when its size or modification time changes, and only then
// (a change that keeps both, as the test makes it, is not seen).
TEST_F(PelliumTest, TheProjectIsParsedAgainOnlyWhenItChanges) {
    const std::string path = m_dir.File("project.ini");
    WriteText(path, "[Product1]\nConnection=Old.F4\n");
    EXPECT_EQ(Connection(1), "Old.F4");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    WriteText(path, "[Product1]\nConnection=New.F4\n");  // same size
    // Puts the first version's times back after the rewrite. The file must also be rewritten in
    // place, because the stamp compares device and inode too.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Connection(1), "Old.F4") << "size and time unchanged: the parsed file is kept";

    // One second more is enough to make the stamps differ, and the content written in the step
    // before is now read.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(Connection(1), "New.F4") << "a new modification time";

    WriteText(path, "[Product1]\nConnection=Longer.F4\n[PRODUCT1]\nConnection=Second.F4\n[Product2]\n");
    // Sets the same time as before, so the size alone tells this version from the last.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(Connection(1), "Longer.F4") << "a new size; the first section of a name wins";
    // "[PRODUCT1]" folds to a name already seen and adds no section, which leaves products 1 and
    // 2.
    EXPECT_EQ(Count(), 2);

    std::filesystem::remove(path);
    EXPECT_EQ(Count(), 0) << "gone";
}

// Covers two ways to have no project: a path where no file stands, which ends in an empty parsed
// project, and no path at all, where the query returns before asking for one.
TEST_F(PelliumTest, WithoutAProjectThereAreNoProducts) {
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Connection(1), "<none:>");
    const ScopedEnvironment unset("PELLIUM_PROJECT", nullptr);
    EXPECT_EQ(Count(), 0);
}

// "2024-05-01 14:03:07.125": digits where the pattern has '9'.
constexpr char kStampPattern[] = "9999-99-99 99:99:99.999";
// sizeof counts the terminator, so one is taken off: 23 characters.
constexpr size_t kStampLength = sizeof kStampPattern - 1;

// Checks the form and not the values: a month of 99 would pass.
bool IsTimeStamp(const std::string& text) {
    if (text.size() != kStampLength) {
        return false;
    }
    for (size_t i = 0; i < kStampLength; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kStampPattern[i] == '9' ? !digit : text[i] != kStampPattern[i]) {
            return false;
        }
    }
    return true;
}

// The second report has three control characters, each turned into one space, hence the two spaces
// after "two". Null source and text count as empty, which leaves just the separator ": ".
TEST_F(PelliumTest, EachReportIsOneStampedLineAppended) {
    ASSERT_EQ(ReportError("Connect DLL", "GetInstrumentConnections: Unable to open database"), 1);
    ASSERT_EQ(ReportError("Shell", "two\r\nlines\tand a tab"), 1);
    ASSERT_EQ(ReportError(nullptr, nullptr), 1);
    const std::string log = ReadText(m_dir.File("errors.log"));
    std::vector<std::string> lines;
    size_t start = 0;
    // After the loop start is just past the last line end, so the check below it fails if a
    // partial line follows.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        ASSERT_TRUE(IsTimeStamp(line.substr(0, kStampLength))) << line;
        ASSERT_EQ(line[kStampLength], ' ') << line;
        lines.push_back(line.substr(kStampLength + 1));
    }
    EXPECT_EQ(start, log.size()) << "the log ends with a line end";
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Connect DLL: GetInstrumentConnections: Unable to open database",
                                        "Shell: two  lines and a tab", ": "}));
}

TEST_F(PelliumTest, LogDefaultsToTheUserDataDirectoryAndAnUnwritableOneFails) {
    {
        const ScopedEnvironment unnamed("PELLIUM_ERROR_LOG", nullptr);
        // The test does not create the "data" folder, so this also expects the default path's
        // folders to be made before the log is opened.
        const ScopedEnvironment data("XDG_DATA_HOME", m_dir.File("data"));
        ASSERT_EQ(ReportError("Shell", "text"), 1);
        EXPECT_NE(ReadText(m_dir.File("data/pellium/errors.log")).find(" Shell: text\n"), std::string::npos);
    }
    // Opening with O_CREAT makes a missing file but not its missing folders, so the report returns
    // 0.
    const ScopedEnvironment missing("PELLIUM_ERROR_LOG", m_dir.File("no/such/folder/errors.log"));
    EXPECT_EQ(ReportError("Shell", "text"), 0);
}

// The expected number of each export. Adding, removing or renumbering one means changing this
// table as well.
const std::map<std::string, int> kExports = {
    {"GetProductCount", 3028},      {"GetProductTextA", 3090}, {"ReportError", 3164},
    {"GetProductConnection", 3276}, {"GetProductTextB", 3370}, {"GetProductTextC", 3374},
};

// Names and numbers are compared with the table file, but the library's symbols by name alone. ok
// starts false, so a symbol reading that does not report success fails the test.
TEST(PelliumExports, TableAndSymbolsHoldExactlyTheExports) {
    std::set<std::string> duplicates;
    EXPECT_EQ(test_support::ReadExportTable(PELLIUM_EXPORTS_DEF, &duplicates), kExports);
    EXPECT_TRUE(duplicates.empty());
    bool ok = false;
    EXPECT_EQ(test_support::DefinedDynamicSymbols(PELLIUM_NM, PELLIUM_LIBRARY, &ok),
              test_support::Names(kExports));
    EXPECT_TRUE(ok);
}

}  // namespace
