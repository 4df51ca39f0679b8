#pragma once
#include <string>
#include <vector>

#include "connect/src/Dialogs.h"

namespace connect {

// What the Connection Mismatch dialog starts from, worked out without a window: the system
// connections and the distinct source connections as filtered at the shown mask, with their keys
// ("Dummy." + the filtered text), and which sources match no system connection.
struct ResolutionLists {
    std::vector<std::string> systemTexts;  // one per distinct system connection, in order
    std::vector<std::string> systemKeys;
    std::vector<std::string> sourceTexts;  // one per distinct source key, in order
    std::vector<std::string> sourceKeys;
    std::vector<bool> needsResolving;  // per source: no system text begins with it

    bool AnyUnresolved() const;
};

inline constexpr const char* kResolutionKeyPrefix = "Dummy.";

// Leaves the filter at the shown mask.
ResolutionLists BuildResolutionLists(const dialogs::ResolveArguments& arguments);

// The input records copied to the outputs, when the caller gave all four; true when they were.
bool CopyResolvedRecords(const dialogs::ResolveArguments& arguments);

}  // namespace connect
