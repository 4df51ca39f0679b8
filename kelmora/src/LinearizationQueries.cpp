// Linearization tables: named tables of subtables of 1- or 2-byte entries.

#include <algorithm>

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// An entry count is one descriptor byte, so 255 is the most a subtable can hold; the entry buffer
// below is sized from it at 2 * 255 = 510 bytes.
constexpr int32_t kMaxEntries = 255;

// The length and copy entry points both build their look-up here, so the two cannot disagree about
// which name an index stands for.
auto NameOfIndex(int32_t index) {
    return [index](const CChrImage& image) { return LinearizationTableName(image, index); };
}

// Descriptor j of a table: byte 0 the spacing, byte 1 the entry count.
struct Subtable {
    LinearizationTable table;
    uint32_t spacing;
    uint32_t entries;
    Offset firstEntry;
};

// Empty when the table is not found, when the subtable number (counted from 0) is out of range, or
// when the descriptors cannot be read.
std::optional<Subtable> FindSubtable(const CChrImage& image, const char* name, int32_t subtable) {
    const std::optional<LinearizationTable> table = FindLinearizationTable(image, name);
    if (!table || subtable < 0 || subtable >= table->subtables) {
        return std::nullopt;
    }
    // Room for seven descriptors of two bytes, so table->subtables must not exceed 7.
    uint8_t descriptors[14];
    if (!image.Read(table->body + 1, descriptors, 2 * table->subtables)) {
        return std::nullopt;
    }
    // No start offset is read for a subtable: the entries lie back to back behind the last
    // descriptor, so the counts of the subtables before it are summed. With counts 5, 9 and 4 and
    // 2-byte entries, subtable 2 has 14 entries before it and starts at body + 1 + 6 + 28 = body +
    // 35.
    Offset before = 0;
    for (int32_t j = 0; j < subtable; ++j) {
        before += descriptors[2 * j + 1];
    }
    return Subtable{*table, descriptors[2 * subtable], descriptors[2 * subtable + 1],
                    table->body + 1 + 2 * table->subtables + table->entryWidth * before};
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

extern "C" {

int32_t Chr_GetNumberofLinearizationTables(void* handle) {
    return SectionFieldQuery<int32_t>(handle, kLinearizationTableSection, Byte(0), 0, 0);
}
int32_t Chr_GetLinearizationTableNameLength(void* handle, int32_t index) {
    return TextLength(handle, NameOfIndex(index));
}
int32_t Chr_GetLinearizationTableName(void* handle, int32_t index, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, NameOfIndex(index));
}

// 0 stands for 1-byte entries, an unknown table and an invalid handle alike.
int32_t Chr_IsLinearizationTableEntries2Bytes(void* handle, const char* tableName) {
    return Query<int32_t>(handle, 0, 0, [tableName](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<LinearizationTable> table = FindLinearizationTable(image, tableName);
        return table ? std::optional<int64_t>(table->entryWidth == 2 ? 1 : 0) : std::nullopt;
    });
}

int32_t Chr_GetLinearizationTableNumberofSubtables(void* handle, const char* tableName) {
    return Query<int32_t>(handle, 0, 0, [tableName](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<LinearizationTable> table = FindLinearizationTable(image, tableName);
        return table ? std::optional<int64_t>(table->subtables) : std::nullopt;
    });
}

int32_t Chr_GetLinearizationTableSubtableNumberofEntries(void* handle, const char* tableName,
                                                         int32_t subtable) {
    return Query<int32_t>(handle, 0, 0, [=](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Subtable> found = FindSubtable(image, tableName, subtable);
        return found ? std::optional<int64_t>(found->entries) : std::nullopt;
    });
}

int32_t Chr_GetLinearizationTableSubtableSpacing(void* handle, const char* tableName, int32_t subtable) {
    return Query<int32_t>(handle, 0, 0, [=](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Subtable> found = FindSubtable(image, tableName, subtable);
        return found ? std::optional<int64_t>(found->spacing) : std::nullopt;
    });
}

// Returns the number of entries written, which may be less than count, or 0 when nothing was
// copied.
int32_t Chr_GetLinearizationTableSubtableEntries(void* handle, const char* tableName, int32_t subtable,
                                                 int32_t first, uint16_t* destination, int32_t count) {
    return Query<int32_t>(handle, 0, 0, [=](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Subtable> found = FindSubtable(image, tableName, subtable);
        // An empty subtable fails here for every first, and a count of 0 or less is refused before
        // it can become a read length.
        if (!found || destination == nullptr || first < 0 || first >= static_cast<int64_t>(found->entries) ||
            count <= 0) {
            return std::nullopt;
        }
        // Cut at the end of the subtable: with 20 entries, first 15 and count 10 give 5.
        const int32_t wanted = std::min<int32_t>(count, static_cast<int32_t>(found->entries) - first);
        const int32_t width = found->table.entryWidth;
        uint8_t bytes[2 * kMaxEntries];
        // The entries are read in full before the first one is stored, so a failed read leaves
        // destination untouched.
        if (!image.Read(found->firstEntry + int64_t{width} * first, bytes, wanted * width)) {
            return std::nullopt;
        }
        // Two-byte entries are stored high byte first: 0x12 0x34 becomes 0x1234 on any host.
        // One-byte entries are widened with a zero high byte.
        for (int32_t k = 0; k < wanted; ++k) {
            destination[k] =
                width == 2 ? static_cast<uint16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]) : bytes[k];
        }
        return wanted;
    });
}

}  // extern "C"
