/*
 * Turns a section id plus a name, number or position into the image offset of a record, and
 * resolves a few references to label text. Tables of equal-sized records are indexed by
 * multiplication, while parameters, linearization bodies, communication blocks and CIB lists are
 * stepped over from the first one because their lengths vary. Name searches build one CFieldKey
 * and compare it with the stored 8-byte fields. A returned offset marks where a record begins and
 * does not promise that its whole length can be read.
 */
#include "kelmora/src/ChrRecords.h"

#include <bit>

#include "kelmora/src/ChrText.h"

namespace kelmora {

namespace {

constexpr int32_t kChipSelectRecordSize = 8;
constexpr int32_t kCibListsOffset = 2;
constexpr int32_t kCibListHeaderSize = 9;
constexpr int32_t kScreenCount = 9;
// Nine names of 8 bytes fill bytes 0 to 71, so this moves if kScreenCount or kLabelWidth changes.
constexpr int32_t kScreenReferencesOffset = 72;
constexpr int32_t kScreenReferencesStride = 20;
constexpr int32_t kGeneralUserSubroutineCount = 692;
constexpr int32_t kGeneralUserSubroutines = 693;
constexpr int32_t kUserSubroutineRecordSize = 13;
constexpr int32_t kUserSubroutineNameOffset = 3;
constexpr int32_t kGeneralSegmentNames = 153;
constexpr int32_t kCommunicationBlockHeaderSize = 5;
// Doubles as the bit mask for the subtable count and as the size of the descriptor buffer, so it
// has to stay one less than a power of two.
constexpr int32_t kMaxSubtables = 7;

// Reports a failed read apart from a mismatch, because the searches go on after a mismatch but
// stop at a field they cannot read.
bool FieldMatches(const CChrImage& image, Offset field, const CFieldKey& key, bool* readable) {
    uint8_t bytes[kLabelWidth];
    *readable = image.Read(field, bytes, kLabelWidth);
    return *readable && key.Matches(bytes);
}

}  // namespace

// A count of 0 still gives a section; the callers' index checks and loop bounds then find no
// record in it.
std::optional<CountedSection> FindCountedSection(const CChrImage& image, uint16_t id) {
    const std::optional<Offset> start = image.FindSection(id);
    if (!start) {
        return std::nullopt;
    }
    const std::optional<uint32_t> count = image.Unsigned(*start, 1);
    if (!count) {
        return std::nullopt;
    }
    return CountedSection{*start, *count};
}

int32_t CountSegments(uint32_t mask) {
    return std::popcount(mask & 0xFF);
}

// Lowers k at each set bit it passes and returns the one where k is already 0. With mask 0x2C
// (bits 2, 3 and 5) and k = 1, bit 2 lowers k to 0 and bit 3 is returned.
std::optional<int32_t> NthSegment(uint32_t mask, int32_t k) {
    if (k < 0) {
        return std::nullopt;
    }
    for (int32_t bit = 0; bit < kSegmentCount; ++bit) {
        if ((mask >> bit) & 1) {
            if (k == 0) {
                return bit;
            }
            --k;
        }
    }
    return std::nullopt;
}

// Status indicators ------------------------------------------------------------------------------------

namespace {

Offset StatusIndicatorRecord(const CountedSection& section, uint32_t i) {
    return section.start + 1 + Offset{kStatusIndicatorRecordSize} * i;
}

// Every walk reads the table through one window: at most 255 records of 14 bytes.
int32_t StatusIndicatorTableSize(const CountedSection& section) {
    // The leading 1 is the count byte, since the window opens at the section start: 1 + 14 * 255 =
    // 3571 bytes at most.
    return 1 + kStatusIndicatorRecordSize * static_cast<int32_t>(section.count);
}

// Calls visit(label bytes) for the records in order until it returns true or the image ends before a
// record's label; returns the record it stopped at. visit is taken by value: a copy of its own lets the
// compiler keep what it holds in registers over the walk.
template <class Visit>
std::optional<Offset> WalkStatusIndicators(const CChrImage& image, const CountedSection& section, Visit visit) {
    const CImageWindow window(image, section.start, StatusIndicatorTableSize(section));
    for (uint32_t i = 0; i < section.count; ++i) {
        const Offset record = StatusIndicatorRecord(section, i);
        // Just the label has to lie in the window, so a last record cut off behind its label is
        // still visited.
        if (!window.Has(record, kLabelWidth)) {
            break;
        }
        if (visit(window.At(record))) {
            return record;
        }
    }
    return std::nullopt;
}

// Text ends at the first NUL, so a field that starts with NUL is blank whatever bytes follow it.
bool IsBlankLabel(const uint8_t* label) {
    return FieldText(std::string_view(reinterpret_cast<const char*>(label), kLabelWidth)).empty();
}

}  // namespace

std::optional<Offset> FindStatusIndicator(const CChrImage& image, const char* label) {
    const std::optional<CountedSection> section = FindCountedSection(image, kStatusIndicatorSection);
    // A null label must be turned away before the key is built, since a string_view cannot be made
    // from a null pointer. An empty label passes and finds the first blank record.
    if (!section || label == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(label);
    return WalkStatusIndicators(image, *section, [key](const uint8_t* stored) { return key.Matches(stored); });
}

std::optional<Offset> StatusIndicatorByNumber(const CChrImage& image, int64_t number) {
    const std::optional<CountedSection> section = FindCountedSection(image, kStatusIndicatorSection);
    if (!section || number < 0) {
        return std::nullopt;
    }
    int64_t seen = 0;
    // The short circuit keeps blank records from advancing seen. For labels A, blank, B and number
    // 1, A raises seen to 1, the blank one is passed over, and B ends the walk.
    return WalkStatusIndicators(image, *section,
                                [&](const uint8_t* stored) { return !IsBlankLabel(stored) && seen++ == number; });
}

int32_t CountStatusIndicators(const CChrImage& image) {
    const std::optional<CountedSection> section = FindCountedSection(image, kStatusIndicatorSection);
    if (!section) {
        return 0;
    }
    int32_t count = 0;
    // Returning false keeps the walk going to the end. The count is held by reference because the
    // walk works on its own copy of the visitor.
    WalkStatusIndicators(image, *section, [&](const uint8_t* stored) {
        count += IsBlankLabel(stored) ? 0 : 1;
        return false;
    });
    return count;
}

// Parameters -------------------------------------------------------------------------------------------

namespace {

// Every walk reads the table through one window: at most 255 records of at most 61 bytes.
int32_t ParameterTableSize(const CountedSection& section) {
    // Takes the long form for all records, as their real lengths come to light during the walk.
    // With short records the window reaches past the table, so the count has to end the walk, not
    // the window.
    return 1 + kParameterLongRecordSize * static_cast<int32_t>(section.count);
}

int32_t RecordSize(uint8_t slewable) {
    return slewable == 0 ? kParameterShortRecordSize : kParameterLongRecordSize;
}

}  // namespace

std::optional<int32_t> ParameterRecordSize(const CChrImage& image, Offset record) {
    const std::optional<uint32_t> slewable = image.Unsigned(record + kParameterSlewableOffset, 1);
    if (!slewable) {
        return std::nullopt;
    }
    return RecordSize(static_cast<uint8_t>(*slewable));
}

std::optional<Offset> FindParameter(const CChrImage& image, const char* label) {
    const std::optional<CountedSection> section = FindCountedSection(image, kParameterSection);
    if (!section || label == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(label);
    const CImageWindow window(image, section->start, ParameterTableSize(*section));
    Offset record = section->start + 1;
    for (uint32_t i = 0; i < section->count; ++i) {
        // A record whose fixed part cannot be read ends the search.
        if (!window.Has(record, kParameterShortRecordSize)) {
            break;
        }
        const uint8_t* bytes = window.At(record);
        if (key.Matches(bytes)) {
            return record;
        }
        // The next record's place depends on byte 38 of this one, which the 39-byte check above
        // has covered. After a first record with 0 there, the second begins at start + 40; if that
        // one holds 1, the third begins at start + 101.
        record += RecordSize(bytes[kParameterSlewableOffset]);
    }
    return std::nullopt;
}

// Positions include blank-labelled records, unlike in StatusIndicatorByNumber. The wanted record
// itself is not checked, so number 0 gives start + 1 without a look at any record.
std::optional<Offset> ParameterByNumber(const CChrImage& image, int64_t number) {
    const std::optional<CountedSection> section = FindCountedSection(image, kParameterSection);
    if (!section || number < 0 || number >= section->count) {
        return std::nullopt;
    }
    const CImageWindow window(image, section->start, ParameterTableSize(*section));
    Offset record = section->start + 1;
    for (int64_t i = 0; i < number; ++i) {
        if (!window.Has(record + kParameterSlewableOffset, 1)) {
            return std::nullopt;
        }
        record += RecordSize(*window.At(record + kParameterSlewableOffset));
    }
    return record;
}

// Segments and assignments -----------------------------------------------------------------------------

std::string SegmentName(const CChrImage& image, int64_t trigger, int64_t segment) {
    if (trigger < 0 || trigger >= kTriggerCount || segment < 0 || segment >= kSegmentCount) {
        return {};
    }
    const std::optional<Offset> general = image.FindSection(kGeneralSection);
    if (!general) {
        return {};
    }
    // Names are stored trigger by trigger, 8 names of 8 bytes each, hence the 64. Trigger 1,
    // segment 2 is at 153 + 64 + 16 = 233 in the general section.
    return image.Text(*general + kGeneralSegmentNames + 64 * trigger + 8 * segment, kLabelWidth);
}

std::string MaskSegmentName(const CChrImage& image, std::optional<uint32_t> trigger, std::optional<uint32_t> mask,
                            int32_t k) {
    if (!trigger || !mask) {
        return {};
    }
    const std::optional<int32_t> segment = NthSegment(*mask, k);
    return segment ? SegmentName(image, *trigger, *segment) : std::string();
}

std::string SelectorSegmentName(const CChrImage& image, Offset selector) {
    uint8_t bytes[2];
    if (!image.Read(selector, bytes, 2) || bytes[1] == 0) {
        return {};
    }
    // The lowest set bit wins: bytes 02 30 give trigger 2, segment 4. A trigger byte above 7 is
    // turned into an empty name by SegmentName.
    return SegmentName(image, bytes[0], std::countr_zero(static_cast<unsigned>(bytes[1])));
}

std::string AssignmentLabel(const CChrImage& image, Offset reference) {
    uint8_t bytes[2];
    if (!image.Read(reference, bytes, 2) || bytes[1] == 0) {
        return {};
    }
    // Stored numbers start at 1, while both lookups below count from 0.
    const int64_t number = bytes[1] - 1;
    // Bit 7 picks the table, and the two tables number differently: bytes 80 03 mean the third
    // parameter record, bytes 00 03 the third status indicator whose label is not blank. The other
    // seven bits are ignored.
    const bool isParameter = (bytes[0] & 0x80) != 0;
    const std::optional<Offset> record =
        isParameter ? ParameterByNumber(image, number) : StatusIndicatorByNumber(image, number);
    return record ? image.Text(*record, kLabelWidth) : std::string();
}

// Linearization tables ---------------------------------------------------------------------------------

std::string LinearizationTableName(const CChrImage& image, int64_t index) {
    const std::optional<CountedSection> section = FindCountedSection(image, kLinearizationTableSection);
    if (!section || index < 0 || index >= section->count) {
        return {};
    }
    return image.Text(section->start + 1 + kLabelWidth * index, kLabelWidth);
}

std::optional<LinearizationTable> FindLinearizationTable(const CChrImage& image, const char* name) {
    const std::optional<CountedSection> section = FindCountedSection(image, kLinearizationTableSection);
    if (!section || name == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(name);
    std::optional<uint32_t> index;
    for (uint32_t i = 0; i < section->count && !index; ++i) {
        bool readable = false;
        if (FieldMatches(image, section->start + 1 + Offset{kLabelWidth} * i, key, &readable)) {
            index = i;
        } else if (!readable) {
            return std::nullopt;
        }
    }
    if (!index) {
        return std::nullopt;
    }
    // The bodies follow the names back to back: the table's body is found by stepping over the ones
    // before it, each as long as its header and descriptors say.
    Offset body = section->start + 1 + Offset{kLabelWidth} * section->count;
    // The loop head needs no bound: index is below the section count, and i rises by one per pass
    // until it meets index or a read fails.
    for (uint32_t i = 0;; ++i) {
        const std::optional<uint32_t> header = image.Unsigned(body, 1);
        if (!header) {
            return std::nullopt;
        }
        // Bit 0 gives the entry width and bits 1 to 3 the number of subtables: header 0x05 means
        // 2-byte entries and two subtables.
        const int32_t width = (*header & 1) ? 2 : 1;
        const int32_t subtables = (*header >> 1) & kMaxSubtables;
        if (i == *index) {
            return LinearizationTable{body, width, subtables};
        }
        uint8_t descriptors[2 * kMaxSubtables];
        if (subtables > 0 && !image.Read(body + 1, descriptors, 2 * subtables)) {
            return std::nullopt;
        }
        Offset entries = 0;
        for (int32_t j = 0; j < subtables; ++j) {
            entries += descriptors[2 * j + 1];
        }
        // The sum adds up the second byte of each descriptor pair. With header 0x05 and entry
        // counts 5 and 9, the step is 1 + 4 + 2 * 14 = 33 bytes.
        body += 1 + 2 * subtables + width * entries;
    }
}

// Communication subroutines ----------------------------------------------------------------------------

std::optional<Offset> CommunicationSubroutineBlock(const CChrImage& image, int64_t block) {
    const std::optional<CountedSection> section = FindCountedSection(image, kCommunicationSubroutineSection);
    if (!section || block < 0 || block >= section->count) {
        return std::nullopt;
    }
    Offset offset = section->start + 1;
    for (int64_t i = 0; i < block; ++i) {
        // The code size is at byte 3 of the 5-byte header, so a block with 288 bytes of code is
        // stepped over in 293. The wanted block's own header is not read here.
        const std::optional<uint32_t> codeSize = image.Unsigned(offset + 3, 2);
        if (!codeSize) {
            return std::nullopt;
        }
        offset += kCommunicationBlockHeaderSize + *codeSize;
    }
    return offset;
}

// CIB assignment lists ---------------------------------------------------------------------------------

std::optional<Offset> CibAssignmentList(const CChrImage& image, int64_t list) {
    const std::optional<CountedSection> section = FindCountedSection(image, kCibAssignmentSection);
    if (!section || list < 0 || list >= section->count) {
        return std::nullopt;
    }
    Offset offset = section->start + kCibListsOffset;
    for (int64_t i = 0; i < list; ++i) {
        const std::optional<uint32_t> assignments = image.Unsigned(offset + kLabelWidth, 1);
        if (!assignments) {
            return std::nullopt;
        }
        // Assignments take two bytes each behind the 9-byte header, so a list of 3 is 15 bytes
        // long.
        offset += kCibListHeaderSize + 2 * Offset{*assignments};
    }
    return offset;
}

std::optional<Offset> FindCibAssignmentList(const CChrImage& image, const char* name) {
    const std::optional<CountedSection> section = FindCountedSection(image, kCibAssignmentSection);
    if (!section || name == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(name);
    Offset offset = section->start + kCibListsOffset;
    for (uint32_t i = 0; i < section->count; ++i) {
        bool readable = false;
        if (FieldMatches(image, offset, key, &readable)) {
            return offset;
        }
        const std::optional<uint32_t> assignments = image.Unsigned(offset + kLabelWidth, 1);
        // Without the count the next list's place is unknown, so the search has to end. A matching
        // list has already been returned without its count being read.
        if (!readable || !assignments) {
            break;
        }
        offset += kCibListHeaderSize + 2 * Offset{*assignments};
    }
    return std::nullopt;
}

std::optional<Offset> FindStatusAssignmentScreen(const CChrImage& image, const char* name) {
    const std::optional<Offset> section = image.FindSection(kStatusAssignmentScreenSection);
    if (!section || name == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(name);
    for (int32_t s = 0; s < kScreenCount; ++s) {
        bool readable = false;
        if (FieldMatches(image, *section + kLabelWidth * s, key, &readable)) {
            // Screen 2, named at byte 16, has its references at 72 + 40 = 112.
            return *section + kScreenReferencesOffset + kScreenReferencesStride * s;
        }
        if (!readable) {
            break;
        }
    }
    return std::nullopt;
}

// User-defined subroutines -----------------------------------------------------------------------------

namespace {

struct UserSubroutines {
    Offset first;
    uint32_t count;
};

// The count is at byte 692 of the general section with the records right behind it, so
// FindCountedSection, which takes a section's first byte as the count, does not fit.
std::optional<UserSubroutines> FindUserSubroutines(const CChrImage& image) {
    const std::optional<Offset> general = image.FindSection(kGeneralSection);
    if (!general) {
        return std::nullopt;
    }
    const std::optional<uint32_t> count = image.Unsigned(*general + kGeneralUserSubroutineCount, 1);
    if (!count) {
        return std::nullopt;
    }
    return UserSubroutines{*general + kGeneralUserSubroutines, *count};
}

}  // namespace

std::optional<Offset> UserDefinedSubroutine(const CChrImage& image, int64_t index) {
    const std::optional<UserSubroutines> table = FindUserSubroutines(image);
    if (!table || index < 0 || index >= table->count) {
        return std::nullopt;
    }
    return table->first + kUserSubroutineRecordSize * index;
}

std::optional<Offset> FindUserDefinedSubroutine(const CChrImage& image, const char* name) {
    const std::optional<UserSubroutines> table = FindUserSubroutines(image);
    if (!table || name == nullptr) {
        return std::nullopt;
    }
    const CFieldKey key(name);
    for (uint32_t u = 0; u < table->count; ++u) {
        // The name is at byte 3, but the record's start is returned, the same offset
        // UserDefinedSubroutine gives for that entry.
        const Offset record = table->first + Offset{kUserSubroutineRecordSize} * u;
        bool readable = false;
        if (FieldMatches(image, record + kUserSubroutineNameOffset, key, &readable)) {
            return record;
        }
        if (!readable) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<Offset> ExternalDataBlockTransferRecord(const CChrImage& image) {
    const std::optional<UserSubroutines> table = FindUserSubroutines(image);
    if (!table) {
        return std::nullopt;
    }
    // This record has no fixed place: it lies at byte 693 of the general section when there are no
    // subroutines and at 693 + 26 = 719 when there are two.
    return table->first + Offset{kUserSubroutineRecordSize} * table->count;
}

// Chip selects -----------------------------------------------------------------------------------------

std::optional<Offset> ChipSelectRecord(const CChrImage& image, int64_t index) {
    const std::optional<CountedSection> section = FindCountedSection(image, kChipSelectSection);
    if (!section || index < 0 || index >= section->count) {
        return std::nullopt;
    }
    return section->start + 1 + kChipSelectRecordSize * index;
}

std::optional<Offset> FindChipSelect(const CChrImage& image, int64_t number) {
    const std::optional<CountedSection> section = FindCountedSection(image, kChipSelectSection);
    if (!section) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < section->count; ++i) {
        const Offset record = section->start + 1 + Offset{kChipSelectRecordSize} * i;
        const std::optional<uint32_t> recordNumber = image.Unsigned(record, 1);
        if (!recordNumber) {
            break;
        }
        // The compare is done in 64 bits, so a negative number or one above 255 matches no record
        // instead of wrapping round to one.
        if (*recordNumber == number) {
            return record;
        }
    }
    return std::nullopt;
}

}  // namespace kelmora
