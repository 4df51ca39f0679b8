/*
 * Moves bytes between the serial line and the bus interface object, and lets a test speak as the
 * tool behind it. Pump reads the line, feeds the interface, writes back its answers and queues the
 * commands and bus messages it yields. Next, which Request and Connect rely on, pumps while the
 * message queue is empty, so the line is served only during these calls.
 */
#include "tests/class2/InterfaceLine.h"

namespace class2_tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Milliseconds kPumpStep{10};
const Bytes kModuleHeader{0x64, 0xF0, 0x10};
const Bytes kToolHeader{0x6C, 0x10, 0xF0};

}  // namespace

std::string Hex(const Bytes& bytes) {
    return class2bus::HexLine(bytes);
}

void InterfaceLine::Pump(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // The deadline is checked after the body, so even a zero limit gives one read.
    do {
        const Bytes bytes = m_line.Read(5000, kPumpStep);
        const auto now = Clock::now();
        if (!bytes.empty()) {
            m_lastByte = now;
        }
        // Silence is measured from a member, so it keeps growing across separate Pump calls until
        // a byte arrives.
        const auto silent = std::chrono::duration_cast<Milliseconds>(now - m_lastByte).count();
        const Bytes answer = bytes.empty() ? m_interface.Idle(static_cast<uint32_t>(silent))
                                           : m_interface.FromPc(bytes.data(), bytes.size());
        if (!answer.empty()) {
            m_line.Write(answer);
        }
        for (Bytes& command : m_interface.TakeCommands()) {
            m_commands.push_back(std::move(command));
        }
        for (Bytes& message : m_interface.TakeBusMessages()) {
            m_messages.push_back(std::move(message));
        }
    } while (Clock::now() < deadline);
}

std::optional<Bytes> InterfaceLine::Next(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // A message already queued is returned at once, without pumping.
    while (m_messages.empty() && Clock::now() < deadline) {
        Pump(kPumpStep);
    }
    if (m_messages.empty()) {
        return std::nullopt;
    }
    Bytes message = std::move(m_messages.front());
    m_messages.pop_front();
    // For example, 64 F0 10 50 02 passes and yields 50 02.
    if (message.size() < 3 || !std::equal(kModuleHeader.begin(), kModuleHeader.end(), message.begin())) {
        return Bytes{};  // a message with another header shows as an empty one
    }
    return Bytes(message.begin() + 3, message.end());
}

bool InterfaceLine::Send(const Bytes& data) {
    Bytes message = kToolHeader;
    message.insert(message.end(), data.begin(), data.end());
    Bytes frame;
    return class2bus::ToReceiveForm(message, &frame) && m_line.Write(frame);
}

std::optional<Bytes> InterfaceLine::Request(const Bytes& data, Milliseconds limit) {
    if (!Send(data)) {
        return std::nullopt;
    }
    return Next(limit);
}

bool InterfaceLine::Connect(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!m_interface.SetUp() && Clock::now() < deadline) {
        Pump(kPumpStep);
    }
    while (Clock::now() < deadline) {
        // A message between two attempts is purged; the tool asks again until it is answered.
        Send({0x10, 0x02});
        const std::optional<Bytes> answer = Next(Milliseconds(700));
        // A timeout (nullopt) or a different message compares unequal, so the request is sent
        // again until the deadline.
        if (answer == Bytes{0x50, 0x02}) {
            return true;
        }
    }
    return false;
}

}  // namespace class2_tool
