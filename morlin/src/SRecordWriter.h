#pragma once

#include <cstddef>
#include <cstdint>

#include "morlin.h"
#include "morlin/src/DataBlockSet.h"

namespace morlin {

// Writes a set as Motorola S-records: each record's type follows the address of its last byte, at most
// 16 data bytes a record, no header record, and always the same closing S9 line.
class CSRecordWriter {
public:
    static constexpr std::size_t kMaxDataBytes = 16;
    // "S3", count, 4 address bytes, 16 data bytes, checksum, CR LF.
    static constexpr std::size_t kMaxLineLength = 2 + 2 * (1 + 4 + kMaxDataBytes + 1) + 2;
    static constexpr const char* kEndLine = "S9030000FC\r\n";

    // Formats one record of `length` (at most kMaxDataBytes) bytes at `address` into `line`, which holds
    // kMaxLineLength characters; returns the number of characters.
    static std::size_t FormatRecord(std::uint32_t address, const std::uint8_t* data, std::size_t length,
                                    char* line);

    // 1 saved, 0 when the file cannot be written or the progress function cancels. The progress function
    // may be null; it is called after every record with the data bytes written so far and in all.
    static std::int32_t Save(const CDataBlockSet& set, const char* path, MorlinProgressFunction progress,
                             intptr_t user);
};

}  // namespace morlin
