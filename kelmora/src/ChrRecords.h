#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelmora/src/ChrImage.h"

namespace kelmora {

// The walks over the image's tables: each finds the image offset of one record (or nullopt), reading
// the records from the first one at every call.

constexpr int32_t kLabelWidth = 8;
constexpr int32_t kStatusIndicatorRecordSize = 14;
constexpr int32_t kParameterShortRecordSize = 39;
constexpr int32_t kParameterLongRecordSize = 61;
constexpr int32_t kParameterSlewableOffset = 38;
constexpr int32_t kTriggerCount = 8;
constexpr int32_t kSegmentCount = 8;

// Section start and its leading 8-bit record count; nullopt when absent or the count cannot be read.
struct CountedSection {
    Offset start;
    uint32_t count;
};
std::optional<CountedSection> FindCountedSection(const CChrImage& image, uint16_t id);

// Number of set bits in a mask byte, and the bit number of the k-th (from 0) set bit, counting from bit 0.
int32_t CountSegments(uint32_t mask);
std::optional<int32_t> NthSegment(uint32_t mask, int32_t k);

// Status indicators: by label (any record, first match), by number (among non-blank labels).
std::optional<Offset> FindStatusIndicator(const CChrImage& image, const char* label);
std::optional<Offset> StatusIndicatorByNumber(const CChrImage& image, int64_t number);
int32_t CountStatusIndicators(const CChrImage& image);

// Parameters: by label, by record position.
std::optional<Offset> FindParameter(const CChrImage& image, const char* label);
std::optional<Offset> ParameterByNumber(const CChrImage& image, int64_t number);
// Byte length of the parameter record at offset (39 or 61); nullopt when its byte 38 cannot be read.
std::optional<int32_t> ParameterRecordSize(const CChrImage& image, Offset record);

// Segment names of the general section.
std::string SegmentName(const CChrImage& image, int64_t trigger, int64_t segment);
// The name of the k-th segment a record's mask byte selects under its trigger; empty when either byte
// could not be read or the mask holds fewer than k + 1 segments.
std::string MaskSegmentName(const CChrImage& image, std::optional<uint32_t> trigger, std::optional<uint32_t> mask,
                            int32_t k);
// The segment name named by the 2-byte trigger selector at the image offset.
std::string SelectorSegmentName(const CChrImage& image, Offset selector);

// The label an assignment reference at the image offset resolves to.
std::string AssignmentLabel(const CChrImage& image, Offset reference);

// Linearization tables.
struct LinearizationTable {
    Offset body;
    int32_t entryWidth;
    int32_t subtables;
};
std::string LinearizationTableName(const CChrImage& image, int64_t index);
std::optional<LinearizationTable> FindLinearizationTable(const CChrImage& image, const char* name);

// Communication subroutine block b.
std::optional<Offset> CommunicationSubroutineBlock(const CChrImage& image, int64_t block);

// CIB assignment lists: by number and by name.
std::optional<Offset> CibAssignmentList(const CChrImage& image, int64_t list);
std::optional<Offset> FindCibAssignmentList(const CChrImage& image, const char* name);

// Status-assignment screens by name: the offset of the screen's first assignment reference.
std::optional<Offset> FindStatusAssignmentScreen(const CChrImage& image, const char* name);

// User-defined subroutine record u, by name, and the external data block transfer record after them.
std::optional<Offset> UserDefinedSubroutine(const CChrImage& image, int64_t index);
std::optional<Offset> FindUserDefinedSubroutine(const CChrImage& image, const char* name);
std::optional<Offset> ExternalDataBlockTransferRecord(const CChrImage& image);

// Chip-select record i, and the first record whose number byte equals a chip-select number.
std::optional<Offset> ChipSelectRecord(const CChrImage& image, int64_t index);
std::optional<Offset> FindChipSelect(const CChrImage& image, int64_t number);

}  // namespace kelmora
