// Assignments: references to parameters and status indicators grouped for instruments and screens.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// Answers questions about assignment tables held in sections of the characterization image: how
// many entries a table has, what its groups are called and which label each entry refers to. The
// helpers up to the extern "C" block build small functions that take an image and return text,
// empty when an index or name has no entry. The exports hand these to the query templates, which
// check the handle, hold its lease and run the function once. Nothing is kept between calls, so
// each export locates its section again.
constexpr int32_t kReferenceSize = 2;
constexpr int32_t kAnalogBarGraphAssignments = 10;
constexpr int32_t kParameterAssignmentAreas = 4;
constexpr int32_t kParameterAssignmentAreaAssignments = 10;
constexpr int32_t kParameterAssignmentAreaStride = 20;
constexpr int32_t kStatusAssignmentScreens = 9;
constexpr int32_t kStatusAssignmentScreenAssignments = 10;
constexpr int32_t kAnalogConversionModuleAssignments = 8;
constexpr int32_t kCibListCountByte = 0;
constexpr int32_t kCibTalkListenAddressByte = 1;
constexpr int32_t kCibListAssignmentsByte = 8;
constexpr int32_t kCibListReferences = 9;
constexpr int32_t kDefaultTalkListenAddress = 15;

// A count that is fixed by the layout whenever the section is there.
int32_t FixedCount(void* handle, uint16_t section, int32_t count) {
    // An invalid handle and an absent section both give 0. The references themselves are not read,
    // so the count says nothing about whether each one yields a label.
    return Query<int32_t>(handle, 0, 0, [=](const CChrImage& image) -> std::optional<int64_t> {
        return image.FindSection(section) ? std::optional<int64_t>(count) : std::nullopt;
    });
}

// The label of reference k of a section that is an array of references starting at base.
auto SectionReferenceLabel(uint16_t section, int64_t base, int32_t k, int32_t references) {
    // Captures by value, because the returned function runs after this one has returned.
    return [=](const CChrImage& image) {
        const std::optional<Offset> start = image.FindSection(section);
        // Both ends of k are checked before any offset is formed. Otherwise an index such as -1 or
        // 10 in a ten-entry table would read neighbouring bytes as a reference.
        if (!start || k < 0 || k >= references) {
            return std::string();
        }
        return AssignmentLabel(image, *start + base + kReferenceSize * k);
    };
}

auto AnalogBarGraphLabel(int32_t k) {
    return SectionReferenceLabel(kAnalogBarGraphSection, 0, k, kAnalogBarGraphAssignments);
}

auto AnalogConversionModuleLabel(int32_t k) {
    return SectionReferenceLabel(kAnalogConversionModuleSection, 0, k, kAnalogConversionModuleAssignments);
}

auto ParameterAssignmentAreaLabel(int32_t area, int32_t k) {
    return [=](const CChrImage& image) {
        // The area needs its own check, since SectionReferenceLabel tests only k. Area 4 with k 0
        // would otherwise read at byte 80, just past the four areas of 20 bytes.
        if (area < 0 || area >= kParameterAssignmentAreas) {
            return std::string();
        }
        // Builds the label function and runs it at once on the same image. The stride of 20 is ten
        // references of 2 bytes, so area 2, k 3 is read at 20 * 2 + 2 * 3 = 46 bytes from the
        // section start.
        return SectionReferenceLabel(kParameterAssignmentAreaSection,
                                     int64_t{kParameterAssignmentAreaStride} * area, k,
                                     kParameterAssignmentAreaAssignments)(image);
    };
}

// The names stand one after another from the section start, each kLabelWidth bytes wide, so a
// screen's index alone gives its position.
auto StatusAssignmentScreenName(int32_t screen) {
    return [screen](const CChrImage& image) {
        const std::optional<Offset> section = image.FindSection(kStatusAssignmentScreenSection);
        if (!section || screen < 0 || screen >= kStatusAssignmentScreens) {
            return std::string();
        }
        return image.Text(*section + int64_t{kLabelWidth} * screen, kLabelWidth);
    };
}

// Only the pointer is captured, not the characters, so the caller's string must stay valid until
// the export returns.
auto StatusAssignmentScreenLabel(const char* name, int32_t k) {
    return [=](const CChrImage& image) {
        const std::optional<Offset> references = FindStatusAssignmentScreen(image, name);
        if (!references || k < 0 || k >= kStatusAssignmentScreenAssignments) {
            return std::string();
        }
        return AssignmentLabel(image, *references + kReferenceSize * k);
    };
}

auto CibListName(int32_t list) {
    return [list](const CChrImage& image) {
        // The range of list is left to CibAssignmentList; no offset from it means an empty name.
        const std::optional<Offset> offset = CibAssignmentList(image, list);
        return offset ? image.Text(*offset, kLabelWidth) : std::string();
    };
}

auto CibListLabel(const char* name, int32_t k) {
    return [=](const CChrImage& image) {
        // Finds the list by name, then reads its count byte. A list that is missing or cut off
        // before that byte leaves count empty, and the label is empty too.
        const std::optional<Offset> list = FindCibAssignmentList(image, name);
        const std::optional<uint32_t> count =
            list ? image.Unsigned(*list + kCibListAssignmentsByte, 1) : std::nullopt;
        // The limit comes from the file here, not from a constant: a count byte of 3 admits k 0 to
        // 2. Widening the count keeps the comparison signed.
        if (!count || k < 0 || k >= static_cast<int64_t>(*count)) {
            return std::string();
        }
        // The references follow the count byte at offset 8, so k 3 lies 9 + 2 * 3 = 15 bytes into
        // the list.
        return AssignmentLabel(image, *list + kCibListReferences + kReferenceSize * k);
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

extern "C" {

int32_t Chr_GetAnalogBarGraphNumberofAssignments(void* handle) {
    return FixedCount(handle, kAnalogBarGraphSection, kAnalogBarGraphAssignments);
}
// Returns 0 for an invalid handle, a bad index or an empty label alike. The length and copy calls
// take separate leases, so the handle can be closed between them.
int32_t Chr_GetAnalogBarGraphAssignmentLabelLength(void* handle, int32_t k) {
    return TextLength(handle, AnalogBarGraphLabel(k));
}
int32_t Chr_GetAnalogBarGraphAssignmentLabel(void* handle, int32_t k, char* buffer, int32_t size) {
    // With a null buffer or a size of 0 or less, TextCopy returns 0 before it looks at the handle.
    return TextCopy(handle, buffer, size, AnalogBarGraphLabel(k));
}

int32_t Chr_GetNumberofParameterAssignmentAreas(void* handle) {
    return FixedCount(handle, kParameterAssignmentAreaSection, kParameterAssignmentAreas);
}
int32_t Chr_GetParameterAssignmentAreaNumberofAssignments(void* handle, int32_t area) {
    return Query<int32_t>(handle, 0, 0, [area](const CChrImage& image) -> std::optional<int64_t> {
        // A bad area gives 0 even when the section is present, unlike the fixed counts, which
        // depend on the section alone.
        if (area < 0 || area >= kParameterAssignmentAreas ||
            !image.FindSection(kParameterAssignmentAreaSection)) {
            return std::nullopt;
        }
        return kParameterAssignmentAreaAssignments;
    });
}
int32_t Chr_GetParameterAssignmentAreaAssignmentLabelLength(void* handle, int32_t area, int32_t k) {
    return TextLength(handle, ParameterAssignmentAreaLabel(area, k));
}
int32_t Chr_GetParameterAssignmentAreaAssignmentLabel(void* handle, int32_t area, int32_t k, char* buffer,
                                                      int32_t size) {
    return TextCopy(handle, buffer, size, ParameterAssignmentAreaLabel(area, k));
}

int32_t Chr_GetNumberofStatusAssignmentScreens(void* handle) {
    return FixedCount(handle, kStatusAssignmentScreenSection, kStatusAssignmentScreens);
}
int32_t Chr_GetStatusAssignmentScreenNameLength(void* handle, int32_t screen) {
    return TextLength(handle, StatusAssignmentScreenName(screen));
}
int32_t Chr_GetStatusAssignmentScreenName(void* handle, int32_t screen, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, StatusAssignmentScreenName(screen));
}
int32_t Chr_GetStatusAssignmentScreenNumberofAssignments(void* handle, const char* screenName) {
    return Query<int32_t>(handle, 0, 0, [screenName](const CChrImage& image) -> std::optional<int64_t> {
        // The lookup only decides whether the screen exists; a known name gives 10 however many
        // references are in use.
        if (!FindStatusAssignmentScreen(image, screenName)) {
            return std::nullopt;
        }
        return kStatusAssignmentScreenAssignments;
    });
}
int32_t Chr_GetStatusAssignmentScreenAssignmentLabelLength(void* handle, const char* screenName, int32_t k) {
    return TextLength(handle, StatusAssignmentScreenLabel(screenName, k));
}
int32_t Chr_GetStatusAssignmentScreenAssignmentLabel(void* handle, const char* screenName, int32_t k,
                                                     char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, StatusAssignmentScreenLabel(screenName, k));
}

int32_t Chr_GetAnalogConversionModuleNumberofAssignments(void* handle) {
    return FixedCount(handle, kAnalogConversionModuleSection, kAnalogConversionModuleAssignments);
}
int32_t Chr_GetAnalogConversionModuleAssignmentLabelLength(void* handle, int32_t k) {
    return TextLength(handle, AnalogConversionModuleLabel(k));
}
int32_t Chr_GetAnalogConversionModuleAssignmentLabel(void* handle, int32_t k, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, AnalogConversionModuleLabel(k));
}

int32_t Chr_GetNumberofCIBAssignmentLists(void* handle) {
    // The number of lists is one unsigned byte in the file, so it lies between 0 and 255.
    return SectionFieldQuery<int32_t>(handle, kCibAssignmentSection, Byte(kCibListCountByte), 0, 0);
}
int32_t Chr_GetCIBAssignmentListNameLength(void* handle, int32_t list) {
    return TextLength(handle, CibListName(list));
}
int32_t Chr_GetCIBAssignmentListName(void* handle, int32_t list, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, CibListName(list));
}
int32_t Chr_GetCIBAssignmentListNumberofAssignments(void* handle, const char* listName) {
    // Reads the same count byte that limits k in CibListLabel, so indexes from 0 to this result
    // minus 1 pass its check.
    return FieldQuery<int32_t>(
        handle, 0, 0, [listName](const CChrImage& image) { return FindCibAssignmentList(image, listName); },
        Byte(kCibListAssignmentsByte));
}
int32_t Chr_GetCIBAssignmentListAssignmentLabelLength(void* handle, const char* listName, int32_t k) {
    return TextLength(handle, CibListLabel(listName, k));
}
int32_t Chr_GetCIBAssignmentListAssignmentLabel(void* handle, const char* listName, int32_t k, char* buffer,
                                                int32_t size) {
    return TextCopy(handle, buffer, size, CibListLabel(listName, k));
}
int32_t Chr_GetCIBAssignmentsGPIBTalkListenAddress(void* handle) {
    // An invalid handle, an absent section and an unreadable byte all give 15, so a caller cannot
    // tell this fallback from a stored 15.
    return SectionFieldQuery<int32_t>(handle, kCibAssignmentSection, Byte(kCibTalkListenAddressByte),
                                      kDefaultTalkListenAddress, kDefaultTalkListenAddress);
}

}  // extern "C"
