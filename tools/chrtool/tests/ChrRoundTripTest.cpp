// Files built from descriptions and read back through the characterization queries: the dump holds
// what the description said, and dump, build, dump gives the same dump again.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kelmora.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/ChrDump.h"

namespace chrtool {
namespace {

using json = nlohmann::ordered_json;

// Builds the description into a file and dumps it through the queries.
json BuildAndDump(const std::string& description, const std::string& name) {
    // Each call has a folder object of its own, declared before everything else so that it is
    // destroyed last, after the handle on the file inside it has been closed. An empty path means
    // that no folder could be made.
    const test_support::TempDirectory folder;
    if (folder.Path().empty()) {
        // The fatal ASSERT macros return without a value and so do not compile in a function that
        // returns json. Each failed step therefore records the failure and returns a null json by
        // hand, and the caller carries on with that null.
        ADD_FAILURE() << name << ": no temporary folder";
        return json();
    }
    const std::string file = folder.File(name + ".chr");
    std::string error;
    // The builder's own error text goes into the failure message, since the row name alone would
    // not tell which field was refused.
    if (!BuildFile(description, file, &error)) {
        ADD_FAILURE() << name << ": " << error;
        return json();
    }
    void* handle = Chr_Open(file.c_str());
    if (handle == nullptr) {
        ADD_FAILURE() << name << ": the built file does not open";
        return json();
    }
    // The dump is complete before the handle is closed, because its queries go through that
    // handle. The json that results holds its own values and can be returned afterwards.
    json dump = DumpCharacterization(handle);
    // A close that does not answer 1 is recorded but does not stop the function, so the caller
    // still gets the dump and can compare it.
    EXPECT_EQ(Chr_Close(handle), 1);
    return dump;
}

// Reads an integer from either of its two spellings: a JSON integer, or a string starting with
// "0x". Anything else, such as 1.5, true or "RPM", returns false and leaves *result as it was, so
// the caller must look at the return value first.
bool AsInteger(const json& value, int64_t* result) {
    // This holds for signed and unsigned JSON integers alike, but not for a number written with a
    // fraction: 16 passes, 16.0 does not.
    if (value.is_number_integer()) {
        *result = value.get<int64_t>();
        return true;
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // Base 16 lets stoll accept the "0x" prefix itself, and leading zeros do not count:
        // "0x00ABCD" gives 43981, the same as "0xABCD". A string of digits without the prefix
        // stays text, so a name made of digits is not taken for a number.
        if (text.starts_with("0x")) {
            *result = std::stoll(text, nullptr, 16);
            return true;
        }
    }
    // Floating-point numbers, booleans, null, arrays, objects and other strings end here.
    return false;
}

// Every value the description gives is in the dump (numbers compared as numbers, so "0x10" matches 16).
void ExpectContains(const json& dump, const json& description, const std::string& path) {
    // The description decides which branch runs, and the dump has to be of the same kind. A text
    // given as {"hex": "5307"} is an object too, so the dump must give that text in the hex form
    // as well and not as a plain string.
    if (description.is_object()) {
        // An ASSERT leaves only the current call of this recursive function. The calls above it go
        // on with their next key or element, so one run can report mismatches in several places.
        ASSERT_TRUE(dump.is_object()) << path << ": dump has " << dump.dump();
        for (const auto& item : description.items()) {
            // The key must be known to exist before dump[item.key()] is used: dump is const, and
            // operator[] on a const json must not be given a key that is absent. Keys found only
            // in the dump are not looked at.
            ASSERT_TRUE(dump.contains(item.key())) << path << "." << item.key() << " missing from the dump";
            ExpectContains(dump[item.key()], item.value(), path + "." + item.key());
        }
        return;
    }
    if (description.is_array()) {
        ASSERT_TRUE(dump.is_array()) << path << ": dump has " << dump.dump();
        // The dump may hold more elements than the description, for instance further triggers
        // after the ones described, and the extra ones are not compared. The check also keeps
        // dump[i] in range in the loop below. An empty array in the description is met by an array
        // of any length.
        ASSERT_GE(dump.size(), description.size()) << path;
        for (size_t i = 0; i < description.size(); ++i) {
            // The path grows with each level, so a failure names the exact place, such as
            // "status-indicators.statusIndicators[1].label".
            ExpectContains(dump[i], description[i], path + "[" + std::to_string(i) + "]");
        }
        return;
    }
    // Only single values get this far. The integer reading is tried first because the two sides
    // may spell the same number differently: a size described as 2048 matches a dumped "0x000800".
    int64_t expected = 0, actual = 0;
    if (AsInteger(description, &expected) && AsInteger(dump, &actual)) {
        // Both sides have to read as integers for this branch. If only one does, the pair falls
        // through to the comparisons below.
        EXPECT_EQ(actual, expected) << path;
    } else if (description.is_number() && dump.is_number()) {
        // Reached when both are numbers and at least one is not an integer. The comparison is
        // exact, with no tolerance, so a value such as 0.125 must survive the file unchanged. Zero
        // is the one loose case, since -0.0 equals 0.0.
        EXPECT_EQ(dump.get<double>(), description.get<double>()) << path;
    } else {
        // Strings, booleans and pairs of different kinds are compared as JSON values, so false
        // does not match a missing or null value.
        EXPECT_EQ(dump, description) << path;
    }
}

// One row of the table: a label for the test and the JSON text to build from. Both members point
// at string literals, which live as long as the program, so a row can be copied freely.
struct SRoundTrip {
    // Serves as the stem of the built file's name, as the root of the paths in failure messages
    // and, with hyphens turned into underscores, as the end of the test's name. It must therefore
    // stay unique after that replacement and use only letters, digits and hyphens.
    const char* name;
    // Parsed twice from the same text: by the builder, and by the test for the comparison with the
    // dump.
    const char* description;
};

// One description per section, and a few for the encodings that take choosing.
const SRoundTrip kRoundTrips[] = {
    {"header",
     R"({"header": {"codeName": "Q5382REVU", "revision": 200, "uniquenessId": "ID-0123456789ABC"}})"},
    {"uniqueness-with-nul", R"({"header": {"uniquenessId": {"hex": "41420000000000000000000000000000"}}})"},
    {"chip-selects", R"({"chipSelects": [
        {"number": 7, "start": "0x100000", "size": "0x080000", "upperByteUsed": true, "lowerByteUsed": false},
        {"number": 2, "start": "0x000000", "size": "0x010000", "upperByteUsed": false, "lowerByteUsed": true}]})"},
    {"memory-extent-list", R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x000000", "size": "0x008000", "read": true, "write": false, "rom1Emulation": true},
        {"type": 0, "start": "0x00800F", "size": "0x000011", "read": true, "write": true, "autodownload": true,
         "writeProtect": true, "abCompare": true},
        {"type": 1, "start": "0x00A000", "size": "0x000100", "read": false, "write": true},
        {"type": 2, "start": "0x00C000", "size": 2048, "read": false, "write": false},
        {"type": 2, "start": "0x00D000", "size": 2048}]}})"},
    {"memory-page-maps", R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x000000", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x000100", "size": "0x000100", "read": true, "write": true},
        {"type": 0, "start": "0x010000", "size": "0x010000", "read": true, "write": true},
        {"type": 0, "start": "0x020000", "size": "0x000200", "autodownload": true},
        {"type": 0, "start": "0x030000", "size": "0x000300", "read": true}, {"type": 0, "start": "0x030400", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x030600", "size": "0x000100", "read": true}, {"type": 0, "start": "0x030800", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x030A00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x030C00", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x030E00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x031000", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x031200", "size": "0x000100", "read": true}, {"type": 0, "start": "0x031400", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x031600", "size": "0x000100", "read": true}, {"type": 0, "start": "0x031800", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x031A00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x031C00", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x031E00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x032000", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x032200", "size": "0x000100", "read": true}, {"type": 0, "start": "0x032400", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x032600", "size": "0x000100", "read": true}, {"type": 0, "start": "0x032800", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x032A00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x032C00", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x032E00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x033000", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x033200", "size": "0x000100", "read": true}, {"type": 0, "start": "0x033400", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x033600", "size": "0x000100", "read": true}, {"type": 0, "start": "0x033800", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x033A00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x033C00", "size": "0x000100", "read": true},
        {"type": 0, "start": "0x033E00", "size": "0x000100", "read": true}, {"type": 0, "start": "0x034000", "size": "0x000100", "read": true},
        {"type": 1, "start": "0x000400", "size": "0x000400", "read": true, "write": true},
        {"type": 1, "start": "0x000800", "size": "0x000100", "read": true, "write": true},
        {"type": 2, "start": "0x00F000", "size": 1024}]}})"},
    {"memory-mode-7", R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x001000", "size": "0x000123", "read": true},
        {"type": 1, "start": "0x002000", "size": "0x000010", "read": true, "write": true},
        {"type": 2, "start": "0x003000", "size": "0x000400", "read": true, "write": true},
        {"type": 2, "start": "0x004000", "size": "0x000010", "read": false, "write": true},
        {"type": 3, "start": "0x005000", "size": "0x000020"}]}})"},
    {"status-indicators", R"({
        "general": {"triggers": [{"segments": [{"name": "IDLE"}, {"name": "RUN"}]},
                                 {"segments": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "RUN"}]}]},
        "statusIndicators": [
            {"label": "ENGRUN", "address": "0x00ABCD", "bit": 5, "aim": true, "inverted": false,
             "displaySegment": "RUN", "dataAcquisitionSegments": ["IDLE", "RUN"]},
            {"label": ""},
            {"label": "fan on", "address": "0x000010", "bit": 0, "aim": false, "inverted": true,
             "displaySegment": "C", "dataAcquisitionSegments": ["A", "RUN"]},
            {"label": "NOSEG", "address": "0xFFFFFF", "bit": 7, "displaySegment": "", "dataAcquisitionSegments": []}]})"},
    {"parameters", R"({
        "general": {"triggers": [{"segments": [{"name": "MAIN"}, {"name": "FAST"}]}]},
        "linearizationTables": [{"name": "T1"}, {"name": "RPMTAB"}],
        "parameters": [
            {"label": "RPM", "address": "0x001234", "size": 2, "displaySegment": "FAST",
             "dataAcquisitionSegments": ["MAIN", "FAST"], "signed": true, "aim": true, "fixedPointPlaces": 7,
             "display": {"mode": 4, "a": 1.5, "b": -0.25, "table": "RPMTAB"},
             "analog": {"mode": 255, "a": 4294967295, "b": -2.3283064365386963e-10, "table": "T1"}},
            {"label": "", "address": "0x000001"},
            {"label": "IDLE", "size": 1, "displaySegment": "", "dataAcquisitionSegments": ["", ""],
             "slew": {"countMaximum": -2, "countMinimum": 300, "rate1": 7, "rate2": 15, "twoSpeed": true,
                      "mode": 3, "a": 0.125, "b": -0.0, "table": "RPMTAB", "countAddress": "0x000102",
                      "modeFlagAddress": "0xFFFFFE"}},
            {"label": "LAST", "display": {"a": 3.0517578125e-05, "b": 65536.5}}]})"},
    {"linearization-tables", R"({"linearizationTables": [
        {"name": "WIDE", "twoByteEntries": true, "subtables": [{"spacing": 3, "entries": [258, 65535, 0]},
                                                               {"spacing": 255, "entries": [1, 2, 3, 4]}]},
        {"name": "NARROW", "twoByteEntries": false, "subtables": [{"spacing": 16, "entries": [5, 240]}]},
        {"name": "EMPTY", "twoByteEntries": false, "subtables": []}]})"},
    {"communication-subroutines", R"({"communicationSubroutines": [
        {"destination": "0x008200", "code": "86 01 39"}, {"destination": "0xFFFFFF", "code": ""},
        {"destination": "0x000000", "code": "00 FF 10 20 30 40 50 60 70 80"}]})"},
    {"semaphores",
     R"({"semaphores": {"slewRefreshCounterAddress": "0x008300", "slewRefreshSemaphoreNumber": -128,
        "externalDataBlockTransferCounterAddress": "0x000000", "externalDataBlockTransferSemaphoreNumber": 127}})"},
    {"assignments", R"({
        "statusIndicators": [{"label": "S1"}, {"label": ""}, {"label": "S2"}],
        "parameters": [{"label": "P1"}, {"label": ""}, {"label": "P3"}],
        "analogConversionModule": ["P1", "S2", "", "P3"],
        "cibAssignments": {"gpibTalkListenAddress": 30, "lists": [{"name": "LIST1", "assignments": ["P1", "S1"]},
                                                                  {"name": "list2", "assignments": ["S2"]},
                                                                  {"name": "NONE", "assignments": []}]},
        "statusAssignmentScreens": [{"name": "SCREEN1", "assignments": ["S1", "S2"]}, {"name": "", "assignments": []},
                                    {"name": "THIRD", "assignments": ["", "S1"]}],
        "parameterAssignmentAreas": [["P1"], [], ["P3", "P1"], ["P3"]],
        "analogBarGraph": ["P3", "P3", "P1", "S1", "S2", "P1", "P1", "P1", "P1", "P3"]})"},
    {"general", R"({"general": {
        "functionCodeAddress": "0x000001", "besType": 255, "presencePatternAddress": "0x000002",
        "presencePattern": 65535, "targetProgramLabelAddress": "0x000003", "targetProgramLabel": "PROG 1    ",
        "targetProgramRevision": 9, "targetProductLabel": "EC16", "processorType": -5,
        "romdisAssertedHigh": true, "b0AssertedHigh": false, "b1AssertedHigh": true,
        "contentsOfFFFF": 1, "contentsOf1FFFF": 2, "contentsOf2FFFF": 3, "contentsOf3FFFF": 255,
        "triggers": [{"channelAddress": "0x00F000", "segmentIdentifierValueAddress": "0x00F001", "onWrite": true,
                      "onRead": false, "fromMappedWrite": true,
                      "segments": [{"name": "MAIN", "value": 1}, {"name": "FAST", "value": 2}]},
                     {}, {}, {}, {}, {}, {},
                     {"channelAddress": "0xFFFFFF", "onRead": true, "segments": [{}, {}, {}, {}, {}, {}, {},
                                                                                 {"name": "TOP", "value": 255}]}],
        "slewRefreshTrigger": "FAST", "edamTriggerIndex": 7, "cibBlockModeTrigger": "TOP",
        "abSwitchTriggerAddress": "0x000004", "autodownloadBlockStartAddress": "0x000005",
        "autodownloadBlockSizeAddress": "0x000006", "autodownloadChecksumAddress": "0x000007",
        "autodownloadSubroutineCodeAddress": "0x000008", "malfunctionMatchValueAddress": "0x000009",
        "malfunctionMatchValue": 254, "malfunctionMatchValueTrigger": "MAIN",
        "romdisControlAddress": "0x00000A", "cibDataLoggingStatusAddress": "0x00000B",
        "resetStatusAddress": "0x00000C", "resetStatusByte": 17,
        "userSubroutines": [{"name": "RESET   ", "startAddress": "0x00E000", "executionTimeout": -100},
                            {"name": "CLEAR   ", "startAddress": "0x00E100", "executionTimeout": 32767}],
        "externalDataBlockTransfer": {"trigger": "TOP", "numberOfParameters": 4, "blockStartAddress": "0x008400",
                                      "validDataFlagAddress": "0x008480"},
        "ramEditSubroutineAddress": "0x00000D", "ramEditBufferLocation": "0x00000E", "ramEditBufferSize": 4096,
        "ramEditStartAddressPointer": "0x00000F", "ramEditBlockSizePointer": "0x000010",
        "ramEditAccessFlagAddress": "0x000011",
        "ramEditBlocks": [{"start": "0x008000", "size": "0x001000"}, {"start": "0x100000", "size": "0xFFFFFF"}]}})"},
    {"ten-subroutines",
     R"({"general": {"userSubroutines": [{"name": "S0      "}, {"name": "S1      "}, {"name": "S2      "},
        {"name": "S3      "}, {"name": "S4      "}, {"name": "S5      "}, {"name": "S6      "}, {"name": "S7      "}, {"name": "S8      "},
        {"name": "S9      ", "startAddress": "0x123456"}],
        "externalDataBlockTransfer": {"numberOfParameters": 9, "blockStartAddress": "0x000123",
                                      "validDataFlagAddress": "0x000456"}}})"},
    {"texts-as-bytes", R"({
        "general": {"triggers": [{"segments": [{"name": {"hex": "5307"}}, {"name": "B"}]}]},
        "statusIndicators": [{"label": {"hex": "410942"}, "displaySegment": {"hex": "5307"},
                              "dataAcquisitionSegments": [{"hex": "5307"}, "B"]}],
        "parameters": [{"label": {"hex": "7F"}}],
        "analogBarGraph": [{"label": {"hex": "410942"}}, {"label": {"hex": "7F"}}]})"},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the same
// namespace as SRoundTrip. Without it a failing test would print the parameter in a generic form
// instead of the row's name.
void PrintTo(const SRoundTrip& row, std::ostream* out) {
    *out << row.name;
}

// Holds no state. It only ties the row type to TEST_P, which runs once for each row of
// kRoundTrips.
class ChrRoundTrip : public testing::TestWithParam<SRoundTrip> {};

// The two checks complement each other. Containment compares the dump with what was written by
// hand but ignores anything extra in the dump; the rebuild then compares two whole dumps, extra
// fields included.
TEST_P(ChrRoundTrip, DumpHoldsTheDescriptionAndRebuildsToTheSameDump) {
    const SRoundTrip& row = GetParam();
    const json first = BuildAndDump(row.description, std::string(row.name) + "-1");
    // A failed first build leaves a null dump, which is reported again here as not being an
    // object. A fatal failure inside ExpectContains does not end this test body, so the second
    // build is still tried.
    ExpectContains(first, json::parse(row.description), row.name);
    // The dump is fed back as a description without any editing, so whatever DumpCharacterization
    // writes must be something BuildFile accepts.
    const json second = BuildAndDump(first.dump(), std::string(row.name) + "-2");
    // This is full equality: array lengths count, and so does the order of keys, because
    // ordered_json keeps an object as a sequence. Both dumps are printed with indentation so that
    // they can be compared line by line.
    EXPECT_EQ(second, first) << "first:\n" << first.dump(1) << "\nsecond:\n" << second.dump(1);
}

// GoogleTest allows only letters, digits and underscores in parameter names, and no duplicates.
// The row "memory-mode-7" therefore runs as
// "Sections/ChrRoundTrip.DumpHoldsTheDescriptionAndRebuildsToTheSameDump/memory_mode_7".
INSTANTIATE_TEST_SUITE_P(Sections, ChrRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<SRoundTrip>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The example of the description format builds, and its dump rebuilds to the same dump.
TEST(ChrRoundTripExample, DocumentedExample) {
    // The macro gives the path of the format's document. The example is read from there and not
    // copied into the test, so an edit that breaks it shows up here.
    std::ifstream stream(CHRTOOL_DESCRIPTION_MD);
    ASSERT_TRUE(stream) << CHRTOOL_DESCRIPTION_MD;
    std::stringstream text;
    text << stream.rdbuf();
    const std::string document = text.str();
    // Only the first block fenced as json is taken. An example meant for this test has to come
    // before any other such block in the document.
    const size_t begin = document.find("```json\n");
    // Fatal, because adding 8 to npos would wrap around to 7 and the text cut out below would be
    // meaningless.
    ASSERT_NE(begin, std::string::npos);
    // The 8 is the length of the opening marker: three backquotes, "json" and the newline.
    // Starting the search after it keeps the opening fence from being found as the closing one.
    const size_t end = document.find("```", begin + 8);
    // With the marker at 100 and the closing fence at 150, the example starts at 108 and is 150 -
    // 100 - 8 = 42 characters long, which ends just before the fence.
    const std::string example = document.substr(begin + 8, end - begin - 8);
    const json first = BuildAndDump(example, "example-1");
    // The round trip alone would also pass for an example that had lost its content. These three
    // values tie the test to the example as documented, and changing them there means changing
    // them here.
    EXPECT_EQ(first["parameters"][0]["label"], "RPM");
    // Unlike ExpectContains, this compares the whole array, so a further segment or another order
    // would fail.
    EXPECT_EQ(first["statusIndicators"][0]["dataAcquisitionSegments"], json::parse(R"(["MAIN", "FAST"])"));
    EXPECT_EQ(first["general"]["slewRefreshTrigger"], "FAST");
    EXPECT_EQ(BuildAndDump(first.dump(), "example-2"), first);
}

// A file cut short inside its parameter table dumps what can be read, without reading past the image.
TEST(ChrRoundTripDamaged, ImageCutInsideTheParameters) {
    // The description asks for the damage itself: "truncate" stands beside the sections, and the
    // build is still expected to succeed.
    const std::string description = R"({"parameters": [{"label": "ONE", "address": 1}, {"label": "TWO"},
                                                      {"label": "THREE"}], "truncate": 120})";
    // BuildAndDump also requires that the cut file opens and that closing it returns 1, so the
    // damage may show only in the dumped values.
    const json dump = BuildAndDump(description, "damaged");
    // Fatal, since the lines below index the const json without checking for the key again.
    ASSERT_TRUE(dump.contains("parameters"));
    EXPECT_EQ(dump["parameters"][0]["label"], "ONE");
    // The address went in as the plain integer 1 and comes out as a string of six hexadecimal
    // digits.
    EXPECT_EQ(dump["parameters"][0]["address"], "0x000001");
    // The third record's label is whole, its other fields are not: the search by label finds nothing.
    EXPECT_EQ(dump["parameters"][2]["label"], "THREE");
    // An address that cannot be read is dumped as the number -1 and not as a hexadecimal string,
    // which keeps it distinct from every real address.
    EXPECT_EQ(dump["parameters"][2]["address"], -1);
}

}  // namespace
}  // namespace chrtool
