#include "kelmora/src/ChrReader.h"

#include <limits>

#include "morlin.h"

namespace kelmora {

namespace {
// The characterization image is the first data block of the file.
constexpr int32_t kImageBlock = 0;
}  // namespace

CChrReader::~CChrReader() {
    Detach();
}

bool CChrReader::Attach(const char* fileName) {
    Detach();
    m_morlinHandle = MorlinFileOpen(fileName);
    return m_morlinHandle != nullptr;
}

void CChrReader::Detach() {
    if (m_morlinHandle != nullptr) {
        MorlinClose(m_morlinHandle);
        m_morlinHandle = nullptr;
    }
}

int32_t CChrReader::Read(int64_t offset, uint8_t* destination, int32_t count) const {
    // Offsets computed from image fields can go past what Morlin's signed offsets can name; such a
    // read lies beyond any image and yields nothing.
    if (m_morlinHandle == nullptr || destination == nullptr || count <= 0 || offset < 0 ||
        offset > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    const int32_t copied =
        GetMorlinDataBlockData(m_morlinHandle, kImageBlock, static_cast<int32_t>(offset), destination, count);
    if (copied < 0 || copied > count) {
        return 0;
    }
    return copied;
}

}  // namespace kelmora
