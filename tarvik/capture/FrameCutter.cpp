#include "tarvik/capture/FrameCutter.h"

#include "tarvik/NumberText.h"
#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/Class2Callback.h"
#include "tarvik/link/Kw2000Callback.h"

namespace tarvik {

namespace {

constexpr uint8_t kCommandEnd = '\r';
constexpr uint8_t kTransmitCommand = 'X';
// "XB", four hexadecimal digits of the message length and a carriage return.
constexpr size_t kTransmitPrefix = 7;
constexpr size_t kTransmitEcho = 7;
// A command that is not ended within this many bytes is no command.
constexpr size_t kLongestPlainCommand = 32;

// The length of the bus interface command at the front of the bytes; 0 while it is incomplete.
size_t CommandLength(const std::vector<uint8_t>& bytes, bool* never) {
    *never = false;
    if (bytes.empty()) {
        return 0;
    }
    if (bytes[0] == kTransmitCommand) {
        if (bytes.size() < kTransmitPrefix) {
            return 0;
        }
        size_t length = 0;
        for (size_t i = 2; i < 6; ++i) {
            const int digit = HexDigit(static_cast<char>(bytes[i]));
            if (digit < 0) {
                *never = true;
                return 0;
            }
            length = length * 16 + static_cast<size_t>(digit);
        }
        if (bytes[6] != kCommandEnd) {
            *never = true;
            return 0;
        }
        // The message (header and data) and its checksum follow the carriage return.
        const size_t total = kTransmitPrefix + length + 1;
        return bytes.size() >= total ? total : 0;
    }
    for (size_t i = 0; i < bytes.size() && i < kLongestPlainCommand; ++i) {
        if (bytes[i] == kCommandEnd) {
            return i + 1;
        }
    }
    *never = bytes.size() >= kLongestPlainCommand;
    return 0;
}

}  // namespace

CFrameCutter::CFrameCutter(Protocol protocol, CaptureDirection direction)
    : m_protocol(protocol), m_direction(direction) {
    switch (protocol) {
        case kProtocolAldl:
            m_test = std::make_unique<CAldlCallback>();
            break;
        case kProtocolKw2000:
            m_test = std::make_unique<CKw2000Callback>();
            break;
        case kProtocolClass2:
            if (direction == CaptureDirection::FromTool) {
                m_test = std::make_unique<CClass2Callback>();
            }
            break;
        default:
            m_test = std::make_unique<CRs232Callback>();
            break;
    }
}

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

size_t CFrameCutter::CompleteLength(size_t* skip) const {
    *skip = 0;
    if (!m_test) {
        bool never = false;
        const size_t length = CommandLength(m_pending, &never);
        *skip = never ? 1 : 0;
        return length;
    }
    const auto* data = m_pending.data();
    const auto count = static_cast<unsigned>(m_pending.size());
    if (m_test->CanNeverComplete(data, count)) {
        *skip = 1;
        return 0;
    }
    const unsigned length = m_test->IsComplete(data, count);
    return length <= count ? length : 0;
}

std::vector<CFrameCutter::Bytes> CFrameCutter::Take(const uint8_t* bytes, size_t count) {
    std::vector<Bytes> frames;
    size_t start = 0;
    // The interface's answers come first: they are owed to commands written before these bytes.
    if (m_echoOwed > 0 && m_pending.empty()) {
        start = std::min(count, m_echoOwed);
        m_echoOwed -= start;
    }
    m_pending.insert(m_pending.end(), bytes + start, bytes + count);
    while (!m_pending.empty()) {
        size_t skip = 0;
        const size_t length = CompleteLength(&skip);
        if (skip > 0) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(skip));
            continue;
        }
        if (length == 0) {
            break;
        }
        frames.emplace_back(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(length));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(length));
    }
    return frames;
}

CFrameCutter::Bytes CFrameCutter::Expire() {
    Bytes rest;
    rest.swap(m_pending);
    return rest;
}

}  // namespace tarvik
