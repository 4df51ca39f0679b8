/*
 * Turns lists of assignments from a characterization description into the bytes of the sections
 * that refer to them. The builders share PutReferences, which has the build context resolve each
 * entry to a two-byte reference. The first four sections have a fixed size and a fixed place for
 * each list, while the CIB section grows by one record per list and stores the counts needed to
 * walk it.
 */
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

// References from a list of at most capacity assignments; the rest name nothing.
void PutReferences(CSectionBytes* section, size_t at, const CDescriptionField& list, size_t capacity,
                   const CBuildContext& context) {
    const size_t count = list.ExpectArray(capacity);
    // Runs to capacity and not to count, so a short list still fills its place: with capacity 8
    // and three entries, offsets at + 6 to at + 15 get zeros.
    for (size_t k = 0; k < capacity; ++k) {
        section->Put16(at + 2 * k, k < count ? context.ResolveAssignment(list.At(k)) : 0);
    }
}

}  // namespace

std::vector<uint8_t> BuildAnalogConversionModuleSection(const CDescriptionField& field,
                                                        const CBuildContext& context) {
    CSectionBytes section(16);
    PutReferences(&section, 0, field, 8, context);
    return section.Bytes();
}

std::vector<uint8_t> BuildAnalogBarGraphSection(const CDescriptionField& field,
                                                const CBuildContext& context) {
    CSectionBytes section(20);
    PutReferences(&section, 0, field, 10, context);
    return section.Bytes();
}

// Four areas of ten references take 20 bytes each, so area 2 starts at byte 40.
std::vector<uint8_t> BuildParameterAssignmentAreaSection(const CDescriptionField& field,
                                                         const CBuildContext& context) {
    const size_t count = field.ExpectArray(4);
    CSectionBytes section(80);
    for (size_t a = 0; a < 4; ++a) {
        if (a < count) {
            PutReferences(&section, 20 * a, field.At(a), 10, context);
        }
    }
    return section.Bytes();
}

std::vector<uint8_t> BuildStatusAssignmentScreenSection(const CDescriptionField& field,
                                                        const CBuildContext& context) {
    const size_t count = field.ExpectArray(9);
    // All nine names come first, 9 * 8 = 72 bytes, then the references, 9 * 10 * 2 = 180 bytes.
    // Screen 3 has its name at 24 and its references at 72 + 60 = 132.
    CSectionBytes section(72 + 180);
    for (size_t s = 0; s < 9; ++s) {
        // The loop covers all nine screens, so this also reads entries past the end of a short
        // list; their names are written as empty text.
        const CDescriptionField screen = field.At(s);
        screen.ExpectObject({"name", "assignments"});
        section.PutText(8 * s, s < count ? screen.Child("name").Text(8) : "", 8);
        if (s < count) {
            PutReferences(&section, 72 + 20 * s, screen.Child("assignments"), 10, context);
        }
    }
    return section.Bytes();
}

std::vector<uint8_t> BuildCibAssignmentSection(const CDescriptionField& field, const CBuildContext& context) {
    field.ExpectObject({"gpibTalkListenAddress", "lists"});
    const CDescriptionField lists = field.Child("lists");
    // At most 255, because the number of lists is stored in one byte, as is the number of
    // assignments in each.
    const size_t count = lists.ExpectArray(255);
    CSectionBytes section(2);
    section.Put8(0, static_cast<uint8_t>(count));
    section.Put8(1, field.Child("gpibTalkListenAddress").Byte());
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField list = lists.At(i);
        list.ExpectObject({"name", "assignments"});
        const CDescriptionField assignments = list.Child("assignments");
        const size_t n = assignments.ExpectArray(255);
        // A record starts where the section now ends and takes 8 + 1 + 2 * n bytes. After the two
        // header bytes, a first list of three assignments fills bytes 2 to 16 and the next starts
        // at 17.
        const size_t at = section.Size();
        section.PutText(at, list.Child("name").Text(8), 8);
        section.Put8(at + 8, static_cast<uint8_t>(n));
        // The capacity is the list's own length, so there is no padding and the stored count alone
        // tells where the next record starts.
        PutReferences(&section, at + 9, assignments, n, context);
    }
    return section.Bytes();
}

}  // namespace chrtool
