#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik {

enum class ControlOp { Status, Read, Write, Load, Save, Faults, Wait, Stop };

// What a wait request waits for.
enum class ControlWaitFor { Connected, Disconnected, Requests };

// One request line of a control client, its fields checked: JSON integers in their ranges,
// hexadecimal data in whole bytes, file names not empty.
struct ControlRequest {
    static constexpr uint32_t kMaxReadLength = 65536;
    static constexpr uint32_t kMaxWaitMs = 600000;
    static constexpr uint32_t kDefaultWaitMs = 10000;

    ControlOp op = ControlOp::Status;
    nlohmann::json id;  // echoed in the answer; null when the request has none
    uint32_t address = 0;
    bool hasAddress = false;  // load: a binary image at address
    uint32_t length = 0;
    std::vector<uint8_t> data;
    std::string file;
    std::vector<std::string> faults;
    ControlWaitFor waitFor = ControlWaitFor::Connected;
    uint64_t count = 0;
    uint32_t timeoutMs = kDefaultWaitMs;
};

// Reads one request line. False with the sentence the client gets; request->id is set as soon as
// the line is an object with an "id", so that a refused request still carries it back.
bool ParseControlRequest(const std::string& line, ControlRequest* request, std::string* error);

// The answer lines: one JSON object and a line end. `fields` is an object (or null for none).
std::string ControlAnswer(const nlohmann::json& id, nlohmann::json fields);
std::string ControlRefusal(const nlohmann::json& id, const std::string& sentence,
                           nlohmann::json fields = nullptr);

// Lowercase hexadecimal, two digits a byte.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace tarvik
