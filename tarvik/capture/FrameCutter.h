#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarvik/Configuration.h"
#include "tarvik/capture/CaptureFile.h"
#include "tarvik/link/FrameAssembler.h"

namespace tarvik {

class CRs232Callback;

// Cuts the bytes of one direction of a line into frames by the protocol's framing, for a capture
// taken between a tool and a controller: two frames in one write are two frames, a frame in two
// writes is one. A wake-up byte and bytes that can begin no frame are dropped. Under Class 2 the
// emulator's direction carries the bus interface's commands ("XB" with its message, the set-up
// commands) and the tool's direction the interface's receive forms, in front of which the
// interface's answer to each command (its echo, ExpectEcho) is passed over.
class CFrameCutter {
public:
    using Bytes = std::vector<uint8_t>;

    CFrameCutter(Protocol protocol, CaptureDirection direction);
    ~CFrameCutter();
    CFrameCutter(const CFrameCutter&) = delete;
    CFrameCutter& operator=(const CFrameCutter&) = delete;

    // The frames the bytes complete, in order.
    std::vector<Bytes> Take(const uint8_t* bytes, size_t count);
    // A frame whose bytes stopped coming: what arrived of it, now given up (empty when none waits).
    Bytes Expire();
    bool HasPartial() const { return m_assembler.Size() > 0; }
    // The next count bytes of this direction answer a command of the other one: they are no frame.
    void ExpectEcho(size_t count) { m_echoOwed += count; }

    // How many bytes the bus interface answers to the Class 2 command that begins the frame.
    static size_t InterfaceEchoLength(const Bytes& command);

private:
    // The frames complete in the assembler, taken out of it.
    void TakeFrames(std::vector<Bytes>* frames);

    std::unique_ptr<CRs232Callback> m_rule;
    CFrameAssembler m_assembler;
    size_t m_echoOwed = 0;
};

}  // namespace tarvik
