#pragma once

#include <cstdint>

#include "morlin.h"
#include "morlin/src/DataBlockSet.h"
#include "morlin/src/OutputFile.h"

namespace morlin {

// Writes a set as a flat image from the lowest block start up to the highest block end; addresses that
// hold no data read 0xFF, as erased flash does. A set without blocks gives an empty file.
class CBinaryWriter {
public:
    static constexpr std::uint8_t kFill = 0xFF;
    // The fill is reported to the progress function in pieces of this many bytes.
    static constexpr std::uint64_t kFillPiece = 100;

    // 1 saved, 0 when the file cannot be written or the progress function cancels (the progress
    // function may be null).
    static std::int32_t Save(const CDataBlockSet& set, const char* path, MorlinProgressFunction progress,
                             intptr_t user);

private:
    static void WriteInOnePass(const CDataBlockSet& set, COutputFile& file, std::uint32_t low);
    static bool WriteWithProgress(const CDataBlockSet& set, COutputFile& file, std::uint32_t low,
                                  std::uint64_t size, MorlinProgressFunction progress, intptr_t user);
};

}  // namespace morlin
