#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "tarvik/capture/CaptureFile.h"

namespace tarvik {

// What a capture says the controller answered: for each request (the whole frame from the tool), in
// the order the request came, the frames that followed it before the tool's next frame, each with
// its delay after the request. Asked for a request's answer again and again, the table gives the
// n-th recorded answer the n-th time and the last one from then on.
class CReplayTable {
public:
    struct AnswerFrame {
        uint64_t delayMicroseconds = 0;
        std::vector<uint8_t> bytes;
    };
    // The frames of one answer; none when the controller did not answer.
    using Answer = std::vector<AnswerFrame>;

    explicit CReplayTable(const Capture& capture);

    // The next answer to the request; null when the capture never saw it.
    const Answer* Next(const std::vector<uint8_t>& request);

    size_t RequestCount() const { return m_answers.size(); }

private:
    struct Recorded {
        std::vector<Answer> answers;
        size_t next = 0;
    };
    std::map<std::vector<uint8_t>, Recorded> m_answers;
};

}  // namespace tarvik
