/*
 * Carries a DatabaseData to JSON text and back. FormatDatabase builds a JSON tree and prints it;
 * ParseDatabase parses the text, checks the version and the three lists, then goes through the
 * entries in order and stops at the first fault. CReader does the field checks and writes the
 * message into the caller's string. Byte fields go through EncodeBase64 and DecodeBase64, since
 * JSON strings must be valid UTF-8. Entries go into *data as they are read, so after a failure it
 * may hold those before the fault and must not be used.
 */
#include "tools/connecttool/ConnectionsFile.h"

#include <nlohmann/json.hpp>
#include <set>

namespace connecttool {

namespace {

using json = nlohmann::json;

constexpr int kFormatVersion = 1;
// The index of a character is its six-bit value. The array also holds the terminating zero, so it
// is 65 long and a search has to name the 64 itself.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reading a file: each step names where it is, so that an error says where the file is wrong.
class CReader {
public:
    // The pointer is borrowed and Fail writes through it unchecked, so it must be valid for the
    // reader's whole life.
    explicit CReader(std::string* error) : m_error(error) {}

    // The result is false so that a caller can record the reason and leave in a single return
    // statement.
    bool Fail(const std::string& where, const std::string& what) {
        *m_error = where + ": " + what;
        return false;
    }

    // An optional key that is absent gives an empty text, but one that is present has to pass the
    // same checks as a required one. An empty string passes; callers that need more test for it
    // themselves.
    bool Text(const json& object, const char* key, const std::string& where, std::string* out,
              bool required = true) {
        if (!object.contains(key)) {
            if (required) {
                return Fail(where, std::string("\"") + key + "\" is missing");
            }
            out->clear();
            return true;
        }
        // The const operator[] of nlohmann::json requires the key to exist, so the contains test
        // above has to stay first.
        if (!object[key].is_string()) {
            return Fail(where, std::string("\"") + key + "\" is not a string");
        }
        *out = object[key].get<std::string>();
        // The length is in bytes, not characters: 259 pass, 260 fail, and a UTF-8 letter of two
        // bytes counts twice.
        if (out->size() > kLongestText) {
            return Fail(where, std::string("\"") + key + "\" is longer than 259 bytes");
        }
        // JSON can spell a zero byte as an escape, and a reader of C strings would see the text
        // end there.
        if (out->find('\0') != std::string::npos) {
            return Fail(where, std::string("\"") + key + "\" holds a zero byte");
        }
        return true;
    }

    // An absent key means no bytes. Unlike Text, this sets no limit on the length.
    bool Bytes(const json& object, const char* key, const std::string& where, std::string* out) {
        if (!object.contains(key)) {
            out->clear();
            return true;
        }
        if (!object[key].is_string() || !DecodeBase64(object[key].get<std::string>(), out)) {
            return Fail(where, std::string("\"") + key + "\" is not base64 text");
        }
        return true;
    }

    // On success *out points into the parsed tree or at the shared empty list; it owns nothing, so
    // the tree has to outlive it.
    bool Array(const json& object, const char* key, const std::string& where, const json** out) {
        static const json empty = json::array();
        if (!object.contains(key)) {
            *out = &empty;
            return true;
        }
        if (!object[key].is_array()) {
            return Fail(where, std::string("\"") + key + "\" is not a list");
        }
        *out = &object[key];
        return true;
    }

private:
    std::string* m_error;
};

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
    std::string text;
    uint32_t bits = 0;
    int count = 0;
    for (const unsigned char byte : bytes) {
        // At most 4 bits are pending when a byte arrives, so 12 matter at most; older bits shift
        // out of the top harmlessly.
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0) {
        text += kAlphabet[(bits << (6 - count)) & 0x3F];
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return text;
}

// Empty text is valid and gives no bytes. After a failure *bytes may hold what was decoded up to
// the bad character.
bool DecodeBase64(const std::string& text, std::string* bytes) {
    bytes->clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    const size_t padding =
        text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : (!text.empty() && text.back() == '=');
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        // With 64 as the limit the terminating zero of the alphabet is not searched, so a zero
        // byte in the text is refused instead of matching index 64.
        const char* found = std::char_traits<char>::find(kAlphabet, 64, text[i]);
        if (found == nullptr) {
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(found - kAlphabet);
        count += 6;
        // Before a character at most 6 bits are pending, so at most 12 after it, and one byte per
        // turn is enough. For "YWI=" three characters give 18 bits: two bytes and two zero bits
        // left over.
        if (count >= 8) {
            count -= 8;
            *bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // What is left over must be the zero bits that fill the last character.
    return (bits & ((1u << count) - 1)) == 0;
}

std::string FormatDatabase(const DatabaseData& data) {
    json connections = json::array();
    for (const ConnectionData& c : data.connections) {
        json devices = json::array();
        for (const DeviceData& d : c.devices) {
            // A braced list whose elements are all pairs starting with a string becomes a JSON
            // object, not an array.
            devices.push_back(
                {{"id", d.id}, {"selected", d.selected}, {"settings", EncodeBase64(d.settings)}});
        }
        // The start-up number is reduced to true or false, so a 2 would come back from
        // ParseDatabase as 1.
        connections.push_back({{"name", c.name},
                               {"transactionLibrary", c.transactionLibrary},
                               {"portLibrary", c.portLibrary},
                               {"serverAddress", c.serverAddress},
                               {"description", c.description},
                               {"startup", c.startup != 0},
                               {"devices", devices}});
    }
    json settings = json::array();
    for (const SettingsData& s : data.settings) {
        settings.push_back({{"name", s.name}, {"data", EncodeBase64(s.data)}});
    }
    const json file = {{"version", kFormatVersion},
                       {"connections", connections},
                       {"addresses", data.addresses},
                       {"settings", settings}};
    // The library keeps object keys sorted, so equal data gives equal text. Its dump throws on
    // strings that are not valid UTF-8.
    return file.dump(2) + "\n";
}

bool ParseDatabase(const std::string& text, DatabaseData* data, std::string* error) {
    *data = DatabaseData{};
    CReader reader(error);
    // The last argument turns exceptions off: bad syntax gives a discarded value, which the next
    // test catches.
    const json file = json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return reader.Fail("the file", "not a JSON object");
    }
    if (!file.contains("version") || file["version"] != kFormatVersion) {
        return reader.Fail("the file", "\"version\" is not 1");
    }
    const json* connections = nullptr;
    const json* addresses = nullptr;
    const json* settings = nullptr;
    // A missing list reads as empty, so a file with nothing but its version is valid.
    if (!reader.Array(file, "connections", "the file", &connections) ||
        !reader.Array(file, "addresses", "the file", &addresses) ||
        !reader.Array(file, "settings", "the file", &settings)) {
        return false;
    }
    std::set<std::string> names;
    for (size_t i = 0; i < connections->size(); ++i) {
        const json& object = (*connections)[i];
        std::string where = "connection " + std::to_string(i + 1);
        if (!object.is_object()) {
            return reader.Fail(where, "not an object");
        }
        ConnectionData c;
        // The name is read before the other fields so that later messages can carry it, as in
        // "connection 2 (New)"; a fault in the name itself is reported with the number alone.
        if (!reader.Text(object, "name", where, &c.name)) {
            return false;
        }
        where += " (" + c.name + ")";
        if (c.name.empty()) {
            return reader.Fail(where, "the name is empty");
        }
        if (!names.insert(c.name).second) {
            return reader.Fail(where, "the name is there twice");
        }
        if (!reader.Text(object, "transactionLibrary", where, &c.transactionLibrary) ||
            !reader.Text(object, "portLibrary", where, &c.portLibrary) ||
            !reader.Text(object, "serverAddress", where, &c.serverAddress, false) ||
            !reader.Text(object, "description", where, &c.description, false)) {
            return false;
        }
        if (object.contains("startup")) {
            if (!object["startup"].is_boolean()) {
                return reader.Fail(where, "\"startup\" is not true or false");
            }
            c.startup = object["startup"].get<bool>() ? 1 : 0;
        }
        const json* devices = nullptr;
        if (!reader.Array(object, "devices", where, &devices)) {
            return false;
        }
        // The set is made anew for each connection: an ID may recur in another connection, but not
        // within one.
        std::set<std::string> ids;
        for (size_t k = 0; k < devices->size(); ++k) {
            const json& device = (*devices)[k];
            const std::string at = where + ", device " + std::to_string(k + 1);
            if (!device.is_object()) {
                return reader.Fail(at, "not an object");
            }
            DeviceData d;
            if (!reader.Text(device, "id", at, &d.id) || !reader.Bytes(device, "settings", at, &d.settings)) {
                return false;
            }
            // An empty ID stops at the first test and is not inserted, which lets the message tell
            // the two cases apart.
            if (d.id.empty() || !ids.insert(d.id).second) {
                return reader.Fail(at, d.id.empty() ? "the ID is empty" : "the ID is there twice");
            }
            if (device.contains("selected")) {
                if (!device["selected"].is_boolean()) {
                    return reader.Fail(at, "\"selected\" is not true or false");
                }
                d.selected = device["selected"].get<bool>();
            }
            c.devices.push_back(std::move(d));
        }
        data->connections.push_back(std::move(c));
    }
    for (size_t i = 0; i < addresses->size(); ++i) {
        const json& address = (*addresses)[i];
        const std::string where = "address " + std::to_string(i + 1);
        // The type test has to come first, because get<std::string> throws on any other type.
        if (!address.is_string() || address.get<std::string>().empty() ||
            address.get<std::string>().size() > kLongestText) {
            return reader.Fail(where, "not an address");
        }
        data->addresses.push_back(address.get<std::string>());
    }
    for (size_t i = 0; i < settings->size(); ++i) {
        const json& object = (*settings)[i];
        const std::string where = "settings block " + std::to_string(i + 1);
        if (!object.is_object()) {
            return reader.Fail(where, "not an object");
        }
        SettingsData s;
        if (!reader.Text(object, "name", where, &s.name) || !reader.Bytes(object, "data", where, &s.data)) {
            return false;
        }
        if (s.name.empty()) {
            return reader.Fail(where, "the name is empty");
        }
        data->settings.push_back(std::move(s));
    }
    return true;
}

}  // namespace connecttool
