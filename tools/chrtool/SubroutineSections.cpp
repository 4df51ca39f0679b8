/*
 * Two builders that need nothing from the context. The first writes a count and then blocks of
 * varying length, each placed at the current end of the section; the second fills a fixed layout
 * of two address and number pairs. Unknown field names are rejected before anything is read from
 * an object.
 */
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

std::vector<uint8_t> BuildCommunicationSubroutineSection(const CDescriptionField& field,
                                                         const CBuildContext&) {
    const size_t count = field.ExpectArray(255);
    CSectionBytes section(1);
    section.Put8(0, static_cast<uint8_t>(count));
    for (size_t b = 0; b < count; ++b) {
        const CDescriptionField block = field.At(b);
        block.ExpectObject({"destination", "code"});
        const std::vector<uint8_t> code = block.Child("code").HexBytes();
        // The length field has 16 bits, so a longer block would be stored with a wrong length.
        if (code.size() > 0xFFFF) {
            block.Child("code").Fail("longer than 65535 bytes");
        }
        // Taken once per block, because the two writes below grow the section by five bytes;
        // Append then puts the code right behind them.
        const size_t at = section.Size();
        section.Put24(at, block.Child("destination").Address());
        section.Put16(at + 3, static_cast<uint16_t>(code.size()));
        section.Append(code);
    }
    return section.Bytes();
}

std::vector<uint8_t> BuildSemaphoreSection(const CDescriptionField& field, const CBuildContext&) {
    field.ExpectObject({"slewRefreshCounterAddress", "slewRefreshSemaphoreNumber",
                        "externalDataBlockTransferCounterAddress",
                        "externalDataBlockTransferSemaphoreNumber"});
    CSectionBytes section(8);
    section.Put24(0, field.Child("slewRefreshCounterAddress").Address());
    // Negative numbers are stored in two's complement, so -1 becomes 0xFF.
    section.Put8(3, static_cast<uint8_t>(field.Child("slewRefreshSemaphoreNumber").Integer(-128, 127, 0)));
    section.Put24(4, field.Child("externalDataBlockTransferCounterAddress").Address());
    section.Put8(7, static_cast<uint8_t>(
                        field.Child("externalDataBlockTransferSemaphoreNumber").Integer(-128, 127, 0)));
    return section.Bytes();
}

}  // namespace chrtool
