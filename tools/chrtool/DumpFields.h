#pragma once

// The pieces a dump is made of: values as the queries deliver them, and tables of (key, query) for
// fields that need no argument beyond the handle, or a record's label.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace chrtool::dump {

using json = nlohmann::ordered_json;
using Label = const char*;

constexpr int kTriggerCount = 8;
constexpr int kSegmentCount = 8;
constexpr int kMaxRecords = 255;
// Wider than any text field of the image.
constexpr int32_t kTextBuffer = 64;

std::string HexByte(unsigned char byte);
// An address as "0x123456"; a failure value as the number it is.
json AddressValue(int32_t address);
// A text as it came: a string when it is printable, else {"hex": ...} of its bytes.
json TextJson(const std::string& text);
// The text a copy query delivers.
json TextValue(const std::function<int32_t(char*, int32_t)>& copy);
// A text value as a query argument (labels and names): the text itself, or its bytes up to a NUL.
std::string AsArgument(const json& text);

struct SPlainField {
    const char* key;
    std::function<json(void*)> read;
};

SPlainField Address(const char* key, int32_t (*query)(void*));
template <typename T>
SPlainField Number(const char* key, T (*query)(void*)) {
    return {key, [query](void* h) { return json(static_cast<int64_t>(query(h))); }};
}
SPlainField Flag(const char* key, int32_t (*query)(void*));
SPlainField Text(const char* key, int32_t (*copy)(void*, char*, int32_t));
void DumpPlain(void* handle, const std::vector<SPlainField>& fields, json* out);

// Fields of a record selected by its label.
struct SLabelField {
    const char* key;
    std::function<json(void*, Label)> read;
};

SLabelField LabelAddress(const char* key, int32_t (*query)(void*, Label));
SLabelField LabelNumber(const char* key, int32_t (*query)(void*, Label));
SLabelField LabelReal(const char* key, double (*query)(void*, Label));
SLabelField LabelFlag(const char* key, int32_t (*query)(void*, Label));
SLabelField LabelText(const char* key, int32_t (*copy)(void*, Label, char*, int32_t));
void DumpByLabel(void* handle, Label label, const std::vector<SLabelField>& fields, json* out);

// The names of a record's data-acquisition segments, k = 0 upward.
json SegmentNames(void* handle, Label label, int32_t (*count)(void*, Label),
                  int32_t (*copy)(void*, Label, int32_t, char*, int32_t));

// The sections, each as its part of the description.
json DumpHeader(void* h);
json DumpChipSelects(void* h);
json DumpMemoryBlocks(void* h);
json DumpStatusIndicators(void* h);
json DumpParameters(void* h);
json DumpLinearizationTables(void* h);
json DumpCommunicationSubroutines(void* h);
json DumpSemaphores(void* h);
// The assignment sections that are present, each under its key.
void DumpAssignments(void* h, json* out);
json DumpGeneral(void* h);

}  // namespace chrtool::dump
