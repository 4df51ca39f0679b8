#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace connect::dialogs {

// How the device-ID dialog checks an ID of a type.
enum class DeviceIdRule {
    kNone,     // the type takes no IDs of the user's
    kUart,     // two hexadecimal digits, 0xE0 to 0xFF
    kCcp,      // ten characters in three decimal fields
    kKw2000,   // two hexadecimal digits
    kClass2,   // two hexadecimal digits, at most 0xFE
    kAnyText,  // whatever the user typed
};

struct DefaultDevice {
    const char* id;
    bool selected;
};

// One row of the communication type table: a connection's type is the row of its transaction library.
struct CommunicationType {
    const char* name;  // the type list's text
    const char* transactionLibrary;
    const char* portLibrary;
    const char* deviceIdTitle;  // "Add New " + this is the device-ID dialog's title
    std::vector<DefaultDevice> defaultDevices;
    DeviceIdRule rule;
};

inline constexpr int kTypeCount = 7;

const std::array<CommunicationType, kTypeCount>& CommunicationTypes();
// The row; type 0 for an index outside the table.
const CommunicationType& TypeRow(int type);
// The row whose transaction library is this name, letter case counting; 0 when none is.
int TypeOfTransactionLibrary(std::string_view library);
// The device-ID dialog's title for a type.
std::string DeviceIdDialogTitle(int type);
// Whether the device-ID dialog's OK takes this ID for a type.
bool DeviceIdAccepted(int type, std::string_view id);

}  // namespace connect::dialogs
