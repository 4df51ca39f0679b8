#pragma once
// The file of `connecttool export` and `import`: the database's connections (libraries, server
// address, description, start-up flag, device pool with selection and settings), its list of known
// server addresses and its named settings blocks, as JSON. Settings are opaque bytes, written in
// base64.
#include <cstdint>
#include <string>
#include <vector>

namespace connecttool {

struct DeviceData {
    std::string id;
    bool selected = false;
    std::string settings;  // bytes
};

struct ConnectionData {
    std::string name;
    std::string transactionLibrary;
    std::string portLibrary;
    std::string serverAddress;
    std::string description;
    int32_t startup = 0;
    std::vector<DeviceData> devices;
};

struct SettingsData {
    std::string name;
    std::string data;  // bytes
};

struct DatabaseData {
    std::vector<ConnectionData> connections;
    std::vector<std::string> addresses;
    std::vector<SettingsData> settings;
};

// The longest text the database hands back whole through the suite's 260-byte buffers.
constexpr size_t kLongestText = 259;

std::string FormatDatabase(const DatabaseData& data);
// The data of a file, checked as a whole; false with the reason in *error when any of it is wrong.
bool ParseDatabase(const std::string& text, DatabaseData* data, std::string* error);

std::string EncodeBase64(const std::string& bytes);
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace connecttool
