#pragma once
#include <array>
#include <cstdint>

namespace tarvik {

class CRs232Callback;

// Gathers the bytes received on a line and cuts complete frames out of them by the completeness
// rule of the protocol. No line, clock or log: the port reads into it, asks for the next frame and
// reports what it hands out or drops.
//
// The bytes before the candidate (Start) can never begin a frame; they stay until the port drops
// them, so that a reception that comes to nothing can report all it read.
class CFrameAssembler {
public:
    static constexpr unsigned kCapacity = 5000;

    // Where the next bytes read go, and how many fit; Added says how many were written there.
    uint8_t* Space() { return m_bytes.data() + m_size; }
    unsigned Room() const { return kCapacity - m_size; }
    void Added(unsigned count);
    // Copies in what fits of count bytes; the number taken.
    unsigned Append(const uint8_t* bytes, unsigned count);

    const uint8_t* Data() const { return m_bytes.data(); }
    unsigned Size() const { return m_size; }
    bool Full() const { return m_size >= kCapacity; }
    // How many bytes in front can never begin a frame.
    unsigned Start() const { return m_start; }

    // Passes over the bytes that can never begin a frame, then the length of the complete frame at
    // Data() + Start(), or 0 while none is there.
    unsigned FindFrame(CRs232Callback& rule);
    // Takes the first count bytes away (those before Start, then a frame handed out).
    void Consume(unsigned count);
    void Clear();

private:
    std::array<uint8_t, kCapacity> m_bytes{};
    unsigned m_size = 0;
    unsigned m_start = 0;
};

}  // namespace tarvik
