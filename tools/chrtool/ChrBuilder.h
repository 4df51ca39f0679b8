#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes characterization files from a readable JSON description (the format is described in
// tools/chrtool/DESCRIPTION.md). Used by `chrtool build` and by the tests that need fixtures.
namespace chrtool {

// Builds a characterization image from a JSON description; false and *error naming the field on error.
bool BuildImage(const std::string& jsonText, std::vector<uint8_t>* image, std::string* error);

// Builds the image and writes it as the first data block of an S-record file (through Morlin).
bool BuildFile(const std::string& jsonText, const std::string& path, std::string* error);

}  // namespace chrtool
