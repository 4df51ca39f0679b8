#include "morlin/src/SRecordReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "morlin/src/FileHandle.h"
#include "morlin/src/MorlinException.h"
#include "morlin/src/Progress.h"
#include "morlin/src/RecordCollector.h"
#include "platform/LargeFile.h"

namespace morlin {

namespace {

// The buffer holds a whole file up to this size and slides over larger ones. It never holds less than
// the longest record ("S", type, 255 bytes as digits) plus room to spare.
constexpr std::size_t kMaxBufferSize = std::size_t{1} << 20;
constexpr std::size_t kMinBufferSize = 1024;
constexpr std::uint16_t kNotHex = 0x100;

// Value of each character as a hexadecimal digit, kNotHex for any other character.
constexpr std::array<std::uint16_t, 256> MakeHexTable() {
    std::array<std::uint16_t, 256> table{};
    for (auto& entry : table) {
        entry = kNotHex;
    }
    for (int digit = 0; digit < 10; ++digit) {
        table['0' + digit] = static_cast<std::uint16_t>(digit);
    }
    for (int digit = 0; digit < 6; ++digit) {
        table['A' + digit] = static_cast<std::uint16_t>(10 + digit);
        table['a' + digit] = static_cast<std::uint16_t>(10 + digit);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kHex = MakeHexTable();

// One byte from two digits; a character that is not a digit sets kNotHex in `bad`.
inline std::uint8_t DecodeByte(const char* text, std::uint16_t& bad) {
    const std::uint16_t high = kHex[static_cast<unsigned char>(text[0])];
    const std::uint16_t low = kHex[static_cast<unsigned char>(text[1])];
    bad |= high | low;
    return static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
}

}  // namespace

std::unique_ptr<CDataBlockSet> CSRecordReader::ReadFile(const char* path, MorlinProgressFunction progress,
                                                        intptr_t user) {
    if (path == nullptr) {
        return nullptr;
    }
    FileHandle file(std::fopen(path, "rb"));
    if (!file) {
        return nullptr;
    }
    // The size comes from the open file, not from its name: on Windows fopen takes the name in the
    // ANSI code page while std::filesystem would take it as UTF-8, and could find another file or none.
    const std::optional<std::uint64_t> size = platform::RegularFileSize(file.get());
    if (!size) {
        return nullptr;
    }
    const std::uint64_t total = *size;
    auto set = std::make_unique<CDataBlockSet>();
    CSRecordReader reader(file.get(), total);
    CRecordCollector records;
    records.Reserve(total);
    std::uint8_t data[kMaxDataBytes];
    for (;;) {
        if (progress != nullptr && !ReportProgress(progress, user, reader.GetPosition(), total)) {
            return nullptr;
        }
        std::uint32_t address = 0;
        std::int32_t length = 0;
        if (reader.ReadRecord(address, data, length) == 0) {
            break;
        }
        records.Add(address, data, static_cast<std::size_t>(length));
    }
    records.StoreIn(*set);
    return set;
}

CSRecordReader::CSRecordReader(std::FILE* file, std::uint64_t size)
    : m_file(file),
      m_bufferSize(
          static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, kMinBufferSize, kMaxBufferSize))),
      m_buffer(new char[m_bufferSize]) {}

bool CSRecordReader::Ensure(std::size_t count) {
    if (m_filled - m_position >= count) {
        return true;
    }
    // Keep the unread rest and fill up behind it.
    const std::size_t rest = m_filled - m_position;
    std::memmove(m_buffer.get(), m_buffer.get() + m_position, rest);
    m_bufferOffset += m_position;
    m_position = 0;
    m_filled = rest;
    while (!m_endOfFile && m_filled < m_bufferSize) {
        const std::size_t got = std::fread(m_buffer.get() + m_filled, 1, m_bufferSize - m_filled, m_file);
        m_filled += got;
        if (got == 0) {
            if (std::ferror(m_file)) {
                throw std::runtime_error("read error");
            }
            m_endOfFile = true;
        }
    }
    return m_filled - m_position >= count;
}

int CSRecordReader::ReadRecord(std::uint32_t& address, std::uint8_t* data, std::int32_t& length) {
    for (;;) {
        // A record starts at the next 'S'; whatever lies before it is passed over.
        for (;;) {
            const char* from = m_buffer.get() + m_position;
            const void* found = std::memchr(from, 'S', m_filled - m_position);
            if (found != nullptr) {
                m_position += static_cast<const char*>(found) - from + 1;
                break;
            }
            m_position = m_filled;
            if (!Ensure(1)) {
                return 0;
            }
        }
        if (!Ensure(1)) {
            throw CMorlinException(CMorlinException::kMalformedRecord);
        }
        const char type = m_buffer[m_position++];
        if (type < '0' || type > '9' || type == '4') {
            throw CMorlinException(CMorlinException::kBadRecordType);
        }
        if (type != '1' && type != '2' && type != '3') {
            continue;  // header, count (S5 and S6) and end records carry nothing to store
        }
        const std::size_t addressSize = static_cast<std::size_t>(type - '0') + 1;

        if (!Ensure(2)) {
            throw CMorlinException(CMorlinException::kMalformedRecord);
        }
        std::uint16_t bad = 0;
        const std::uint8_t count = DecodeByte(&m_buffer[m_position], bad);
        if (bad & kNotHex) {
            throw CMorlinException(CMorlinException::kBadHexDigit);
        }
        if (count < addressSize + 1) {
            throw CMorlinException(CMorlinException::kMalformedRecord);
        }
        const std::size_t dataSize = count - addressSize - 1;
        const std::size_t characters = 2 * (std::size_t{1} + addressSize + dataSize + 1);
        if (!Ensure(characters)) {
            throw CMorlinException(CMorlinException::kMalformedRecord);
        }

        const char* text = &m_buffer[m_position + 2];
        unsigned sum = count;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < addressSize; ++i, text += 2) {
            const std::uint8_t byte = DecodeByte(text, bad);
            sum += byte;
            value = (value << 8) | byte;
        }
        for (std::size_t i = 0; i < dataSize; ++i, text += 2) {
            const std::uint8_t byte = DecodeByte(text, bad);
            sum += byte;
            data[i] = byte;
        }
        const std::uint8_t checksum = DecodeByte(text, bad);
        if (bad & kNotHex) {
            throw CMorlinException(CMorlinException::kBadHexDigit);
        }
        if (static_cast<std::uint8_t>(~sum) != checksum) {
            throw CMorlinException(CMorlinException::kChecksum);
        }
        if (std::uint64_t{value} + dataSize > (std::uint64_t{1} << 32)) {
            throw CMorlinException(CMorlinException::kMalformedRecord);
        }
        m_position += characters;
        address = value;
        length = static_cast<std::int32_t>(dataSize);
        return 1;
    }
}

}  // namespace morlin
