/*
 * Predicts the size of a write's echo and passes line traffic to the log and the frame tap.
 */
#include "tarvik/link/LineMonitor.h"

#include <algorithm>

#include "tarvik/IoLog.h"

namespace tarvik {

namespace {

constexpr uint8_t kTransmitCommand = 'X';
constexpr uint16_t kTransmitAnswerLength = 7;
constexpr uint16_t kCommandAnswerExtra = 2;

}  // namespace

uint16_t EchoLength(EchoKind kind, const uint8_t* bytes, uint16_t length) {
    if (kind == EchoKind::Plain) {
        return length;
    }
    if (length > 0 && bytes[0] == kTransmitCommand) {
        return kTransmitAnswerLength;
    }
    // An empty write also lands here: 0 bytes give 2, 5 give 7.
    return static_cast<uint16_t>(length + kCommandAnswerExtra);
}

void CLineMonitor::Report(const uint8_t* bytes, unsigned count, bool received) const {
    if (m_monitor.load() == 0) {
        return;
    }
    // Clamped before narrowing: 65,536 would otherwise become 0, which shows all; a negative limit
    // does become 0.
    const auto limit = static_cast<uint16_t>(std::clamp(m_limit, 0, 0xFFFF));
    LogBytes(bytes, static_cast<uint16_t>(std::min(count, 0xFFFFu)), received, limit);
}

void CLineMonitor::Tap(bool fromTool, const uint8_t* bytes, unsigned count) const {
    if (m_options.frameTap && count > 0) {
        m_options.frameTap(fromTool, bytes, count);
    }
}

}  // namespace tarvik
