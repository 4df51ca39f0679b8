#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace chrtool {

// Everything the characterization queries tell about an open file (a Talvex handle), as a description
// that `chrtool build` accepts: building it and dumping the result gives the same dump again.
// Sections the queries report as absent are left out.
nlohmann::ordered_json DumpCharacterization(void* handle);

// The same dump as indented text for people.
std::string RenderDumpText(const nlohmann::ordered_json& dump);

}  // namespace chrtool
