/*
 * Checks ProfileFile, a reader and writer of INI-style settings, against real files in temporary
 * directories. Two tables drive the lookups over one shared sample text, while many of the write
 * tests compare the resulting file byte for byte, so line ends, order and untouched lines count
 * too. The later tests force trouble: paths that are no regular file, a file without read
 * permission, writers killed halfway and threads writing at once. Child processes made with fork
 * report through an exit code or a pipe, since a failed check inside them would not reach the
 * parent's test result.
 */
#include "platform/ProfileFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/TempDirectory.h"

namespace {

using platform::ProfileFile;
using platform::ProfileValue;
using test_support::ReadText;
using test_support::TempDirectory;
using test_support::WriteText;

// A settings file as a user or the Windows build may have left it: LF and CR LF lines, odd spacing,
// comments, a repeated section and a repeated key, a key before any section.
const char kSample[] =
    "Orphan=outside\n"
    "; a comment line\r\n"
    "[Protocol]\r\n"
    "Protocol=Class2\r\n"
    "\r\n"
    "[ aldl ]\n"
    "  Port =  com3  \n"
    "Port=Com4\n"
    "DTR High At Startup=1\n"
    "Baud=8192baud\n"
    "ByteSize=-7\n"
    "StopBits=+15\n"
    "Parity=\n"
    "Hex=0x10\n"
    "Text=none\n"
    "Quoted=\"a b\"\n"
    "NoEquals line\n"
    ";Commented=5\n"
    "Big=4294967297\n"
    "[Aldl]\n"
    "Extra=second section\n"
    "[Memory]\r\n"
    "RomStart=0x00000000\r\n";

// One lookup in kSample: the arguments of GetString and the text it must return. In the rows for
// missing or commented keys the expected text is the default, which the sample does not hold under
// that key.
struct StringCase {
    const char* name;
    const char* section;
    const char* key;
    const char* defaultValue;
    // Counts one place for a terminator, so at most maxLength - 1 characters come back: 5 turns
    // 0x00000000 into 0x00, and both 1 and 0 give an empty text.
    size_t maxLength;
    const char* expected;
};

// The rows lean on the oddities of kSample. Its section "[ aldl ]" has blanks inside the brackets
// and stands before "[Aldl]", so Port is found in the former, while Extra, which stands in the
// latter, is not found at all. Port occurs twice, and com3 wins over the later Com4.
const StringCase kStringCases[] = {
    {"exact names", "Protocol", "Protocol", "Aldl", 80, "Class2"},
    {"section name in any case", "PROTOCOL", "protocol", "Aldl", 80, "Class2"},
    {"blanks around names and value are trimmed", "Aldl", "Port", "x", 80, "com3"},
    {"first of two keys wins", "ALDL", "PORT", "x", 80, "com3"},
    {"only the first section of a name is read", "Aldl", "Extra", "none", 80, "none"},
    {"key with blanks in its name", "aldl", "dtr high at startup", "0", 80, "1"},
    {"empty value", "Aldl", "Parity", "none", 80, ""},
    {"quotes are part of the value", "Aldl", "Quoted", "", 80, "\"a b\""},
    {"line without '=' is no key", "Aldl", "NoEquals line", "dflt", 80, "dflt"},
    {"comment is no key", "Aldl", "Commented", "dflt", 80, "dflt"},
    {"comment is no key either by its full text", "Aldl", ";Commented", "dflt", 80, "dflt"},
    {"key before any section belongs to none", "", "Orphan", "dflt", 80, "dflt"},
    {"missing section", "Kw2000", "Port", "Com2", 80, "Com2"},
    {"missing key", "Memory", "RomEnd", "0x00001FFF", 80, "0x00001FFF"},
    {"trailing blanks of the default are dropped", "Memory", "RamEnd", "abc  ", 80, "abc"},
    {"value cut to maxLength - 1", "Memory", "RomStart", "", 5, "0x00"},
    {"default cut to maxLength - 1", "Memory", "Nothing", "abcdef", 4, "abc"},
    {"maxLength 1 gives nothing", "Memory", "RomStart", "", 1, ""},
    {"maxLength 0 gives nothing", "Memory", "RomStart", "", 0, ""},
    {"CR LF section after LF lines", "memory", "romstart", "", 80, "0x00000000"},
};

TEST(ProfileFile, GetStringCases) {
    TempDirectory dir;
    WriteText(dir.File("s.ini"), kSample);
    const ProfileFile file(dir.File("s.ini"));
    for (const StringCase& c : kStringCases) {
        EXPECT_EQ(file.GetString(c.section, c.key, c.defaultValue, c.maxLength), c.expected) << c.name;
    }
}

// One number read from section Aldl. Where a value is found, the default differs from the expected
// number, so a lookup that wrongly fell back to the default would show.
struct IntCase {
    const char* name;
    const char* key;
    int defaultValue;
    int expected;
};

// The default stands in for a key that is missing or has an empty value, whereas text without
// leading digits counts as 0: Text=none gives 0, not 99. Reading stops at the first character that
// is no digit, so 8192baud gives 8192 and 0x10 gives 0. 4294967297 is 2^32 + 1, which leaves 1 in
// 32 bits.
const IntCase kIntCases[] = {
    {"leading digits then text", "Baud", 1, 8192},
    {"minus sign", "ByteSize", 8, -7},
    {"plus sign", "StopBits", 1, 15},
    {"hexadecimal reads its leading 0", "Hex", 99, 0},
    {"no digits gives 0", "Text", 99, 0},
    {"empty value gives the default", "Parity", 42, 42},
    {"missing key gives the default", "Missing", -3, -3},
    {"overlong number wraps in 32 bits", "Big", 0, 1},
    {"value with blanks around it", "DTR High At Startup", 0, 1},
};

TEST(ProfileFile, GetIntCases) {
    TempDirectory dir;
    WriteText(dir.File("s.ini"), kSample);
    const ProfileFile file(dir.File("s.ini"));
    for (const IntCase& c : kIntCases) {
        EXPECT_EQ(file.GetInt("Aldl", c.key, c.defaultValue), c.expected) << c.name;
    }
}

TEST(ProfileFile, HasSectionFindsSectionsInAnyCaseEvenEmptyOnes) {
    TempDirectory dir;
    // kSample ends with a line break, so the added header starts a line of its own, with no key
    // below it.
    WriteText(dir.File("s.ini"), std::string(kSample) + "[Empty]\n");
    const ProfileFile file(dir.File("s.ini"));
    EXPECT_TRUE(file.HasSection("protocol"));
    EXPECT_TRUE(file.HasSection("ALDL"));
    EXPECT_TRUE(file.HasSection("Empty"));
    EXPECT_FALSE(file.HasSection("Kw2000"));
    // Orphan is a key in front of the first header, not a section.
    EXPECT_FALSE(file.HasSection("Orphan"));
    EXPECT_FALSE(ProfileFile(dir.File("absent.ini")).HasSection("Protocol"));
}

// The bytes EF BB BF are the UTF-8 byte order mark. Taken as text, they would keep the first line
// from starting with '[' and its section would not be found. A write has to put them back in
// front, once.
TEST(ProfileFile, ByteOrderMarkAtTheStartIsNoPartOfTheFirstSection) {
    TempDirectory dir;
    WriteText(dir.File("bom.ini"), "\xEF\xBB\xBF[Protocol]\r\nProtocol=Kw2000\r\n");
    ProfileFile file(dir.File("bom.ini"));
    EXPECT_EQ(file.GetString("Protocol", "Protocol", "Aldl"), "Kw2000");
    ASSERT_TRUE(file.WriteString("Protocol", "Protocol", "Aldl"));
    EXPECT_EQ(ReadText(dir.File("bom.ini")), "\xEF\xBB\xBF[Protocol]\r\nProtocol=Aldl\r\n");
}

TEST(ProfileFile, MissingFileGivesDefaults) {
    TempDirectory dir;
    const ProfileFile file(dir.File("absent.ini"));
    EXPECT_EQ(file.GetString("Protocol", "Protocol", "Aldl"), "Aldl");
    EXPECT_EQ(file.GetInt("Memory", "SecurityEnabled", 0), 0);
    EXPECT_EQ(file.GetInt("Aldl", "Baud", 8192), 8192);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.File("absent.ini")));
}

TEST(ProfileFile, WriteCreatesFileSectionAndKeyWithCrLf) {
    TempDirectory dir;
    ProfileFile file(dir.File("new.ini"));
    ASSERT_TRUE(file.WriteString("Protocol", "Protocol", "Kw2000"));
    EXPECT_EQ(ReadText(dir.File("new.ini")), "[Protocol]\r\nProtocol=Kw2000\r\n");

    ASSERT_TRUE(file.WriteString("Kw2000", "DTR High At Startup", "1"));
    // The lower-case name must match the [Kw2000] written just before. Otherwise a second section
    // would be appended and Baud would land there.
    ASSERT_TRUE(file.WriteString("kw2000", "Baud", "10400"));
    // A new section is set off from the text before it by one empty line, and a new key goes below
    // the last key of its section.
    EXPECT_EQ(ReadText(dir.File("new.ini")),
              "[Protocol]\r\nProtocol=Kw2000\r\n\r\n[Kw2000]\r\nDTR High At Startup=1\r\nBaud=10400\r\n");
    EXPECT_EQ(file.GetString("KW2000", "dtr high at startup", ""), "1");
    EXPECT_EQ(file.GetInt("Kw2000", "Baud", 0), 10400);
}

TEST(ProfileFile, WriteReplacesInPlaceAndKeepsEveryOtherLine) {
    TempDirectory dir;
    WriteText(dir.File("s.ini"),
              "; settings\n"
              "[Aldl]\n"
              "  Port =  com3  \n"
              "Port=Com4\n"
              "garbage line\n"
              "\n"
              "[Memory]\n"
              "RomStart=0x00000000\n");
    ProfileFile file(dir.File("s.ini"));
    ASSERT_TRUE(file.WriteString("ALDL", "port", "Com1"));
    ASSERT_TRUE(file.WriteString("aldl", "Baud", "8192"));
    ASSERT_TRUE(file.WriteString("Memory", "RomStart", "000000"));
    // Port=Com1 takes the place of the first Port line, keeps the file's spelling of the key
    // rather than the caller's "port", and loses the odd blanks; the second Port stays. Baud goes
    // after the last line with text in its section, before the empty line that separates [Memory].
    // The LF line ends all become CR LF, also on lines that were not changed.
    EXPECT_EQ(ReadText(dir.File("s.ini")),
              "; settings\r\n"
              "[Aldl]\r\n"
              "Port=Com1\r\n"
              "Port=Com4\r\n"
              "garbage line\r\n"
              "Baud=8192\r\n"
              "\r\n"
              "[Memory]\r\n"
              "RomStart=000000\r\n");
}

TEST(ProfileFile, ValueIsStoredAsItStands) {
    TempDirectory dir;
    ProfileFile file(dir.File("s.ini"));
    // Semicolon, equals sign and quotes mean nothing special inside a value: the line is split at
    // its first '=', and the rest belongs to the value.
    const std::string path = "C:\\Data\\engine file;1 = \"x\".chr";
    ASSERT_TRUE(file.WriteString("Class2", "File", path));
    EXPECT_EQ(file.GetString("Class2", "File", "", 260), path);
    ASSERT_TRUE(file.WriteString("Class2", "File", ""));
    // An empty value is stored as "File=" and reads back as empty text. Getting dflt here would
    // mean that the key had been removed.
    EXPECT_EQ(file.GetString("Class2", "File", "dflt", 260), "");
    EXPECT_EQ(ReadText(dir.File("s.ini")), "[Class2]\r\nFile=\r\n");
}

TEST(ProfileFile, WriteRefusesWhatCouldNotBeReadBack) {
    TempDirectory dir;
    WriteText(dir.File("s.ini"), "[A]\r\nK=1\r\n");
    ProfileFile file(dir.File("s.ini"));
    // Written as it stands, this value would add a section [B] with a key X to the file.
    EXPECT_FALSE(file.WriteString("A", "K", "1\r\n[B]\r\nX=2"));
    EXPECT_FALSE(file.WriteString("A", "K\nY", "1"));
    // The line would read "K=Y=1", which is key K with the value "Y=1", so the key asked for could
    // not be found again.
    EXPECT_FALSE(file.WriteString("A", "K=Y", "1"));
    EXPECT_FALSE(file.WriteString("A]", "K", "1"));
    EXPECT_FALSE(file.WriteString("A", "", "1"));
    // Blanks around a key are trimmed on reading, so a key of blanks is as good as an empty one.
    EXPECT_FALSE(file.WriteString("A", "  ", "1"));
    EXPECT_EQ(ReadText(dir.File("s.ini")), "[A]\r\nK=1\r\n");
}

TEST(ProfileFile, FailedWritesReturnFalseAndLeaveNoTrace) {
    TempDirectory dir;
    // The writer does not make missing folders; it reports the failure.
    ProfileFile inMissingFolder(dir.File("no/such/folder/s.ini"));
    EXPECT_FALSE(inMissingFolder.WriteString("A", "K", "1"));

    // A folder sits where the file should be. The write must fail, and reading must fall back to
    // the default.
    std::filesystem::create_directory(dir.File("folder.ini"));
    ProfileFile onFolder(dir.File("folder.ini"));
    EXPECT_FALSE(onFolder.WriteString("A", "K", "1"));
    EXPECT_EQ(onFolder.GetString("A", "K", "dflt"), "dflt");

    if (geteuid() != 0) {  // root writes into a read-only folder anyway
        std::filesystem::create_directory(dir.File("ro"));
        WriteText(dir.File("ro/s.ini"), "[A]\r\nK=1\r\n");
        // Mode 0555 takes away the right to create entries in the folder, which a temporary file
        // and a rename need, while s.ini itself stays readable.
        chmod(dir.File("ro").c_str(), 0555);
        ProfileFile readOnly(dir.File("ro/s.ini"));
        EXPECT_FALSE(readOnly.WriteString("A", "K", "2"));
        EXPECT_EQ(readOnly.GetString("A", "K", ""), "1");
        // Without write permission on the folder, the s.ini inside it could not be deleted when
        // the test's directory is cleaned up.
        chmod(dir.File("ro").c_str(), 0755);
    }
    // Only the files made by the test are left: no temporary file stays behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "folder.ini" || name == "ro" || name == "s.ini") << name;
    }
}

TEST(ProfileFile, WriteReplacesTheFileAtomicallyAndKeepsItsMode) {
    TempDirectory dir;
    const std::string path = dir.File("s.ini");
    WriteText(path, "[A]\r\nK=1\r\n");
    chmod(path.c_str(), 0640);
    // The inode number tells a replaced file from one rewritten in place. The old file still
    // exists while its replacement is being made, so the two cannot share a number.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ProfileFile file(path);
    ASSERT_TRUE(file.WriteString("A", "K", "2"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A new file took the old one's place (rename), with the old one's permissions.
    EXPECT_NE(before.st_ino, after.st_ino);
    // 07777 masks off the file type bits and leaves the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(file.GetString("A", "K", ""), "2");
}

TEST(ProfileFile, FileReachedThroughASymbolicLinkStaysALink) {
    TempDirectory dir;
    WriteText(dir.File("real.ini"), "[A]\r\nK=1\r\n");
    ASSERT_EQ(symlink(dir.File("real.ini").c_str(), dir.File("link.ini").c_str()), 0);
    ProfileFile file(dir.File("link.ini"));
    // A rename onto the link itself would put a plain file in its place and leave real.ini at K=1,
    // so the writer has to work on what the link points to.
    ASSERT_TRUE(file.WriteString("A", "K", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(ReadText(dir.File("real.ini")), "[A]\r\nK=2\r\n");
}

TEST(ProfileFile, WriteStringsStoresAllValuesInOneReplacement) {
    TempDirectory dir;
    const std::string path = dir.File("s.ini");
    WriteText(path, "; kept\r\n[Memory]\r\nRomStart=0x00000000\r\nOther=x\r\n");
    ProfileFile file(path);
    std::string error;
    // The list mixes new sections, a key that exists under another case and a key given twice. The
    // existing RomStart is changed in place, the later RomEnd wins (01FFFF), and the new sections
    // follow at the end in the order of the list.
    ASSERT_TRUE(file.WriteStrings({{"Protocol", "Protocol", "Aldl"},
                                   {"Aldl", "File", "/data/a.par"},
                                   {"memory", "romstart", "008000"},
                                   {"Memory", "RomEnd", "00FFFF"},
                                   {"Memory", "RomEnd", "01FFFF"}},
                                  &error))
        << error;
    EXPECT_EQ(ReadText(path),
              "; kept\r\n[Memory]\r\nRomStart=008000\r\nOther=x\r\nRomEnd=01FFFF\r\n\r\n"
              "[Protocol]\r\nProtocol=Aldl\r\n\r\n[Aldl]\r\nFile=/data/a.par\r\n");

    // One value the file cannot keep, and none of them is stored.
    EXPECT_FALSE(file.WriteStrings({{"Memory", "RomStart", "1"}, {"Memory", "Bad", "a\nb"}}, &error));
    EXPECT_FALSE(error.empty());
    // The first value of the refused list was acceptable by itself. That RomStart is still 008000
    // shows that the list is stored as a whole or not at all.
    EXPECT_EQ(file.GetString("Memory", "RomStart", ""), "008000");
}

// The kinds of thing a settings path may name that are not a regular file. Each is refused by the
// writer and left exactly as it was, and reading it gives the defaults at once.
struct NotAFileCase {
    const char* name;
    // Puts the thing at path, with any helper it needs beside it in the directory. Returns false
    // when a system call failed, and the test then looks at the errno it left.
    std::function<bool(const TempDirectory&, const std::string& path)> make;
    const char* reason;  // a phrase of the refusal
};

TEST(ProfileFile, WhatIsNotARegularFileIsNeverReplaced) {
    const NotAFileCase cases[] = {
        {"dangling link",
         [](const TempDirectory& dir, const std::string& path) {
             // nothing.ini does not exist. Writing through the link would create it, which the
             // comparison of names further down would catch.
             return symlink(dir.File("nothing.ini").c_str(), path.c_str()) == 0;
         },
         "leads nowhere"},
        {"link loop",
         [](const TempDirectory& dir, const std::string& path) {
             // path points to loop2 and loop2 back to path, so following the links never reaches a
             // file.
             return symlink(dir.File("loop2").c_str(), path.c_str()) == 0 &&
                    symlink(path.c_str(), dir.File("loop2").c_str()) == 0;
         },
         "loop"},
        {"folder",
         [](const TempDirectory&, const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
         "folder"},
        {"link to a folder",
         [](const TempDirectory& dir, const std::string& path) {
             return mkdir(dir.File("sub").c_str(), 0755) == 0 &&
                    symlink(dir.File("sub").c_str(), path.c_str()) == 0;
         },
         "folder"},
        {"FIFO",
         [](const TempDirectory&, const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
         "FIFO"},
        {"link to a FIFO",
         [](const TempDirectory& dir, const std::string& path) {
             return mkfifo(dir.File("fifo").c_str(), 0644) == 0 &&
                    symlink(dir.File("fifo").c_str(), path.c_str()) == 0;
         },
         "FIFO"},
        // A device node of the test's own, with the numbers of the null device: as root the writer
        // could replace it.
        {"device node",
         [](const TempDirectory&, const std::string& path) {
             return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "device"},
    };
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, since they all use the name s.ini and some leave
        // helpers beside it.
        TempDirectory dir;
        const std::string path = dir.File("s.ini");
        if (!c.make(dir, path)) {
            // Lack of privilege is the one accepted reason for skipping a case; another errno
            // fails the test, so a broken setup does not pass unnoticed.
            EXPECT_EQ(errno, EPERM) << "cannot make the " << c.name;
            continue;  // a device node needs the privilege to make one
        }
        struct stat before {};
        // lstat describes a link itself, where stat would follow it and fail on the dangling and
        // looping ones.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        // The names in the directory as a set, because the order in which a directory is listed is
        // not defined.
        const auto entries = [&dir] {
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
                names.insert(entry.path().filename().string());
            }
            return names;
        };
        const std::set<std::string> namesBefore = entries();

        ProfileFile file(path);
        // Opening a FIFO for reading normally blocks until a writer turns up, and there is none
        // here, so a plain open would hang the test on this line.
        EXPECT_EQ(file.GetString("A", "K", "dflt"), "dflt");
        std::string error;
        EXPECT_FALSE(file.WriteString("A", "K", "1", &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(file.WriteStrings({{"A", "K", "1"}, {"B", "L", "2"}}));

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // Inode, type with permissions, and device numbers together show that the same object is
        // still there. The names below show that no temporary file or link target was added.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(entries(), namesBefore);
    }
}

// Runs body in a child process that may not read a file of mode 000: as root, the child becomes the
// unprivileged "nobody" first (root reads such a file anyway). The child's exit code, or -1.
int RunUnprivileged(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The order matters: once setuid has given up root, the process may no longer clear its
        // groups or change its group id.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            // Kept apart from the codes 0 to 3 that the body below returns, so a failed change of
            // user is not mistaken for its result.
            _exit(100);
        }
        // _exit skips the exit handlers and the flushing of output buffers inherited from the
        // parent, which would otherwise run or print a second time.
        _exit(body());
    }
    int status = 0;
    // Covers a failed fork, a failed wait and a child ended by a signal, none of which has an exit
    // code to give.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(ProfileFile, AFileThatCannotBeReadIsNeverWritten) {
    TempDirectory dir;
    // The folder lets anyone make files, so only the writer's own check can keep the file.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string path = dir.File("s.ini");
    const std::string original = "[Other]\r\nKeep=everything\r\n[A]\r\nK=1\r\n";
    WriteText(path, original);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);

    // The exit code says which step went wrong: 1 when the file was readable, 2 when the write
    // went through, 3 when it was refused for another reason, 0 when it was refused as unreadable.
    const int result = RunUnprivileged([&path] {
        ProfileFile file(path);
        if (file.GetString("A", "K", "dflt") != "dflt") {
            return 1;  // the child could read it after all: the test proves nothing
        }
        std::string error;
        if (file.WriteStrings({{"A", "K", "2"}}, &error)) {
            return 2;
        }
        return error.find("cannot be read") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadText(path), original);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string(), "s.ini");
    }
}

TEST(ProfileFile, StaleTemporariesOfDeadWritersAreRemovedByTheNextWrite) {
    TempDirectory dir;
    // Yields a process id that belongs to no running process: the child leaves at once, and
    // waitpid then removes the last trace of it.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // The writer's temporaries are named after the file, the process id and a number, as in
    // ".s.ini.4711.0.tmp".
    const std::string dead = ".s.ini." + std::to_string(gone) + ".0.tmp";
    // Carries the id of this running process, yet it must go as well: it is missing from the
    // expected names below.
    const std::string own = ".s.ini." + std::to_string(getpid()) + ".7.tmp";
    // A writer that still runs (the test's parent) is in the middle of its write; the rest are not ours.
    const std::string live = ".s.ini." + std::to_string(getppid()) + ".0.tmp";
    // Near misses of the pattern: a plain backup, no process id, another file's temporary, and a
    // name without the number after the id.
    const std::vector<std::string> others = {"s.ini.bak", ".s.ini.x.tmp",
                                             ".other.ini." + std::to_string(gone) + ".0.tmp",
                                             ".s.ini." + std::to_string(gone) + ".tmp"};
    for (const std::string& name : std::vector<std::string>{dead, own, live}) {
        WriteText(dir.File(name), "[A]\r\nK=torn");
    }
    for (const std::string& name : others) {
        WriteText(dir.File(name), "user's");
    }
    ProfileFile file(dir.File("s.ini"));
    ASSERT_TRUE(file.WriteString("A", "K", "1"));

    // What must be left: the near misses, the written file and the temporary of the running
    // parent. The temporaries under the dead id and under the test's own id must be gone.
    std::set<std::string> expected(others.begin(), others.end());
    expected.insert("s.ini");
    expected.insert(live);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, expected);
}

// Writers killed at random moments of their writes: the file is always one whole version, never torn
// or empty, and the next write leaves nothing but the file.
TEST(ProfileFile, AKilledWriteLeavesTheFileWholeAndNothingBehind) {
    TempDirectory dir;
    const std::string path = dir.File("s.ini");
    // With 200 keys a version is about 10 KB of text, which gives a kill more chance of landing in
    // the middle of a write.
    constexpr int kKeys = 200;
    const auto values = [](int version) {
        std::vector<ProfileValue> entries;
        for (int k = 0; k < kKeys; ++k) {
            // All keys of a version get the same value, its number followed by 40 times 'v'. A
            // file mixed from two versions therefore holds unequal values.
            entries.push_back(
                {"S", "Key" + std::to_string(k), std::to_string(version) + std::string(40, 'v')});
        }
        return entries;
    };
    ProfileFile file(path);
    ASSERT_TRUE(file.WriteStrings(values(0)));
    // Whole means that all 200 keys are present and equal to Key0. Which version it is does not
    // matter, as the kill may come before or after a replacement. The last check catches an empty
    // or absent file, where each lookup would give "missing" and so agree.
    const auto isWhole = [&file] {
        const std::string first = file.GetString("S", "Key0", "missing");
        for (int k = 1; k < kKeys; ++k) {
            if (file.GetString("S", "Key" + std::to_string(k), "missing") != first) {
                return false;
            }
        }
        return first != "missing";
    };

    // A fixed seed gives the same series of delays on each run, though the scheduler still varies
    // where the kill lands.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            ProfileFile writer(path);
            const char one = 1;
            // Tells the parent that the child is running, so that the delay is counted from the
            // start of the writing and not spent on the fork.
            [[maybe_unused]] const ssize_t ignored = write(ready[1], &one, 1);
            // Has no end of its own; the parent's SIGKILL stops it.
            for (int version = 1;; ++version) {
                writer.WriteStrings(values(version));
            }
        }
        // With the parent's copy of the write end closed, the read below returns 0 instead of
        // hanging if the child dies before it sends its byte.
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // Between 0 and 2999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        // SIGKILL cannot be caught, so the child gets no chance to tidy up its temporary file.
        kill(child, SIGKILL);
        // Besides waiting for the end, this reaps the child. Until then its id would still count
        // as an existing process.
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        ASSERT_TRUE(isWhole()) << "round " << round << ":\n" << ReadText(path);
    }
    // This last write has to clear away whatever temporaries the killed writers left.
    ASSERT_TRUE(file.WriteString("S", "Key0", "after"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string(), "s.ini");
    }
}

// A key of its own for each thread and index: thread 2, index 13 gives T2K13.
std::string KeyName(int thread, int index) {
    std::string name = "T";
    name += std::to_string(thread);
    name += 'K';
    name += std::to_string(index);
    return name;
}

TEST(ProfileFile, ThreadsWritingDifferentKeysLoseNothing) {
    TempDirectory dir;
    const std::string path = dir.File("s.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&path, t] {
            // One object per thread, so the writes must be kept apart across objects, not just
            // within one. A write replaces the whole file; two that started from the same old text
            // would lose one of the keys.
            ProfileFile file(path);
            for (int i = 0; i < 20; ++i) {
                file.WriteString("S", KeyName(t, i), std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const ProfileFile file(path);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 20; ++i) {
            // The default -1 lies outside the stored 0 to 19, so a lost key cannot pass for a
            // value.
            EXPECT_EQ(file.GetInt("S", KeyName(t, i), -1), i);
        }
    }
}

}  // namespace
