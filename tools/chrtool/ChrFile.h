#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chrtool {

// Writes an image as the only data block (at address 0) of an S-record file, through Morlin; a file
// that cannot be written is left as it was. False and *error ("PATH: cannot be written") on failure.
bool WriteImageFile(const std::vector<uint8_t>& image, const std::string& path, std::string* error);

}  // namespace chrtool
