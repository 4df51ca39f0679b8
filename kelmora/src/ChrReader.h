#pragma once

#include <cstdint>

namespace kelmora {

// The object behind a Talvex handle: one open characterization file, held as a Morlin data-block set.
// It keeps no image bytes; every read goes to data block 0 of the Morlin set at the time of the call.
class CChrReader {
public:
    CChrReader() = default;
    CChrReader(const CChrReader&) = delete;
    CChrReader& operator=(const CChrReader&) = delete;
    virtual ~CChrReader();

    // Reads the file into a Morlin set; false when Morlin cannot read it.
    bool Attach(const char* fileName);
    // Releases the Morlin set, if any.
    void Detach();

    // Copies up to count bytes of the image starting at offset into destination and returns how many
    // were copied: fewer when the image ends first, 0 for an offset outside the image.
    int32_t Read(int64_t offset, uint8_t* destination, int32_t count) const;

private:
    void* m_morlinHandle = nullptr;
};

}  // namespace kelmora
