#include "tools/chrtool/DumpFields.h"

#include <algorithm>
#include <cstdio>

namespace chrtool::dump {

std::string HexByte(unsigned char byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

json AddressValue(int32_t address) {
    if (address < 0) {
        return address;  // the query's failure value, shown as it came
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

// A text as it came: a string when it is printable, else its bytes.
json TextJson(const std::string& text) {
    bool printable = true;
    for (unsigned char c : text) {
        printable = printable && c >= 0x20 && c <= 0x7E;
    }
    if (printable) {
        return text;
    }
    std::string hex;
    for (unsigned char c : text) {
        hex += HexByte(c);
    }
    return json{{"hex", hex}};
}

// A text as the copy query delivers it. The buffer is wider than any text field, so the copy's result
// is the text's length and one call stands for the ...Length query too (each call scans a table when
// it selects by label).
json TextValue(const std::function<int32_t(char*, int32_t)>& copy) {
    char buffer[kTextBuffer] = {};
    const int32_t length = copy(buffer, kTextBuffer);
    if (length <= 0) {
        return "";
    }
    return TextJson(std::string(buffer, static_cast<size_t>(std::min(length, kTextBuffer))));
}

// A text value as a query argument (labels and names): the text itself, or its bytes up to a NUL.
std::string AsArgument(const json& text) {
    if (text.is_string()) {
        return text.get<std::string>();
    }
    std::string bytes;
    const std::string hex = text["hex"].get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const char c = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (c == '\0') {
            break;
        }
        bytes += c;
    }
    return bytes;
}

SPlainField Address(const char* key, int32_t (*query)(void*)) {
    return {key, [query](void* h) { return AddressValue(query(h)); }};
}
SPlainField Flag(const char* key, int32_t (*query)(void*)) {
    return {key, [query](void* h) { return json(query(h) != 0); }};
}
SPlainField Text(const char* key, int32_t (*copy)(void*, char*, int32_t)) {
    return {key,
            [copy](void* h) { return TextValue([h, copy](char* b, int32_t n) { return copy(h, b, n); }); }};
}

void DumpPlain(void* handle, const std::vector<SPlainField>& fields, json* out) {
    for (const SPlainField& field : fields) {
        (*out)[field.key] = field.read(handle);
    }
}

SLabelField LabelAddress(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return AddressValue(query(h, l)); }};
}
SLabelField LabelNumber(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l)); }};
}
SLabelField LabelReal(const char* key, double (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l)); }};
}
SLabelField LabelFlag(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l) != 0); }};
}
SLabelField LabelText(const char* key, int32_t (*copy)(void*, Label, char*, int32_t)) {
    return {key, [copy](void* h, Label l) {
                return TextValue([h, l, copy](char* b, int32_t n) { return copy(h, l, b, n); });
            }};
}

void DumpByLabel(void* handle, Label label, const std::vector<SLabelField>& fields, json* out) {
    for (const SLabelField& field : fields) {
        (*out)[field.key] = field.read(handle, label);
    }
}

// The k-th data-acquisition segment names of a record.
json SegmentNames(void* handle, Label label, int32_t (*count)(void*, Label),
                  int32_t (*copy)(void*, Label, int32_t, char*, int32_t)) {
    json names = json::array();
    const int32_t n = count(handle, label);
    for (int32_t k = 0; k < n && k < kSegmentCount; ++k) {
        names.push_back(TextValue([&](char* b, int32_t size) { return copy(handle, label, k, b, size); }));
    }
    return names;
}

}  // namespace chrtool::dump
