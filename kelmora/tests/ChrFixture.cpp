/*
 * Builds characterization files from JSON, opens them through the Chr_ functions and turns query
 * results into values that tests can compare. COpenChr holds a CChrFile, which holds a CTempFile,
 * so the handle is closed before the folder goes. Build and open problems are recorded as
 * non-fatal failures, so a test continues with whatever handle it got, possibly null.
 */
#include "kelmora/tests/ChrFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "kelmora.h"
#include "tools/chrtool/ChrBuilder.h"

namespace kelmora_test {

CTempFile::CTempFile() : m_path(m_folder.File("file.chr")) {}

CTempFile::~CTempFile() = default;

CChrFile::CChrFile(const std::string& json) {
    std::string error;
    EXPECT_TRUE(chrtool::BuildFile(json, m_file.Path(), &error)) << error << "\nin " << json;
}

COpenChr::COpenChr(const std::string& json) : m_file(json) {
    m_handle = Chr_Open(m_file.Path().c_str());
    EXPECT_NE(m_handle, nullptr) << "cannot open " << json;
}

COpenChr::~COpenChr() {
    // After a failed open there is nothing to close.
    if (m_handle != nullptr) {
        Chr_Close(m_handle);
    }
}

std::string Copied(const std::function<int32_t(char*, int32_t)>& copy) {
    std::vector<char> buffer(512, 'x');
    const int32_t length = copy(buffer.data(), static_cast<int32_t>(buffer.size()));
    // The result is checked before it is used as a length, since a negative one would turn into a
    // huge size_t.
    if (length < 0 || length > static_cast<int32_t>(buffer.size())) {
        ADD_FAILURE() << "copy returned " << length;
        return {};
    }
    // Using the length keeps embedded NULs and trailing blanks.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::vector<Block> Blocks(void* handle) {
    std::vector<Block> blocks;
    const int32_t count = Chr_GetNumberofMemoryBlocks(handle);
    // A count of zero or less gives an empty list.
    for (int32_t n = 0; n < count; ++n) {
        blocks.push_back(
            {Chr_GetMemoryBlockType(handle, n), Chr_GetMemoryBlockStartAddress(handle, n),
             Chr_GetMemoryBlockSize(handle, n), Chr_IsMemoryBlockReadAccessEnabled(handle, n),
             Chr_IsMemoryBlockWriteAccessEnabled(handle, n), Chr_IsMemoryBlockAutodownloadEnabled(handle, n),
             Chr_IsMemoryBlockWriteProtectEnabled(handle, n), Chr_IsMemoryBlockABCompareEnabled(handle, n),
             Chr_IsMemoryBlockROM1EmulationEnabled(handle, n)});
    }
    return blocks;
}

// std::dec restores decimal output for the flags and for later users of the stream.
std::ostream& operator<<(std::ostream& out, const Block& b) {
    return out << "{type " << b.type << " start 0x" << std::hex << b.start << " size 0x" << b.size << std::dec
               << " r" << b.read << " w" << b.write << " ad" << b.autodownload << " wp" << b.writeProtect
               << " ab" << b.abCompare << " rom1 " << b.rom1 << "}";
}

}  // namespace kelmora_test
