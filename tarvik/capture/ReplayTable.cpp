/*
 * Groups a capture's frames into requests with their answers, then hands the answers out in turn
 * as a request is repeated.
 */
#include "tarvik/capture/ReplayTable.h"

namespace tarvik {

CReplayTable::CReplayTable(const Capture& capture) {
    Answer* current = nullptr;
    uint64_t requestTime = 0;
    for (const CaptureFrame& frame : capture.frames) {
        if (frame.direction == CaptureDirection::FromTool) {
            Recorded& recorded = m_answers[frame.bytes];
            recorded.answers.emplace_back();
            // Stays valid until the next request: map nodes do not move, and the vector grows only
            // where current is set anew.
            current = &recorded.answers.back();
            requestTime = frame.microseconds;
            continue;
        }
        // What the controller sent before any request (an announcement) answers nothing.
        if (current != nullptr) {
            // Counted from the request, not from the frame before: a request at 1000 with frames
            // at 1500 and 2200 gives 500 and 1200. A time earlier than the request gives 0 instead
            // of wrapping round.
            const uint64_t delay = frame.microseconds >= requestTime ? frame.microseconds - requestTime : 0;
            current->push_back({delay, frame.bytes});
        }
    }
}

const CReplayTable::Answer* CReplayTable::Next(const std::vector<uint8_t>& request) {
    const auto found = m_answers.find(request);
    if (found == m_answers.end()) {
        return nullptr;
    }
    Recorded& recorded = found->second;
    // In range because an entry is made together with its first answer; with two answers next goes
    // 0, 1 and stays at 1.
    const Answer* answer = &recorded.answers[recorded.next];
    if (recorded.next + 1 < recorded.answers.size()) {
        ++recorded.next;
    }
    return answer;
}

}  // namespace tarvik
