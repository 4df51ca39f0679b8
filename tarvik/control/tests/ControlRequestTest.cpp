/*
 * Checks the parser of request lines and the builders of answer lines. A table covers which lines
 * are accepted and what a refusal says; the tests after it look at the parsed fields and at the
 * exact text of the answers.
 */
#include "tarvik/control/ControlRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

using nlohmann::json;

struct RequestCase {
    const char* name;
    const char* line;
    bool accepted;
    const char* errorPart;  // a piece of the sentence of a refusal
};

class ControlRequestTest : public ::testing::TestWithParam<RequestCase> {};

// Only a piece of the sentence is compared, so wording around it can change, but a refusal has to
// end in a full stop because it goes to the client as it is.
TEST_P(ControlRequestTest, AcceptsOrRefusesWithASentence) {
    const RequestCase& row = GetParam();
    ControlRequest request;
    std::string error;
    EXPECT_EQ(ParseControlRequest(row.line, &request, &error), row.accepted) << error;
    if (!row.accepted) {
        EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
        EXPECT_EQ(error.back(), '.') << error;
    }
}

// Limits are tested in pairs, the last accepted value and the first refused one: 65536 and 65537
// for a length, 4294967295 and 4294967296 for an address, 600000 and 600001 for a wait. The
// largest read is accepted although it runs past the top address, since the parser checks the
// fields one by one and not the range they form. Numbers given as text or as a boolean are
// refused, not converted.
INSTANTIATE_TEST_SUITE_P(
    Rows, ControlRequestTest,
    ::testing::Values(
        RequestCase{"status", R"({"op":"status"})", true, ""},
        RequestCase{"read_largest", R"({"op":"read","address":4294967295,"length":65536})", true, ""},
        RequestCase{"read_too_long", R"({"op":"read","address":0,"length":65537})", false, "from 1 to 65536"},
        RequestCase{"read_address_too_large", R"({"op":"read","address":4294967296,"length":1})", false,
                    "from 0 to 4294967295"},
        RequestCase{"read_negative", R"({"op":"read","address":-5,"length":1})", false,
                    "\"address\" must be"},
        RequestCase{"read_boolean", R"({"op":"read","address":true,"length":1})", false,
                    "\"address\" must be"},
        RequestCase{"write_mixed_case_hex", R"({"op":"write","address":1,"data":"aB09"})", true, ""},
        RequestCase{"write_odd_digits", R"({"op":"write","address":1,"data":"a"})", false, "pairs"},
        RequestCase{"load_with_address", R"({"op":"load","file":"x.bin","address":8192})", true, ""},
        RequestCase{"load_bad_address", R"({"op":"load","file":"x.bin","address":"2000"})", false,
                    "\"address\" must be"},
        RequestCase{"faults_clear", R"({"op":"faults","set":[]})", true, ""},
        RequestCase{"faults_not_texts", R"({"op":"faults","set":[1]})", false, "a list of fault texts"},
        RequestCase{"wait_default_time", R"({"op":"wait","for":"connected"})", true, ""},
        RequestCase{"wait_longest", R"({"op":"wait","for":"requests","count":3,"timeout_ms":600000})", true,
                    ""},
        RequestCase{"wait_too_long", R"({"op":"wait","for":"connected","timeout_ms":600001})", false,
                    "from 0 to 600000"},
        RequestCase{"op_not_text", R"({"op":5})", false, "needs \"op\""},
        RequestCase{"truncated_json", R"({"op":"status")", false, "not valid JSON"},
        RequestCase{"a_number", "42", false, "not a JSON object"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// One request object is used for all three lines, so the later checks also show that a parse
// replaces the fields it reads. The id may be any JSON value, here an array.
TEST(ControlRequestFields, AreReadIntoTheRequest) {
    ControlRequest request;
    std::string error;
    ASSERT_TRUE(ParseControlRequest(R"({"op":"write","address":8192,"data":"00ff7A","id":[1,"x"]})", &request,
                                    &error));
    EXPECT_EQ(request.op, ControlOp::Write);
    EXPECT_EQ(request.address, 8192u);
    EXPECT_EQ(request.data, (std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
    EXPECT_EQ(request.id, json::parse(R"([1,"x"])"));
    ASSERT_TRUE(ParseControlRequest(R"({"op":"wait","for":"requests","count":7,"timeout_ms":250})", &request,
                                    &error));
    EXPECT_EQ(request.waitFor, ControlWaitFor::Requests);
    EXPECT_EQ(request.count, 7u);
    EXPECT_EQ(request.timeoutMs, 250u);
    // The id of a refused request still comes back.
    EXPECT_FALSE(ParseControlRequest(R"({"op":"read","id":9})", &request, &error));
    // The line has neither address nor length and is refused, yet the 9 can only have come from
    // it.
    EXPECT_EQ(request.id, 9);
}

// The expected texts have their keys in alphabetical order because nlohmann::json keeps objects
// sorted by key. A null id is left out of the line altogether.
TEST(ControlAnswers, AreOneLineWithOkAndTheId) {
    EXPECT_EQ(ControlAnswer(3, {{"data", "0a"}}), "{\"data\":\"0a\",\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ControlAnswer(nullptr, nullptr), "{\"ok\":true}\n");
    EXPECT_EQ(ControlRefusal("a", "No."), "{\"error\":\"No.\",\"id\":\"a\",\"ok\":false}\n");
    // A file name that is not UTF-8 still gives one valid line.
    const std::string answer = ControlRefusal(nullptr, std::string("Cannot load \xff."));
    // The byte FF cannot occur in UTF-8, and dump throws on such text by default.
    EXPECT_TRUE(json::accept(answer));
    EXPECT_EQ(HexBytes({0x00, 0xAB, 0x7f}), "00ab7f");
}

}  // namespace
}  // namespace tarvik
