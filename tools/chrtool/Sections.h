/*
 * These functions turn parts of a parsed description into finished section bytes. The table in
 * SectionTable.cpp stores their addresses in SSectionKind::build, so a builder's signature can
 * only change together with that pointer type. The context carries what a builder needs from
 * outside its own part, such as the triggers that segment names resolve to; builders without such
 * references leave it unused.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "tools/chrtool/BuildContext.h"
#include "tools/chrtool/DescriptionField.h"

// One builder per section of the characterization image. Each takes its part of the description and
// returns the section's bytes (offsets relative to the section start); a fault throws
// CDescriptionError naming the field.
namespace chrtool {

std::vector<uint8_t> BuildChipSelectSection(const CDescriptionField& field, const CBuildContext& context);
std::vector<uint8_t> BuildMemoryMapSection(const CDescriptionField& field, const CBuildContext& context);
// A count byte, then 14 bytes per indicator; an empty array gives the single byte 0.
std::vector<uint8_t> BuildStatusIndicatorSection(const CDescriptionField& field,
                                                 const CBuildContext& context);
std::vector<uint8_t> BuildParameterSection(const CDescriptionField& field, const CBuildContext& context);
std::vector<uint8_t> BuildLinearizationSection(const CDescriptionField& field, const CBuildContext& context);
// The blocks vary in length with their code, so a block is found only by walking from the first
// one.
std::vector<uint8_t> BuildCommunicationSubroutineSection(const CDescriptionField& field,
                                                         const CBuildContext& context);
// Eight bytes, whichever of its fields the description gives.
std::vector<uint8_t> BuildSemaphoreSection(const CDescriptionField& field, const CBuildContext& context);
std::vector<uint8_t> BuildAnalogConversionModuleSection(const CDescriptionField& field,
                                                        const CBuildContext& context);
std::vector<uint8_t> BuildCibAssignmentSection(const CDescriptionField& field, const CBuildContext& context);
std::vector<uint8_t> BuildStatusAssignmentScreenSection(const CDescriptionField& field,
                                                        const CBuildContext& context);
std::vector<uint8_t> BuildParameterAssignmentAreaSection(const CDescriptionField& field,
                                                         const CBuildContext& context);
std::vector<uint8_t> BuildAnalogBarGraphSection(const CDescriptionField& field, const CBuildContext& context);
std::vector<uint8_t> BuildGeneralSection(const CDescriptionField& field, const CBuildContext& context);

}  // namespace chrtool
