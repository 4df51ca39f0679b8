#include "tools/class2bus/BusInterface.h"

#include <cctype>
#include <cstdio>

namespace class2bus {

namespace {

constexpr size_t kCommandPrefix = 7;  // "XB", four hexadecimal digits, carriage return
constexpr size_t kHeader = 3;
constexpr size_t kMaxShortData = 10;
constexpr uint8_t kLongForm = 0xFF;
constexpr uint8_t kShortBase = 0xF4;
// Status bytes of the interface after the message's checksum: three in the short form, one in the
// long form, so that both forms carry eight bytes besides the data.
constexpr size_t kShortStatus = 3;
constexpr size_t kLongStatus = 1;
const Bytes kOk{'O', 'K'};
// Every command starting with 'X' is answered with this many bytes: the PC reads exactly that many
// back after writing one.
constexpr size_t kTransmitEcho = 7;
constexpr uint8_t kPrompt = '>';

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The count of a transmit command at the front of bytes (header and data), or -1 when the front is
// not the start of one.
int TransmitCount(const Bytes& bytes) {
    if (bytes.size() < kCommandPrefix || bytes[0] != 'X' || bytes[1] != 'B' || bytes[6] != '\r') {
        return -1;
    }
    int count = 0;
    for (size_t i = 2; i < 6; ++i) {
        const int digit = HexValue(bytes[i]);
        if (digit < 0) {
            return -1;
        }
        count = count * 16 + digit;
    }
    return count;
}

// The front of bytes may still become a transmit command: "XB", hexadecimal digits, a carriage
// return, as far as they have come.
bool CouldBeTransmit(const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size() && i < kCommandPrefix; ++i) {
        const uint8_t c = bytes[i];
        const bool fits = i == 0 ? c == 'X' : i == 1 ? c == 'B' : i < 6 ? HexValue(c) >= 0 : c == '\r';
        if (!fits) {
            return false;
        }
    }
    return !bytes.empty();
}

uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return static_cast<uint8_t>(-sum);
}

}  // namespace

Bytes CBusInterface::FromPc(const uint8_t* bytes, size_t count) {
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    return Drain();
}

Bytes CBusInterface::Idle(uint32_t silentMs) {
    Bytes answer = Drain();
    const uint32_t needed = CouldBeTransmit(m_pending) ? kTransmitSilenceMs : kPlainSilenceMs;
    if (!m_pending.empty() && silentMs >= needed) {
        const Bytes more = AnswerPlain(m_pending.size());
        answer.insert(answer.end(), more.begin(), more.end());
    }
    return answer;
}

Bytes CBusInterface::Drain() {
    Bytes answer;
    while (!m_pending.empty()) {
        if (CouldBeTransmit(m_pending) && m_pending.size() < kCommandPrefix) {
            break;  // a transmit command whose count has not arrived yet
        }
        const int count = TransmitCount(m_pending);
        if (count >= 0) {
            const size_t length = kCommandPrefix + static_cast<size_t>(count) + 1;
            if (m_pending.size() < length) {
                break;
            }
            const uint8_t* message = m_pending.data() + kCommandPrefix;
            if (Checksum(message, static_cast<size_t>(count)) == m_pending[length - 1]) {
                m_messages.emplace_back(message, message + count);
            } else {
                ++m_badChecksums;
            }
            m_commands.emplace_back(m_pending.begin(),
                                    m_pending.begin() + static_cast<std::ptrdiff_t>(length));
            answer.insert(answer.end(), m_pending.begin(), m_pending.begin() + kCommandPrefix);
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
            continue;
        }
        size_t end = 0;
        while (end < m_pending.size() && m_pending[end] != '\r') {
            ++end;
        }
        if (end == m_pending.size()) {
            break;  // the carriage return has not come yet
        }
        const Bytes more = AnswerPlain(end + 1);
        answer.insert(answer.end(), more.begin(), more.end());
    }
    return answer;
}

Bytes CBusInterface::AnswerPlain(size_t length) {
    const Bytes command(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
    m_commands.push_back(command);
    const std::string text(command.begin(), command.end());
    if (text == "C1\r" || text == "M3\r") {
        return {'>'};
    }
    if (text == "CB\r") {
        m_setUp = true;
        return {'O', 'K', '>'};
    }
    Bytes answer = command;
    answer.insert(answer.end(), kOk.begin(), kOk.end());
    if (command[0] == 'X') {
        answer.resize(kTransmitEcho, kPrompt);
    }
    return answer;
}

std::vector<Bytes> CBusInterface::TakeBusMessages() {
    std::vector<Bytes> messages;
    messages.swap(m_messages);
    return messages;
}

std::vector<Bytes> CBusInterface::TakeCommands() {
    std::vector<Bytes> commands;
    commands.swap(m_commands);
    return commands;
}

bool ToReceiveForm(const Bytes& message, Bytes* frame) {
    if (frame == nullptr || message.size() <= kHeader) {
        return false;
    }
    const size_t data = message.size() - kHeader;
    if (data > 0xFFFF - 2) {
        return false;
    }
    size_t status = kShortStatus;
    if (data <= kMaxShortData) {
        *frame = {static_cast<uint8_t>(kShortBase + data)};
    } else {
        const size_t length = data + 2;
        *frame = {kLongForm, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
        status = kLongStatus;
    }
    frame->insert(frame->end(), message.begin(), message.end());
    frame->push_back(Checksum(message.data(), message.size()));
    frame->insert(frame->end(), status, 0x00);
    return true;
}

bool ParseHexLine(const std::string& line, Bytes* bytes) {
    bytes->clear();
    int high = -1;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) {
                return false;  // a byte is two digits
            }
            continue;
        }
        const int digit = HexValue(static_cast<uint8_t>(c));
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes->push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

std::string HexLine(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace class2bus
