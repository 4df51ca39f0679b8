#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace tarvik {

class CRs232Callback;

// Gathers the bytes received on a line and cuts complete frames out of them by the completeness
// rule of the protocol. No line, clock or log: the port reads into it, asks for the next frame and
// reports what it hands out or drops.
//
// The bytes before the candidate (Start) can never begin a frame; they stay until the port drops
// them, so that a reception that comes to nothing can report all it read.
//
// It resynchronises on what the frames say, so that noise, a damaged frame or the end of an
// abandoned one costs no more than its own bytes:
// - a complete frame whose checksum does not match is no frame: its first byte is passed over and
//   the search goes on from the next, where a frame may begin (noise in front of a request is often
//   taken for a header whose frame runs into the request); an intact frame that begins where the
//   damaged one ended is taken as soon as it is whole, and the damaged frame's rest begins none;
// - a header announcing more than the assembler can ever hold is passed over at once;
// - once the line has gone quiet (the tool waits for an answer), an intact frame that lies behind
//   an incomplete candidate is taken, and the candidate's bytes are dropped;
// - the rest of a frame given up at a reception's time-out cannot begin one: when the bytes that
//   follow complete it with a matching checksum, they are passed over.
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

    // Passes over the bytes that can never begin a frame (and damaged frames), then the length of
    // the intact frame at Data() + Start(), or 0 while none is there.
    unsigned FindFrame(CRs232Callback& rule);
    // For a line that has gone quiet with an incomplete candidate: the first intact frame that
    // begins behind it, which becomes the candidate (its length), or 0 when there is none.
    unsigned FindFrameBehind(CRs232Callback& rule);
    // Takes the first count bytes away (those before Start, then a frame handed out).
    void Consume(unsigned count);
    void Clear();
    // Drops everything at a reception's time-out; of an incomplete candidate whose header gave its
    // length, what is still to come is remembered, so that its rest does not begin a frame.
    void GiveUp(CRs232Callback& rule);

private:
    // Whether the bytes at the front are the rest of the frame given up last; decided once enough
    // of them have come.
    void PassOverRest(CRs232Callback& rule);
    // The length of the intact frame at position at, 0 when there is none (yet); a damaged one
    // sets *damaged.
    unsigned FrameAt(CRs232Callback& rule, unsigned at, bool* damaged);

    std::array<uint8_t, kCapacity> m_bytes{};
    unsigned m_size = 0;
    unsigned m_start = 0;
    // Where the last damaged frame ended (0: none in the bytes held).
    unsigned m_damagedEnd = 0;
    // The beginning of the frame given up at the last time-out and the length its header gave.
    std::vector<uint8_t> m_givenUp;
    unsigned m_givenUpLength = 0;
};

}  // namespace tarvik
