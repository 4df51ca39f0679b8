// Communication subroutine blocks: code downloaded into the controller, with its destination.

#include <algorithm>

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

constexpr int32_t kCodeSize = 3;
constexpr int32_t kCode = 5;

// The block number is captured by value because the returned lookup runs after this function's
// parameter is gone.
auto SubroutineBlock(int32_t block) {
    return [block](const CChrImage& image) { return CommunicationSubroutineBlock(image, block); };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

extern "C" {

int32_t Chr_GetNumberofCommunicationSubroutineBlocks(void* handle) {
    return SectionFieldQuery<int32_t>(handle, kCommunicationSubroutineSection, Byte(0), 0, 0);
}

int32_t Chr_GetCommunicationSubroutineBlockDestinationAddress(void* handle, int32_t block) {
    // Failure gives -1 here but 0 in the size query below, so callers cannot test both results
    // alike.
    return FieldQuery<int32_t>(handle, -1, -1, SubroutineBlock(block), Address(0));
}

uint16_t Chr_GetCommunicationSubroutineBlockSize(void* handle, int32_t block) {
    return FieldQuery<uint16_t>(handle, 0, 0, SubroutineBlock(block), Unsigned(kCodeSize, 2));
}

// Either every requested byte (clipped to the end of the code) is delivered, or 0 is returned.
int32_t Chr_GetCommunicationSubroutineBlockCode(void* handle, int32_t block, int32_t offset, char* buffer,
                                                int32_t count) {
    return Query<int32_t>(handle, 0, 0, [=](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Offset> start = CommunicationSubroutineBlock(image, block);
        const std::optional<uint32_t> codeSize = start ? image.Unsigned(*start + kCodeSize, 2) : std::nullopt;
        // An empty codeSize also covers a block that was not found, so testing it first makes both
        // dereferences below valid. An offset equal to the code size is refused too, as no byte is
        // left there.
        if (!codeSize || buffer == nullptr || offset < 0 || offset >= static_cast<int64_t>(*codeSize) ||
            count <= 0) {
            return std::nullopt;
        }
        // The check above keeps this difference at 1 or more. With 100 bytes of code, offset 90
        // and count 64, 10 bytes are copied, starting at byte 95 of the block.
        const int32_t copied = std::min<int32_t>(count, static_cast<int32_t>(*codeSize) - offset);
        if (!image.Read(*start + kCode + offset, buffer, copied)) {
            return std::nullopt;
        }
        return copied;
    });
}

}  // extern "C"
