#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "morlin.h"
#include "morlin/src/DataBlockSet.h"

namespace morlin {

// Reads the data records of a Motorola S-record file one after the other. The file is read in large
// pieces; a record is decoded only once all of its characters are in the buffer, so nothing in the file
// can make the reader look past the end of what was read.
class CSRecordReader {
public:
    static constexpr std::size_t kMaxDataBytes = 256;

    // The set read from the file at `path`, or nullptr when the file cannot be read or the progress
    // function cancels. Throws CMorlinException on a malformed record.
    static std::unique_ptr<CDataBlockSet> ReadFile(const char* path, MorlinProgressFunction progress,
                                                   intptr_t user);

    // `size` is the file's size as far as it is known; it only sets the size of the buffer.
    CSRecordReader(std::FILE* file, std::uint64_t size);
    virtual ~CSRecordReader() = default;

    // 1 with the address, data and length of the next data record; 0 when the content holds no further
    // record. Header, count and end records are passed over. Throws CMorlinException on a malformed
    // record. `data` holds kMaxDataBytes bytes.
    int ReadRecord(std::uint32_t& address, std::uint8_t* data, std::int32_t& length);

    // Characters of the file consumed so far.
    std::uint64_t GetPosition() const { return m_bufferOffset + m_position; }

private:
    // Makes sure `count` characters from the position are in the buffer; false when the file ends first.
    bool Ensure(std::size_t count);

    std::FILE* m_file;
    std::size_t m_bufferSize;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_position = 0;        // next character in the buffer
    std::size_t m_filled = 0;          // characters in the buffer
    std::uint64_t m_bufferOffset = 0;  // file offset of the buffer's first character
    bool m_endOfFile = false;
};

}  // namespace morlin
