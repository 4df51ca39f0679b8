/*
 * Turns one line of JSON from a control client into a ControlRequest, and builds the lines that go
 * back. Parsing runs from the JSON text through the operation's name to the fields of that
 * operation, and stops at the first problem with a sentence for the client. The request's id is
 * taken over early so that the caller can pass it to ControlAnswer or ControlRefusal, which return
 * one JSON object closed by a line end.
 */
#include "tarvik/control/ControlRequest.h"

#include <array>
#include <utility>

#include "tarvik/NumberText.h"

namespace tarvik {

namespace {

using nlohmann::json;

struct OpName {
    const char* name;
    ControlOp op;
};

// A new operation needs a row here, a case in ParseFields and its name in the sentence for unknown
// operations; the array size is fixed too.
constexpr std::array<OpName, 8> kOps{{
    {"status", ControlOp::Status},
    {"read", ControlOp::Read},
    {"write", ControlOp::Write},
    {"load", ControlOp::Load},
    {"save", ControlOp::Save},
    {"faults", ControlOp::Faults},
    {"wait", ControlOp::Wait},
    {"stop", ControlOp::Stop},
}};

// An integer field from minimum to maximum. Absent: false with *present false, no error.
bool ReadInteger(const json& object, const char* name, uint64_t minimum, uint64_t maximum, uint64_t* value,
                 bool* present, std::string* error) {
    const auto found = object.find(name);
    *present = found != object.end();
    if (!*present) {
        return false;
    }
    // The sign is tested before the unsigned comparison, since -1 read as uint64_t would become a
    // huge number. Numbers with a fraction, such as 1.0, are not integers to the JSON library and
    // are refused.
    if (!found->is_number_integer() ||
        (found->is_number_integer() && !found->is_number_unsigned() && found->get<int64_t>() < 0) ||
        found->get<uint64_t>() < minimum || found->get<uint64_t>() > maximum) {
        *error = "\"" + std::string(name) + "\" must be an integer from " + std::to_string(minimum) + " to " +
                 std::to_string(maximum) + ".";
        return false;
    }
    *value = found->get<uint64_t>();
    return true;
}

// A required integer field.
bool RequireInteger(const json& object, const char* name, uint64_t minimum, uint64_t maximum, uint64_t* value,
                    std::string* error) {
    bool present = false;
    if (ReadInteger(object, name, minimum, maximum, value, &present, error)) {
        return true;
    }
    // A field that is present but wrong already has its sentence from ReadInteger; just the absent
    // one still needs its own.
    if (!present) {
        *error = "The request needs \"" + std::string(name) + "\", an integer from " +
                 std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
    }
    return false;
}

bool RequireText(const json& object, const char* name, std::string* value, std::string* error) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) {
        *error = "The request needs \"" + std::string(name) + "\", a text that is not empty.";
        return false;
    }
    *value = found->get<std::string>();
    return true;
}

bool ParseHexData(const std::string& text, std::vector<uint8_t>* bytes) {
    // An odd count would leave a digit without a partner, and the loop reads text[i + 1] without a
    // further check.
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    bytes->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the high half: "5A" gives 5 << 4 | 10 = 0x5A.
        bytes->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// Expects request->op to be set and *error to be empty. On false the request may be partly filled,
// so it is not to be carried out.
bool ParseFields(const json& object, ControlRequest* request, std::string* error) {
    uint64_t value = 0;
    bool present = false;
    switch (request->op) {
        case ControlOp::Status:
        case ControlOp::Stop:
            return true;
        case ControlOp::Read:
            if (!RequireInteger(object, "address", 0, UINT32_MAX, &value, error)) {
                return false;
            }
            request->address = static_cast<uint32_t>(value);
            if (!RequireInteger(object, "length", 1, ControlRequest::kMaxReadLength, &value, error)) {
                return false;
            }
            request->length = static_cast<uint32_t>(value);
            return true;
        case ControlOp::Write: {
            if (!RequireInteger(object, "address", 0, UINT32_MAX, &value, error)) {
                return false;
            }
            request->address = static_cast<uint32_t>(value);
            const auto data = object.find("data");
            if (data == object.end() || !data->is_string() ||
                !ParseHexData(data->get<std::string>(), &request->data)) {
                *error = "The request needs \"data\", at least one byte as pairs of hexadecimal digits.";
                return false;
            }
            return true;
        }
        case ControlOp::Load:
            if (!RequireText(object, "file", &request->file, error)) {
                return false;
            }
            // The address is optional. hasAddress tells an absent one from address 0, which is
            // valid.
            if (ReadInteger(object, "address", 0, UINT32_MAX, &value, &present, error)) {
                request->address = static_cast<uint32_t>(value);
                request->hasAddress = true;
            }
            // ReadInteger returns false both for an absent field and for a bad one; a field that
            // is present without hasAddress set is the bad one, and its error is already written.
            return !present || request->hasAddress;
        case ControlOp::Save:
            return RequireText(object, "file", &request->file, error);
        case ControlOp::Faults: {
            const auto set = object.find("set");
            const char* const expected = "The request needs \"set\", a list of fault texts ([] clears them).";
            if (set == object.end() || !set->is_array()) {
                *error = expected;
                return false;
            }
            // An empty list passes and leaves faults empty, which is the request to clear them.
            for (const json& item : *set) {
                if (!item.is_string()) {
                    *error = expected;
                    return false;
                }
                request->faults.push_back(item.get<std::string>());
            }
            return true;
        }
        case ControlOp::Wait: {
            const auto what = object.find("for");
            // A missing field and one that is not a text both become the empty name, which ends in
            // the refusal below.
            const std::string name =
                what != object.end() && what->is_string() ? what->get<std::string>() : "";
            if (name == "connected") {
                request->waitFor = ControlWaitFor::Connected;
            } else if (name == "disconnected") {
                request->waitFor = ControlWaitFor::Disconnected;
            } else if (name == "requests") {
                request->waitFor = ControlWaitFor::Requests;
                // The upper limit is the largest value of a signed 64-bit integer.
                if (!RequireInteger(object, "count", 0, UINT64_MAX >> 1, &request->count, error)) {
                    return false;
                }
            } else {
                *error = "The request needs \"for\": \"connected\", \"disconnected\" or \"requests\".";
                return false;
            }
            // Without the field, timeoutMs keeps the default from ControlRequest.
            if (ReadInteger(object, "timeout_ms", 0, ControlRequest::kMaxWaitMs, &value, &present, error)) {
                request->timeoutMs = static_cast<uint32_t>(value);
            }
            // The empty error stands for a valid timeout here, which works because
            // ParseControlRequest clears *error before it parses.
            return !present || error->empty();
        }
    }
    return false;
}

}  // namespace

bool ParseControlRequest(const std::string& line, ControlRequest* request, std::string* error) {
    *request = ControlRequest{};
    error->clear();
    // The last argument turns exceptions off: bad input gives a discarded value, tested next.
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded()) {
        *error = "The request is not valid JSON.";
        return false;
    }
    if (!object.is_object()) {
        *error = "The request is not a JSON object.";
        return false;
    }
    // Taken before the operation is checked, so that a refusal for a bad operation or field can
    // still carry the id. It may be any JSON value and is returned as it came.
    if (const auto id = object.find("id"); id != object.end()) {
        request->id = *id;
    }
    const auto op = object.find("op");
    if (op == object.end() || !op->is_string()) {
        *error = "The request needs \"op\", the name of an operation.";
        return false;
    }
    const std::string name = op->get<std::string>();
    for (const OpName& row : kOps) {
        if (name == row.name) {
            request->op = row.op;
            return ParseFields(object, request, error);
        }
    }
    *error = "The operation \"" + name +
             "\" is not known (status, read, write, load, save, faults, wait and stop are).";
    return false;
}

// Fields that are not an object, such as null, count as none. "ok" and the id are set last and so
// replace fields of the same name.
std::string ControlAnswer(const json& id, json fields) {
    json answer = fields.is_object() ? std::move(fields) : json::object();
    answer["ok"] = true;
    if (!id.is_null()) {
        answer["id"] = id;
    }
    // Texts from outside (file names, fault texts) may hold bytes that are not UTF-8.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Built like ControlAnswer, with the sentence under "error"; the extra fields can carry details
// next to it.
std::string ControlRefusal(const json& id, const std::string& sentence, json fields) {
    json answer = fields.is_object() ? std::move(fields) : json::object();
    answer["ok"] = false;
    answer["error"] = sentence;
    if (!id.is_null()) {
        answer["id"] = id;
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        // High half first, the order ParseHexData reads: 0x5A becomes "5a".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace tarvik
