/*
 * Works out which source connections match a system connection, by comparing filtered names, and
 * copies the records through when no mapping is needed. The system texts are gathered first
 * because each source is tested against the finished list.
 */
#include "connect/src/Resolution.h"

#include <algorithm>
#include <cstring>

#include "connect/src/Text.h"
#include "quenlow.h"

namespace connect {

namespace {

constexpr int kShownMask = 1;

// A null name is filtered as an empty one.
std::string Filter(const char* name) {
    char buffer[QUENLOW_NAME_SIZE] = "";
    FilterName(name != nullptr ? name : "", buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool BeginsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool AnyBegins(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return BeginsNoCase(t, prefix); });
}

}  // namespace

bool ResolutionLists::AnyUnresolved() const {
    return std::find(needsResolving.begin(), needsResolving.end(), true) != needsResolving.end();
}

ResolutionLists BuildResolutionLists(const dialogs::ResolveArguments& arguments) {
    ResolutionLists lists;
    // Set before the first Filter call, so that system and source names are filtered alike.
    SetFilterMode(kShownMask);
    for (uint32_t i = 0; i < arguments.systemCount; ++i) {
        // Order matters here: after "Main2", a text "Main" is dropped, but after "Main", "Main2"
        // is added.
        const std::string t = Filter(arguments.systemNames[i]);
        // A connection that an entry already begins with is that entry's.
        if (!AnyBegins(lists.systemTexts, t)) {
            lists.systemTexts.push_back(t);
            lists.systemKeys.push_back(kResolutionKeyPrefix + t);
        }
    }
    for (uint32_t i = 0; i < arguments.sourceCount; ++i) {
        const std::string t = Filter(arguments.sourceNames[i]);
        const std::string key = kResolutionKeyPrefix + t;
        // Sources are compared by whole key, ignoring case, so "Main" and "Main2" both stay.
        const bool seen = std::any_of(lists.sourceKeys.begin(), lists.sourceKeys.end(),
                                      [&](const std::string& k) { return EqualNoCase(k, key); });
        if (seen) {
            continue;
        }
        // The three lists grow together, so one index serves them all.
        lists.sourceTexts.push_back(t);
        lists.sourceKeys.push_back(key);
        // A source "Main" is matched by a system text "Main2", but a source "Main2" is not matched
        // by "Main".
        lists.needsResolving.push_back(!AnyBegins(lists.systemTexts, t));
    }
    return lists;
}

bool CopyResolvedRecords(const dialogs::ResolveArguments& a) {
    if (a.outCount == nullptr || a.outRecords == nullptr || a.inCount == nullptr || a.inRecords == nullptr) {
        return false;
    }
    *a.outCount = *a.inCount;
    // Input and output may be the same array, which needs no copy, or overlap, which memmove
    // allows. The output needs room for the input count.
    if (a.outRecords != a.inRecords) {
        std::memmove(a.outRecords, a.inRecords, sizeof(ConnectionRecord) * *a.inCount);
    }
    return true;
}

}  // namespace connect
