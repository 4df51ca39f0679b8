/*
 * Holds the fixed table of communication types and answers questions about it by row number.
 * TypeRow is the bounds-checked way into the table for the other functions. DeviceIdAccepted picks
 * its check from the row's rule rather than from the type number, and the small parsers before it
 * turn the ID's characters into values. Row order matters, since the setup dialog uses a row's
 * position as its type and tests 0, 5 and 6 by number.
 */
#include "connect/dialogs/CommunicationTypes.h"

#include <cstdlib>

namespace connect::dialogs {

const std::array<CommunicationType, kTypeCount>& CommunicationTypes() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const std::array<CommunicationType, kTypeCount> types = {{
        {"VYX",
         "VYX.DLL",
         "ZUREZEZEZA.DLL",
         "Device ID",
         {{"Port A", true}, {"Port B", true}, {"Port C", true}, {"Port D", true}},
         DeviceIdRule::kNone},
        {"UART",
         "UAX.DLL",
         "UAXPORT.DLL",
         "UART Device ID",
         {{"F4", true}, {"F5", false}, {"F6", false}, {"F7", false}},
         DeviceIdRule::kUart},
        {"CCP", "CCX.DLL", "CCXPORT.DLL", "CCP Device ID", {}, DeviceIdRule::kCcp},
        {"KW2000",
         "KWX.DLL",
         "KWXPORT.DLL",
         "KW2000 Device ID",
         {{"10", true}, {"18", false}, {"28", false}, {"38", false}},
         DeviceIdRule::kKw2000},
        {"Class 2",
         "CLX.DLL",
         "CLXPORT.DLL",
         "CLASS2 Device ID",
         {{"10", true}, {"18", false}},
         DeviceIdRule::kClass2},
        {"HSSI",
         "HSX.DLL",
         "HSXPORT.DLL",
         "LUMEN Device ID",
         {{"VASKO CPU32X", true},
          {"VASKO CPU32", false},
          {"VASKO CPU12", false},
          {"Generic Das", false},
          {"Generic Dac", false}},
         DeviceIdRule::kAnyText},
        // The analog type talks through the Class 2 port library.
        {"QTRanalog",
         "QtrAnlog.dll",
         "ClxPort.DLL",
         "QTRAnalog Device ID",
         {{"QTRInputs", true}},
         DeviceIdRule::kNone},
    }};
    return types;
}

const CommunicationType& TypeRow(int type) {
    // Both bounds are tested before the cast, as -1 would turn into a huge index. Types -1 and 7
    // both give row 0.
    return CommunicationTypes()[type >= 0 && type < kTypeCount ? static_cast<size_t>(type) : 0];
}

int TypeOfTransactionLibrary(std::string_view library) {
    for (int type = 0; type < kTypeCount; ++type) {
        if (library == TypeRow(type).transactionLibrary) {
            return type;
        }
    }
    // Row 0 is also a real type, so the result alone does not tell an unknown library from
    // "VYX.DLL".
    return 0;
}

std::string DeviceIdDialogTitle(int type) {
    return std::string("Add New ") +
           (type >= 1 && type < kTypeCount ? TypeRow(type).deviceIdTitle : "Device ID");
}

namespace {

bool IsHexDigits(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    // The loop finds nothing wrong with an empty text, so that case is refused here.
    return !text.empty();
}

// The value of two hexadecimal digits, -1 when the text is not that.
long TwoHexDigits(std::string_view id) {
    // These tests keep out signs, blanks and "0x", which strtol would accept, and hold the value
    // to 0 to 255.
    if (id.size() != 2 || !IsHexDigits(id)) {
        return -1;
    }
    // strtol needs a terminating null, which a string_view does not promise, hence the copy.
    return std::strtol(std::string(id).c_str(), nullptr, 16);
}

// The decimal value of a field's leading digits (0 when it starts with none).
long LeadingDecimal(std::string_view field) {
    long value = 0;
    for (const char c : field) {
        // Stops at the first other character: "12A" gives 12.
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool DeviceIdAccepted(int type, std::string_view id) {
    switch (TypeRow(type).rule) {
        case DeviceIdRule::kUart: {
            const long value = TwoHexDigits(id);
            // The -1 of a malformed ID lies below the range and is refused by the same comparison.
            return value >= 0xE0 && value <= 0xFF;
        }
        case DeviceIdRule::kCcp:
            // The length is tested first because substr throws when it starts past the end.
            // "1230456789" splits into 123, 456 and 789.
            return id.size() == 10 && LeadingDecimal(id.substr(0, 3)) < 2048 &&
                   LeadingDecimal(id.substr(3, 4)) <= 65535 && LeadingDecimal(id.substr(7, 3)) < 2048;
        case DeviceIdRule::kKw2000: {
            const long value = TwoHexDigits(id);
            return value >= 0 && value < 0x100;
        }
        case DeviceIdRule::kClass2: {
            const long value = TwoHexDigits(id);
            // Of the two-digit values just FF is refused: "FE" is 254 and passes.
            return value >= 0 && value <= 0xFE;
        }
        case DeviceIdRule::kAnyText:
            return true;
        case DeviceIdRule::kNone:
            break;
    }
    return false;
}

}  // namespace connect::dialogs
