/*
 * Feeds the line splitter bytes in pieces, as socket reads would deliver them, and compares the
 * lines that come out over all the pieces.
 */
#include "tarvik/control/ControlLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

struct LinesCase {
    const char* name;
    std::vector<std::string> pieces;  // the bytes as they arrive, one Append each
    std::vector<std::string> lines;   // what comes out; "!" for an overlong line
};

class ControlLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ControlLinesTest, SplitsAsTheBytesArrive) {
    const LinesCase& row = GetParam();
    // A limit of 8 bytes keeps the rows at and over the limit short.
    CControlLines splitter(8);
    std::vector<std::string> got;
    for (const std::string& piece : row.pieces) {
        for (const CControlLines::Line& line : splitter.Append(piece.data(), piece.size())) {
            got.push_back(line.overlong ? "!" : line.text);
        }
    }
    EXPECT_EQ(got, row.lines);
}

// The limit counts the text without its line end: 12345678 passes even with a CR before the LF,
// and a ninth digit makes the line overlong. In the row over many reads, 15 bytes arrive before
// the LF, yet a single "!" comes out and "ok" after it is read normally.
INSTANTIATE_TEST_SUITE_P(
    Rows, ControlLinesTest,
    ::testing::Values(LinesCase{"one_line", {"{\"a\":1}\n"}, {"{\"a\":1}"}},
                      LinesCase{"two_lines_in_one_read", {"a\nbc\n"}, {"a", "bc"}},
                      LinesCase{"a_line_over_three_reads", {"ab", "cd", "e\n"}, {"abcde"}},
                      LinesCase{"crlf_ends", {"ab\r\n", "\r\n"}, {"ab", ""}},
                      LinesCase{"unfinished_line_kept_back", {"abc"}, {}},
                      LinesCase{"exactly_the_limit", {"12345678\n"}, {"12345678"}},
                      LinesCase{"the_limit_with_crlf", {"12345678\r\n"}, {"12345678"}},
                      LinesCase{"one_over_the_limit", {"123456789\n", "ok\n"}, {"!", "ok"}},
                      LinesCase{
                          "overlong_over_many_reads", {"12345", "67890", "12345", "\nok\n"}, {"!", "ok"}},
                      LinesCase{"a_cr_inside_is_kept", {"a\rb\n"}, {"a\rb"}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvik
