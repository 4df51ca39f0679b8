#include "morlin/src/BinaryWriter.h"

#include "morlin/src/Progress.h"

namespace morlin {

namespace {

void WriteBlock(COutputFile& file, const CDataBlock& block) {
    for (std::size_t index = 0; index < block.ChunkCount(); ++index) {
        file.Write(block.ChunkAt(index).Data(), block.ChunkAt(index).Size());
    }
}

}  // namespace

std::int32_t CBinaryWriter::Save(const CDataBlockSet& set, const char* path, MorlinProgressFunction progress,
                                 intptr_t user) {
    if (path == nullptr) {
        return 0;
    }
    COutputFile file(path);
    if (!file.IsOpen()) {
        return 0;
    }
    const auto& blocks = set.GetBlocks();
    if (blocks.empty()) {
        return file.Close() ? 1 : 0;
    }
    // Blocks are in address order and never overlap: the first starts lowest, the last ends highest.
    const std::uint32_t low = blocks.begin()->second.Start();
    const std::uint64_t size = blocks.rbegin()->second.End() - low;
    bool written = true;
    if (progress == nullptr) {
        WriteInOnePass(set, file, low);
    } else {
        written = WriteWithProgress(set, file, low, size, progress, user);
    }
    const bool closed = file.Close();
    return written && closed ? 1 : 0;
}

void CBinaryWriter::WriteInOnePass(const CDataBlockSet& set, COutputFile& file, std::uint32_t low) {
    std::uint64_t position = low;
    for (const auto& [start, block] : set.GetBlocks()) {
        file.Fill(kFill, start - position);
        WriteBlock(file, block);
        position = block.End();
    }
}

// With a progress function the image is first filled throughout and the blocks are then written over
// the fill, so a cancelled save leaves a file of full length holding what was written until then.
bool CBinaryWriter::WriteWithProgress(const CDataBlockSet& set, COutputFile& file, std::uint32_t low,
                                      std::uint64_t size, MorlinProgressFunction progress, intptr_t user) {
    file.SetLength(size);
    const std::uint64_t pieces = size / kFillPiece;
    for (std::uint64_t piece = 0; piece < pieces; ++piece) {
        file.Fill(kFill, kFillPiece);
        if (!ReportProgress(progress, user, piece, 2 * size)) {
            return false;
        }
    }
    if (!ReportProgress(progress, user, pieces, size)) {
        return false;
    }
    file.Fill(kFill, size % kFillPiece);
    for (const auto& [start, block] : set.GetBlocks()) {
        if (!ReportProgress(progress, user, 2 * (std::uint64_t{start} - low), 2 * size)) {
            return false;
        }
        file.Seek(start - low);
        WriteBlock(file, block);
    }
    return true;
}

}  // namespace morlin
