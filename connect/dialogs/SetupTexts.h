#pragma once
// Texts of the Connection Setup dialog that more than one place shows.

namespace connect::dialogs {

inline constexpr const char* kUnableToOpenDatabase = "Unable to open Database";
inline constexpr const char* kNameAlreadyUsed = "There is a connection already with that name";
inline constexpr const char* kNewConnectionName = " New Connection";
inline constexpr const char* kPcAddress = "127.0.0.1";

}  // namespace connect::dialogs
