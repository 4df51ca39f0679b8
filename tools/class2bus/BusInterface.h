#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Class 2 bus interface as the emulator's link sees it from the other end of its serial line:
// ASCII commands from the PC ("C1", "M3", "CB" set it up; "XB" and four hexadecimal digits carry a
// bus message), each answered at once, and bus messages passed to the PC in the short or long
// receive form. Pure logic, without a line: the program and the tests feed it bytes.
namespace class2bus {

using Bytes = std::vector<uint8_t>;

class CBusInterface {
public:
    // How long the PC must fall silent before a command without its carriage return is taken as it
    // stands: a plain command soon, a transmit command (which carries binary data after its count)
    // only after a pause no writer of a whole command makes.
    static constexpr uint32_t kPlainSilenceMs = 30;
    static constexpr uint32_t kTransmitSilenceMs = 1000;

    // Takes bytes the PC wrote; returns what the interface answers: 1 byte to "C1" and "M3", 3 to
    // "CB", 7 bytes to every command that starts with 'X' (the 7 command bytes of an "XB" command,
    // which the PC reads back as the command's echo), and to any other command (ended by a carriage
    // return, or by the PC falling silent) its bytes followed by "OK".
    Bytes FromPc(const uint8_t* bytes, size_t count);
    // The PC has been silent for silentMs: a command still waiting for the rest of its bytes is taken
    // as it stands once the silence is long enough for its kind.
    Bytes Idle(uint32_t silentMs);
    // The interface was set up before (it kept its set-up while powered): bus messages pass at once.
    void AssumeSetUp() { m_setUp = true; }

    // The bus messages (header and data) the PC sent since the last call, and every command as it
    // came, in order.
    std::vector<Bytes> TakeBusMessages();
    std::vector<Bytes> TakeCommands();
    // Transmit commands whose checksum did not match; their message was not passed on.
    int BadChecksums() const { return m_badChecksums; }
    // The PC has sent the last set-up command ("CB"): from then on bus messages are passed to it.
    bool SetUp() const { return m_setUp; }

private:
    // Answers the commands complete at the front of the pending bytes.
    Bytes Drain();
    Bytes AnswerPlain(size_t length);

    Bytes m_pending;
    std::vector<Bytes> m_messages;
    std::vector<Bytes> m_commands;
    int m_badChecksums = 0;
    bool m_setUp = false;
};

// A bus message (type, destination, source, data) in the receive form the PC reads: the short form
// for 1 to 10 data bytes, the long form for more. False when the message has no data byte: neither
// form can carry it.
bool ToReceiveForm(const Bytes& message, Bytes* frame);

// "6C 10 F0 10 02" (blanks optional between bytes) to bytes; false for anything else.
bool ParseHexLine(const std::string& line, Bytes* bytes);
// Bytes as "64 F0 10 50 02".
std::string HexLine(const Bytes& bytes);

}  // namespace class2bus
