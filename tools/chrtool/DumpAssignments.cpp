// The assignment sections of a dump, each reference as the label it resolves to.
#include "kelmora.h"
#include "tools/chrtool/DumpFields.h"

namespace chrtool::dump {

namespace {

// Assignment labels, without the trailing ones that name nothing.
json Assignments(int32_t count, const std::function<int32_t(int32_t, char*, int32_t)>& copy) {
    // Slot k of the array is assignment k, as the labels are read in index order. A count of zero
    // or less runs no query and gives an empty array.
    json labels = json::array();
    for (int32_t k = 0; k < count; ++k) {
        labels.push_back(TextValue([&](char* b, int32_t size) { return copy(k, b, size); }));
    }
    // A label that is not printable text is {"label": {"hex": ...}}: a bare {"hex"} is a raw reference.
    for (json& label : labels) {
        // TextValue gives a string or a {"hex"} object, so an object here is the unprintable case.
        // A label of bytes 01 41 arrives as {"hex": "0141"} and leaves as {"label": {"hex":
        // "0141"}}.
        if (label.is_object()) {
            label = json{{"label", label}};
        }
    }
    // Blanks are cut from the end only, because the position is the assignment number: ["A", "",
    // "B", "", ""] becomes ["A", "", "B"]. The empty() test comes first since back() must not be
    // called on an empty array, which is how a list of nothing but blanks ends.
    while (!labels.empty() && labels.back() == "") {
        labels.erase(labels.end() - 1);
    }
    return labels;
}

}  // namespace

// Adds to *out a key for each section that has something in it and leaves absent sections out
// altogether, so a missing key means "not there" and not "failed". The lambdas hold the handle, an
// index or a name pointer, and run before the Assignments call they are passed to returns.
void DumpAssignments(void* h, json* out) {
    if (const int32_t n = Chr_GetAnalogConversionModuleNumberofAssignments(h); n > 0) {
        (*out)["analogConversionModule"] = Assignments(n, [h](int32_t k, char* b, int32_t s) {
            return Chr_GetAnalogConversionModuleAssignmentLabel(h, k, b, s);
        });
    }
    const int32_t lists = Chr_GetNumberofCIBAssignmentLists(h);
    const int32_t gpib = Chr_GetCIBAssignmentsGPIBTalkListenAddress(h);
    // With no lists, an address of 15 counts as nothing to report and the section is left out. An
    // address of 4 with no lists still gives {"gpibTalkListenAddress": 4, "lists": []}.
    if (lists > 0 || gpib != 15) {
        json cib{{"gpibTalkListenAddress", gpib}, {"lists", json::array()}};
        for (int32_t i = 0; i < lists; ++i) {
            const json nameValue =
                TextValue([&](char* b, int32_t s) { return Chr_GetCIBAssignmentListName(h, i, b, s); });
            // The queries below select a list by its name and not by i, so a name shown as {"hex":
            // ...} has to be turned back into its bytes first. The string must outlive key, which
            // points into it.
            const std::string name = AsArgument(nameValue);
            const char* key = name.c_str();
            cib["lists"].push_back(
                json{{"name", nameValue},
                     {"assignments", Assignments(Chr_GetCIBAssignmentListNumberofAssignments(h, key),
                                                 [h, key](int32_t k, char* b, int32_t s) {
                                                     return Chr_GetCIBAssignmentListAssignmentLabel(h, key, k,
                                                                                                    b, s);
                                                 })}});
        }
        (*out)["cibAssignments"] = cib;
    }
    // Same scheme as the CIB lists: the index gives the name, and the name selects the
    // assignments.
    if (const int32_t screens = Chr_GetNumberofStatusAssignmentScreens(h); screens > 0) {
        json list = json::array();
        for (int32_t s = 0; s < screens; ++s) {
            const json nameValue = TextValue(
                [&](char* b, int32_t size) { return Chr_GetStatusAssignmentScreenName(h, s, b, size); });
            const std::string name = AsArgument(nameValue);
            const char* key = name.c_str();
            list.push_back(
                json{{"name", nameValue},
                     {"assignments", Assignments(Chr_GetStatusAssignmentScreenNumberofAssignments(h, key),
                                                 [h, key](int32_t k, char* b, int32_t size) {
                                                     return Chr_GetStatusAssignmentScreenAssignmentLabel(
                                                         h, key, k, b, size);
                                                 })}});
        }
        // Screens after the last one in use are left out; the builder makes them blank again.
        while (!list.empty() && list.back()["name"] == "" && list.back()["assignments"].empty()) {
            // Blank screens between used ones stay, so that later screens keep their numbers.
            // Assignments has already cut trailing blank labels, hence a screen with nothing but
            // blank labels has an empty array here. If no screen is in use, the key is still
            // written, with an empty list.
            list.erase(list.end() - 1);
        }
        (*out)["statusAssignmentScreens"] = list;
    }
    // Areas have no name and are selected by index. An area without labels stays in the list as
    // [], even at the end, so the list has one entry for each area counted.
    if (const int32_t areas = Chr_GetNumberofParameterAssignmentAreas(h); areas > 0) {
        json list = json::array();
        for (int32_t a = 0; a < areas; ++a) {
            list.push_back(Assignments(Chr_GetParameterAssignmentAreaNumberofAssignments(h, a),
                                       [h, a](int32_t k, char* b, int32_t s) {
                                           return Chr_GetParameterAssignmentAreaAssignmentLabel(h, a, k, b,
                                                                                                s);
                                       }));
        }
        (*out)["parameterAssignmentAreas"] = list;
    }
    if (const int32_t n = Chr_GetAnalogBarGraphNumberofAssignments(h); n > 0) {
        (*out)["analogBarGraph"] = Assignments(n, [h](int32_t k, char* b, int32_t s) {
            return Chr_GetAnalogBarGraphAssignmentLabel(h, k, b, s);
        });
    }
}

}  // namespace chrtool::dump
