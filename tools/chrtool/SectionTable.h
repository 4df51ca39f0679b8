#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/chrtool/BuildContext.h"
#include "tools/chrtool/DescriptionField.h"

namespace chrtool {

// A kind of section: its key in a description, its identifier in the directory and its builder.
struct SSectionKind {
    const char* key;
    uint16_t id;
    std::vector<uint8_t> (*build)(const CDescriptionField& field, const CBuildContext& context);
};

// Every section, in the order of their identifiers.
std::span<const SSectionKind> SectionKinds();
const SSectionKind* FindSectionKind(const std::string& key);

}  // namespace chrtool
