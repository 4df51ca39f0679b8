#include "tarvik/capture/FrameCutter.h"

#include <algorithm>

#include "tarvik/NumberText.h"
#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/Class2Callback.h"
#include "tarvik/link/Kw2000Callback.h"

namespace tarvik {

namespace {

constexpr uint8_t kCommandEnd = '\r';
constexpr uint8_t kTransmitCommand = 'X';
// "XB", four hexadecimal digits of the message length and a carriage return.
constexpr unsigned kTransmitPrefix = 7;
constexpr size_t kTransmitEcho = 7;
// A command that is not ended within this many bytes is no command.
constexpr unsigned kLongestPlainCommand = 32;

// What the PC writes to the Class 2 bus interface: "XB" with the length of the message that
// follows the carriage return (header and data) and its checksum, or a plain command ended by a
// carriage return ("C1", "M3", "CB").
class CInterfaceCommandRule : public CRs232Callback {
public:
    unsigned IsComplete(const unsigned char* buffer, unsigned count) override {
        if (buffer == nullptr || count == 0) {
            return 0;
        }
        if (buffer[0] == kTransmitCommand) {
            if (count < kTransmitPrefix || TransmitLength(buffer) < 0) {
                return 0;
            }
            const unsigned total = kTransmitPrefix + static_cast<unsigned>(TransmitLength(buffer)) + 1;
            return count >= total ? total : 0;
        }
        const unsigned char* end =
            std::find(buffer, buffer + std::min(count, kLongestPlainCommand), kCommandEnd);
        return end < buffer + std::min(count, kLongestPlainCommand) ? static_cast<unsigned>(end - buffer) + 1
                                                                    : 0;
    }

    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override {
        if (buffer == nullptr || count == 0) {
            return false;
        }
        if (buffer[0] == kTransmitCommand) {
            return count >= kTransmitPrefix && TransmitLength(buffer) < 0;
        }
        return count >= kLongestPlainCommand &&
               std::find(buffer, buffer + kLongestPlainCommand, kCommandEnd) == buffer + kLongestPlainCommand;
    }

private:
    // The message length of a transmit command's prefix, or -1 when the prefix is malformed.
    static int TransmitLength(const unsigned char* prefix) {
        int length = 0;
        for (unsigned i = 2; i < 6; ++i) {
            const int digit = HexDigit(static_cast<char>(prefix[i]));
            if (digit < 0) {
                return -1;
            }
            length = length * 16 + digit;
        }
        return prefix[6] == kCommandEnd ? length : -1;
    }
};

std::unique_ptr<CRs232Callback> RuleOf(Protocol protocol, CaptureDirection direction) {
    switch (protocol) {
        case kProtocolAldl:
            return std::make_unique<CAldlCallback>();
        case kProtocolKw2000: {
            // The capture reads the whole line: the answers to the tester as well as the requests.
            auto rule = std::make_unique<CKw2000Callback>();
            rule->AcceptEveryTarget();
            return rule;
        }
        case kProtocolClass2:
            if (direction == CaptureDirection::FromTool) {
                return std::make_unique<CClass2Callback>();
            }
            return std::make_unique<CInterfaceCommandRule>();
        default:
            return std::make_unique<CRs232Callback>();
    }
}

}  // namespace

CFrameCutter::CFrameCutter(Protocol protocol, CaptureDirection direction)
    : m_rule(RuleOf(protocol, direction)) {}

CFrameCutter::~CFrameCutter() = default;

size_t CFrameCutter::InterfaceEchoLength(const Bytes& command) {
    if (!command.empty() && command[0] == kTransmitCommand) {
        return kTransmitEcho;
    }
    // The set-up commands are answered with a fixed count; any other command with itself and "OK".
    if (command.size() == 3 && command[2] == kCommandEnd) {
        if ((command[0] == 'C' && command[1] == '1') || (command[0] == 'M' && command[1] == '3')) {
            return 1;
        }
        if (command[0] == 'C' && command[1] == 'B') {
            return 3;
        }
    }
    return command.size() + 2;
}

void CFrameCutter::TakeFrames(std::vector<Bytes>* frames) {
    while (const unsigned length = m_assembler.FindFrame(*m_rule)) {
        m_assembler.Consume(m_assembler.Start());  // bytes that could begin no frame
        frames->emplace_back(m_assembler.Data(), m_assembler.Data() + length);
        m_assembler.Consume(length);
    }
}

std::vector<CFrameCutter::Bytes> CFrameCutter::Take(const uint8_t* bytes, size_t count) {
    std::vector<Bytes> frames;
    // The interface's answers come first: they are owed to commands written before these bytes.
    if (m_echoOwed > 0 && m_assembler.Size() == 0) {
        const size_t echo = std::min(count, m_echoOwed);
        m_echoOwed -= echo;
        bytes += echo;
        count -= echo;
    }
    while (count > 0) {
        if (m_assembler.Full()) {
            // A full buffer holds no frame: what it holds is given up to make room.
            m_assembler.Clear();
        }
        const unsigned taken =
            m_assembler.Append(bytes, static_cast<unsigned>(std::min<size_t>(count, 0xFFFFFFFFu)));
        bytes += taken;
        count -= taken;
        TakeFrames(&frames);
    }
    // What can never begin a frame goes at once; a frame's beginning stays.
    m_assembler.Consume(m_assembler.Start());
    return frames;
}

CFrameCutter::Bytes CFrameCutter::Expire() {
    Bytes rest(m_assembler.Data(), m_assembler.Data() + m_assembler.Size());
    m_assembler.Clear();
    return rest;
}

}  // namespace tarvik
