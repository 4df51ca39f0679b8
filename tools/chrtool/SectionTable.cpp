/*
 * A constant table ties each description key to a directory identifier and a builder function;
 * FindSectionKind searches it by key, and SectionKinds hands it out whole for walking in order.
 */
#include "tools/chrtool/SectionTable.h"

#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

constexpr SSectionKind kSections[] = {
    {"chipSelects", 0x0000, BuildChipSelectSection},
    {"memoryMap", 0x0100, BuildMemoryMapSection},
    {"statusIndicators", 0x0200, BuildStatusIndicatorSection},
    {"parameters", 0x0300, BuildParameterSection},
    {"linearizationTables", 0x0400, BuildLinearizationSection},
    {"communicationSubroutines", 0x0500, BuildCommunicationSubroutineSection},
    {"semaphores", 0x0600, BuildSemaphoreSection},
    {"analogConversionModule", 0xA000, BuildAnalogConversionModuleSection},
    {"cibAssignments", 0xC000, BuildCibAssignmentSection},
    {"statusAssignmentScreens", 0xD000, BuildStatusAssignmentScreenSection},
    {"parameterAssignmentAreas", 0xD100, BuildParameterAssignmentAreaSection},
    {"analogBarGraph", 0xD200, BuildAnalogBarGraphSection},
    {"general", 0xF000, BuildGeneralSection},
};

}  // namespace

// The span points into static storage, so it stays valid for the whole run.
std::span<const SSectionKind> SectionKinds() {
    return kSections;
}

const SSectionKind* FindSectionKind(const std::string& key) {
    for (const SSectionKind& kind : kSections) {
        if (key == kind.key) {
            return &kind;
        }
    }
    // An unknown key gives null, which the caller has to check for; the match is exact, letter
    // case included.
    return nullptr;
}

}  // namespace chrtool
