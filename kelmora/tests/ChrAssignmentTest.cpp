// Assignments: references resolved to parameter positions or non-blank status indicators.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// Checks how assignments in bar graphs, conversion modules, areas, screens and lists turn into
// labels, and how many assignments each reports. Both tests open the same JSON description, which
// mixes references by label, by number and as raw bytes. The first test runs a table of length and
// copy queries against expected labels, and the second compares counts. The blank status indicator
// between S1 and S2 is there on purpose: without it, record positions and non-blank positions
// would agree and the tests couldn't tell them apart.
const char* const kAssignments = R"({
  "statusIndicators": [{"label": "S1"}, {"label": ""}, {"label": "S2"}, {"label": "S3"}],
  "parameters": [{"label": "P1"}, {"label": "P2", "slew": {}}, {"label": "P3"}],
  "analogBarGraph": [{"hex": "8003"}, {"hex": "0003"}, {"hex": "0000"}, {"hex": "8009"}, "P1", {"hex": "7F01"}],
  "analogConversionModule": ["S2", {"parameter": 2}],
  "parameterAssignmentAreas": [[], [], [], ["P3", "S1"]],
  "statusAssignmentScreens": [{"name": "ENGINE", "assignments": ["S3"]},
                              {"name": "Second", "assignments": [{"statusIndicator": 1}]}],
  "cibAssignments": {"gpibTalkListenAddress": 5,
                     "lists": [{"name": "LOG1", "assignments": ["P1", "S1"]},
                               {"name": "LOG2", "assignments": ["P3"]}]}
})";

// One row pairs a length query with its copy query, so that both are held to the same expected
// label.
struct LabelCase {
    // Used just in the failure message, to show which row went wrong.
    const char* query;
    std::function<int32_t(void*)> length;
    std::function<int32_t(void*, char*, int32_t)> copy;
    // Also supplies the expected length. An empty string stands for a reference or index that
    // leads to no label.
    std::string expected;
};

// Raw references are the heart of the table. 8003 has bit 7 of its first byte set and number 3, so
// it names the third parameter, P3. 0003 has the bit clear and names the third non-blank
// indicator, S3, skipping the blank record. 0000 names nothing, 8009 asks for a ninth parameter
// that isn't there, and 7F01 still means indicator 1, S1. Reference numbers count from 1, while
// the indices passed to the queries count from 0.
TEST(ChrAssignmentTest, ReferencesResolveToLabels) {
    const COpenChr chr(kAssignments);
    const std::vector<LabelCase> cases = {
        // bit 7 set: the third parameter record; clear: the third non-blank status indicator
        {"bar graph 0", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 0); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 0, b, n); }, "P3"},
        {"bar graph 1", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 1); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 1, b, n); }, "S3"},
        {"bar graph 2", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 2); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 2, b, n); }, ""},
        {"bar graph 3", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 3); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 3, b, n); }, ""},
        {"bar graph 4", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 4); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 4, b, n); }, "P1"},
        // the unused bits of byte 0 do not make a parameter reference
        {"bar graph 5", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 5); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 5, b, n); }, "S1"},
        {"bar graph 10", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 10); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, 10, b, n); }, ""},
        {"bar graph -1", [](void* h) { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, -1); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogBarGraphAssignmentLabel(h, -1, b, n); }, ""},
        {"conversion 0", [](void* h) { return Chr_GetAnalogConversionModuleAssignmentLabelLength(h, 0); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogConversionModuleAssignmentLabel(h, 0, b, n); },
         "S2"},
        {"conversion 1", [](void* h) { return Chr_GetAnalogConversionModuleAssignmentLabelLength(h, 1); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogConversionModuleAssignmentLabel(h, 1, b, n); },
         "P2"},
        {"conversion 8", [](void* h) { return Chr_GetAnalogConversionModuleAssignmentLabelLength(h, 8); },
         [](void* h, char* b, int32_t n) { return Chr_GetAnalogConversionModuleAssignmentLabel(h, 8, b, n); },
         ""},
        {"area 3.0", [](void* h) { return Chr_GetParameterAssignmentAreaAssignmentLabelLength(h, 3, 0); },
         [](void* h, char* b, int32_t n) {
             // Area 3 is the last of the four and the first with entries, so a wrong step from
             // area to area would show up here as an empty label.
             return Chr_GetParameterAssignmentAreaAssignmentLabel(h, 3, 0, b, n);
         },
         "P3"},
        {"area 3.1", [](void* h) { return Chr_GetParameterAssignmentAreaAssignmentLabelLength(h, 3, 1); },
         [](void* h, char* b, int32_t n) {
             // The second entry is a status indicator, which shows that one area can mix both
             // kinds of reference.
             return Chr_GetParameterAssignmentAreaAssignmentLabel(h, 3, 1, b, n);
         },
         "S1"},
        {"area 0.0", [](void* h) { return Chr_GetParameterAssignmentAreaAssignmentLabelLength(h, 0, 0); },
         [](void* h, char* b, int32_t n) {
             // Area 0 exists but its list is empty, so an unfilled entry must read as no label.
             return Chr_GetParameterAssignmentAreaAssignmentLabel(h, 0, 0, b, n);
         },
         ""},
        {"area 4.0", [](void* h) { return Chr_GetParameterAssignmentAreaAssignmentLabelLength(h, 4, 0); },
         [](void* h, char* b, int32_t n) {
             // Area 4 is one past the last area, since the indices run from 0 to 3. It gives the
             // same empty label as an unfilled entry.
             return Chr_GetParameterAssignmentAreaAssignmentLabel(h, 4, 0, b, n);
         },
         ""},
        {"screen name 1", [](void* h) { return Chr_GetStatusAssignmentScreenNameLength(h, 1); },
         [](void* h, char* b, int32_t n) { return Chr_GetStatusAssignmentScreenName(h, 1, b, n); }, "Second"},
        {"screen name 9", [](void* h) { return Chr_GetStatusAssignmentScreenNameLength(h, 9); },
         [](void* h, char* b, int32_t n) { return Chr_GetStatusAssignmentScreenName(h, 9, b, n); }, ""},
        {"screen ENGINE.0",
         [](void* h) { return Chr_GetStatusAssignmentScreenAssignmentLabelLength(h, "engine", 0); },
         [](void* h, char* b, int32_t n) {
             // The screen is stored as ENGINE and asked for in lower case, so the name lookup has
             // to ignore case.
             return Chr_GetStatusAssignmentScreenAssignmentLabel(h, "engine", 0, b, n);
         },
         "S3"},
        {"screen SECOND.0",
         [](void* h) { return Chr_GetStatusAssignmentScreenAssignmentLabelLength(h, "SECOND", 0); },
         [](void* h, char* b, int32_t n) {
             // The stored name is in mixed case here, so folding just the caller's text wouldn't
             // be enough. The entry is given by number, and indicator 1 is S1.
             return Chr_GetStatusAssignmentScreenAssignmentLabel(h, "SECOND", 0, b, n);
         },
         "S1"},
        {"screen NONE.0",
         [](void* h) { return Chr_GetStatusAssignmentScreenAssignmentLabelLength(h, "NONE", 0); },
         [](void* h, char* b, int32_t n) {
             // An unknown screen name yields an empty label.
             return Chr_GetStatusAssignmentScreenAssignmentLabel(h, "NONE", 0, b, n);
         },
         ""},
        {"list name 1", [](void* h) { return Chr_GetCIBAssignmentListNameLength(h, 1); },
         [](void* h, char* b, int32_t n) { return Chr_GetCIBAssignmentListName(h, 1, b, n); }, "LOG2"},
        {"list name 2", [](void* h) { return Chr_GetCIBAssignmentListNameLength(h, 2); },
         [](void* h, char* b, int32_t n) { return Chr_GetCIBAssignmentListName(h, 2, b, n); }, ""},
        {"list LOG1.1", [](void* h) { return Chr_GetCIBAssignmentListAssignmentLabelLength(h, "LOG1", 1); },
         [](void* h, char* b, int32_t n) {
             // Index 1 is the second entry of LOG1, as assignment indices count from 0.
             return Chr_GetCIBAssignmentListAssignmentLabel(h, "LOG1", 1, b, n);
         },
         "S1"},
        {"list LOG1.2", [](void* h) { return Chr_GetCIBAssignmentListAssignmentLabelLength(h, "LOG1", 2); },
         [](void* h, char* b, int32_t n) {
             // LOG1 holds two assignments, so index 2 is the first one past its end. It must not
             // run on into the bytes of the list that follows.
             return Chr_GetCIBAssignmentListAssignmentLabel(h, "LOG1", 2, b, n);
         },
         ""},
        {"list log2.0", [](void* h) { return Chr_GetCIBAssignmentListAssignmentLabelLength(h, "log2", 0); },
         [](void* h, char* b, int32_t n) {
             // Combines a lower-case name with the second list, so the lookup has to get past LOG1
             // before it can match.
             return Chr_GetCIBAssignmentListAssignmentLabel(h, "log2", 0, b, n);
         },
         "P3"},
    };
    // The rows run in one test against one open characterization, and a failed expectation doesn't
    // stop the loop, so the remaining rows are still checked.
    for (const LabelCase& row : cases) {
        EXPECT_EQ(Copied([&](char* b, int32_t n) { return row.copy(chr, b, n); }), row.expected) << row.query;
        // The length excludes the terminating null: "P3" must report 2 and a missing label 0.
        EXPECT_EQ(row.length(chr), static_cast<int32_t>(row.expected.size())) << row.query;
    }
}

TEST(ChrAssignmentTest, Counts) {
    const COpenChr chr(kAssignments);
    // The capacity is reported, not the six entries in the JSON. Valid indices are 0 to 9, which
    // is why the table above tries 10.
    EXPECT_EQ(Chr_GetAnalogBarGraphNumberofAssignments(chr), 10);
    EXPECT_EQ(Chr_GetAnalogConversionModuleNumberofAssignments(chr), 8);
    EXPECT_EQ(Chr_GetNumberofParameterAssignmentAreas(chr), 4);
    // Two entries are filled, yet ten are reported, because the count covers the empty ones too.
    EXPECT_EQ(Chr_GetParameterAssignmentAreaNumberofAssignments(chr, 3), 10);
    EXPECT_EQ(Chr_GetParameterAssignmentAreaNumberofAssignments(chr, 4), 0);
    // Both sides of the valid range are tried, and a missing area has no assignments.
    EXPECT_EQ(Chr_GetParameterAssignmentAreaNumberofAssignments(chr, -1), 0);
    // Nine screens are reported though the JSON names two, so screen index 9 in the table above is
    // the first invalid one.
    EXPECT_EQ(Chr_GetNumberofStatusAssignmentScreens(chr), 9);
    // The trailing blank in the name must not prevent a match, and neither must the case.
    EXPECT_EQ(Chr_GetStatusAssignmentScreenNumberofAssignments(chr, "second "), 10);
    EXPECT_EQ(Chr_GetStatusAssignmentScreenNumberofAssignments(chr, "THIRD"), 0);
    // Lists differ from screens: the number given in the JSON is what is reported.
    EXPECT_EQ(Chr_GetNumberofCIBAssignmentLists(chr), 2);
    EXPECT_EQ(Chr_GetCIBAssignmentsGPIBTalkListenAddress(chr), 5);
    // The second list is found by stepping over the first: 9 + 2 x 2 bytes.
    EXPECT_EQ(Chr_GetCIBAssignmentListNumberofAssignments(chr, "log2"), 1);
    // This count also sets the step to the next list, so LOG1 takes 9 + 2 x 2 = 13 bytes.
    EXPECT_EQ(Chr_GetCIBAssignmentListNumberofAssignments(chr, "LOG1"), 2);
    // With no match in either list, the answer is 0.
    EXPECT_EQ(Chr_GetCIBAssignmentListNumberofAssignments(chr, "LOG3"), 0);
}

}  // namespace
}  // namespace kelmora_test
