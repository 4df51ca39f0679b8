#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tarvik {

// A positive answer's first byte on Class 2 and KW2000: the service plus 0x40.
inline constexpr uint8_t kPositiveOffset = 0x40;
inline constexpr uint8_t kNegativeAnswer = 0x7F;

constexpr uint8_t PositiveAnswer(uint8_t service) {
    return static_cast<uint8_t>(service + kPositiveOffset);
}

// What a responder answers to one request: nothing, or one or more messages (Class 2 answers a read
// of defined messages with one message per identifier). The responder only says what; the one send
// path of the transaction base frames and writes it, with the session's faults.
class CReply {
public:
    using Message = std::vector<uint8_t>;

    // No answer: the request still keeps the link alive.
    CReply() = default;
    CReply(std::initializer_list<uint8_t> bytes) : m_messages{Message(bytes)} {}
    CReply(const uint8_t* bytes, size_t count) : m_messages{Message(bytes, bytes + count)} {}

    // The refusal of a service: 7F SERVICE, the request bytes it echoes, CODE.
    static CReply Negative(uint8_t service, uint8_t code, const uint8_t* echo = nullptr,
                           size_t echoCount = 0) {
        Message message;
        message.reserve(3 + echoCount);
        message.push_back(kNegativeAnswer);
        message.push_back(service);
        if (echo != nullptr) {
            message.insert(message.end(), echo, echo + echoCount);
        }
        message.push_back(code);
        CReply reply;
        reply.m_messages.push_back(std::move(message));
        return reply;
    }

    // One more message of the same answer, sent after the others.
    void Add(CReply next) {
        for (Message& message : next.m_messages) {
            m_messages.push_back(std::move(message));
        }
    }

    bool IsEmpty() const { return m_messages.empty(); }
    const std::vector<Message>& Messages() const { return m_messages; }

private:
    std::vector<Message> m_messages;
};

}  // namespace tarvik
