#pragma once
#include <cstdint>
#include <string>

namespace platform {

// A small mark kept by a terminal line itself, for a program on its far side that is run again on the
// same line: it lasts while the line exists (a virtual line: while its owner holds it open) and is
// gone with it, and no file is left behind. It lives in the terminal's window-size record, in the
// pixel fields that nothing on a serial line reads.
//
// The mark of the terminal at path; 0 when it has none or the path is no terminal.
uint32_t ReadLineMark(const std::string& path);
// Sets the mark (0 clears it); false, with *error, when the path cannot be opened or is no terminal.
bool WriteLineMark(const std::string& path, uint32_t mark, std::string* error);

}  // namespace platform
