#pragma once
#include <string>
#include <vector>

namespace tarvik {

// The program's commands beside the emulator, each given the arguments after its name; they return
// the program's exit code.
//   tarvik proxy --protocol aldl|kw2000|class2 --line LINE --to LINE2 [--capture FILE] [--config FILE]
//   tarvik decode [--json] FILE
int RunProxyCommand(const std::vector<std::string>& arguments);
int RunDecodeCommand(const std::vector<std::string>& arguments);

inline constexpr char kProxyCommand[] = "proxy";
inline constexpr char kDecodeCommand[] = "decode";

}  // namespace tarvik
