// Opening, closing and validating Talvex handles.

#include <gtest/gtest.h>

#include <fstream>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"
#include "morlin.h"

namespace kelmora_test {
namespace {

struct SignatureCase {
    const char* name;
    // The text is pasted into the JSON as it stands, so a plain string brings its own quotes and a
    // byte sequence is written as a hex object.
    const char* codeName;  // the code-name field, as a description value
    bool opens;
};

class ChrSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ChrSignatureTest, OpenAcceptsOnlyKnownCodeNames) {
    const SignatureCase& row = GetParam();
    // The builder refuses code names that readers refuse, unless told to write it anyway.
    const CChrFile file(std::string(R"({"header": {"anyCodeName": true, "codeName": )") + row.codeName +
                        "}}");
    // Both open functions must agree on each code name. A handle that was opened is closed at
    // once, so the second function starts afresh.
    for (auto open : {Chr_Open, Chr_OpenEx}) {
        void* handle = open(file.Path().c_str());
        EXPECT_EQ(handle != nullptr, row.opens);
        if (handle != nullptr) {
            EXPECT_EQ(Chr_Close(handle), 1);
        }
    }
}

// The first three rows differ only in the tenth byte: blank, NUL and tab are accepted after
// Q5382REVV, while the X of TrailingText is not. The name goes into the test name, so it has to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CodeNames, ChrSignatureTest,
    ::testing::Values(SignatureCase{"RevVSpace", R"("Q5382REVV ")", true},
                      SignatureCase{"RevVNul", R"({"hex": "51 35 33 38 32 52 45 56 56 00"})", true},
                      SignatureCase{"RevVTab", R"({"hex": "51 35 33 38 32 52 45 56 56 09"})", true},
                      SignatureCase{"RevU", R"("Q5382REVU")", true},
                      SignatureCase{"RevT", R"("Q5382REVT")", true},
                      SignatureCase{"LowerCase", R"("q5382revv")", false},
                      SignatureCase{"LeadingBlank", R"(" Q5382REVV")", false},
                      SignatureCase{"OtherLetter", R"("Q5382REVW")", false},
                      SignatureCase{"TrailingText", R"("Q5382REVVX")", false},
                      SignatureCase{"Blank", R"("")", false}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

// The limit lies between 9 and 10 bytes: the nine characters of the code name are not enough, and
// the byte after them must be there too. Nothing beyond those 10 bytes is needed to open a file.
TEST(ChrFrameTest, FirstBlockOfNineBytesIsRefused) {
    const CChrFile nine(R"({"truncate": 9})");
    EXPECT_EQ(Chr_Open(nine.Path().c_str()), nullptr);
    const CChrFile ten(R"({"truncate": 10})");
    void* handle = Chr_Open(ten.Path().c_str());
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(Chr_Close(handle), 1);
}

TEST(ChrFrameTest, MissingFileAndNonSRecordFileAreRefused) {
    // CTempFile only provides a path in a new folder. No file is written there, so this is the
    // missing file.
    const CTempFile missing;
    EXPECT_EQ(Chr_Open(missing.Path().c_str()), nullptr);
    EXPECT_EQ(Chr_OpenEx(missing.Path().c_str()), nullptr);
    EXPECT_EQ(Chr_Open(nullptr), nullptr);

    const CTempFile text;
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Chr_Open reads it. The text starts with an accepted code name, so the refusal must come from
    // the file format.
    std::ofstream(text.Path()) << "Q5382REVV this is not an S-record file\n";
    EXPECT_EQ(Chr_Open(text.Path().c_str()), nullptr);
    EXPECT_EQ(Chr_OpenEx(text.Path().c_str()), nullptr);
}

// The image is data block 0 wherever it was loaded; a second block is not part of it.
TEST(ChrFrameTest, ImageIsFirstDataBlockWhateverItsLoadAddress) {
    const CTempFile file;
    void* set = MorlinNew();
    // Ten characters of code name put the byte 0x07 at offset 10, which is where the revision
    // query below finds its 7. The image is just 11 bytes long.
    const std::string image = "Q5382REVV \x07";
    AddMorlinData(set, 0x12340, image.data(), static_cast<int32_t>(image.size()));
    // These bytes lie at a higher address, apart from the image. If they were joined to it, the
    // header would not end after 11 bytes.
    AddMorlinData(set, 0x20000, "\x01\x02\x03", 3);
    ASSERT_EQ(MorlinSave(set, file.Path().c_str()), 1);
    MorlinClose(set);

    void* handle = Chr_Open(file.Path().c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Chr_GetCharacterizationCodeRevisionLevel(handle), 7);
    // The header ends inside block 0: the directory count cannot be read, so every section is absent.
    EXPECT_EQ(Chr_GetNumberofParameters(handle), 0);
    EXPECT_EQ(Chr_Close(handle), 1);
}

TEST(ChrFrameTest, HandlesOfOneFileAreIndependent) {
    const CChrFile file(R"({"parameters": [{"label": "RPM", "address": "0x1234"}]})");
    void* first = Chr_Open(file.Path().c_str());
    void* second = Chr_OpenEx(file.Path().c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Opening the same path twice must give two handles, or closing the first would also close the
    // second.
    EXPECT_NE(first, second);

    EXPECT_EQ(Chr_GetParameterAddress(first, "RPM"), 0x1234);
    EXPECT_EQ(Chr_Close(first), 1);
    // A second close reports 0, and the closed handle then behaves like an invalid one: the
    // address query gives -1 although the label is in the file.
    EXPECT_EQ(Chr_Close(first), 0);
    EXPECT_EQ(Chr_IsValidTalvexHandle(first), 0);
    EXPECT_EQ(Chr_GetParameterAddress(first, "RPM"), -1);

    // The other handle still answers after the first was closed, so the two share no data that
    // closing releases.
    EXPECT_EQ(Chr_IsValidTalvexHandle(second), 1);
    EXPECT_EQ(Chr_GetParameterAddress(second, "RPM"), 0x1234);
    EXPECT_EQ(Chr_Close(second), 1);
    EXPECT_EQ(Chr_IsValidTalvexHandle(second), 0);
}

TEST(ChrFrameTest, ValueNeverReturnedByOpenIsNotAHandle) {
    // The address of a local variable is a non-null pointer that no open call returned, so a null
    // check alone would not refuse it.
    int notAHandle = 0;
    EXPECT_EQ(Chr_IsValidTalvexHandle(nullptr), 0);
    EXPECT_EQ(Chr_IsValidTalvexHandle(&notAHandle), 0);
    EXPECT_EQ(Chr_Close(nullptr), 0);
    EXPECT_EQ(Chr_Close(&notAHandle), 0);
    // A count query answers 0 for an invalid handle, unlike the address queries, which give -1.
    EXPECT_EQ(Chr_GetNumberofTriggers(&notAHandle), 0);
}

TEST(ChrFrameTest, AlternatingHandlesEachSeeTheirOwnFile) {
    const CChrFile before(R"({"parameters": [{"label": "A", "address": 1}]})");
    const CChrFile after(R"({"parameters": [{"label": "A", "address": 2}]})");
    void* one = Chr_Open(before.Path().c_str());
    void* two = Chr_Open(after.Path().c_str());
    EXPECT_EQ(Chr_GetParameterAddress(one, "A"), 1);
    EXPECT_EQ(Chr_GetParameterAddress(two, "A"), 2);
    // Asking the first handle again after the second shows that a query leaves behind no current
    // file for the next one to use. Both files have the same label, so only the address, 1 or 2,
    // tells them apart.
    EXPECT_EQ(Chr_GetParameterAddress(one, "A"), 1);
    Chr_Close(one);
    Chr_Close(two);
}

}  // namespace
}  // namespace kelmora_test
