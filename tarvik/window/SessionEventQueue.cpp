/*
 * Both producers go through Push, and Take swaps the whole vector out under the same mutex, which
 * leaves it empty so that the next Push gives notice again.
 */
#include "tarvik/window/SessionEventQueue.h"

#include <utility>

namespace tarvik {

void CSessionEventQueue::AppendLine(const std::string& line) {
    Push({SessionEvent::Kind::Line, line, false});
}

void CSessionEventQueue::OnRunningChanged(bool running) {
    Push({SessionEvent::Kind::Running, {}, running});
}

std::vector<SessionEvent> CSessionEventQueue::Take() {
    std::vector<SessionEvent> events;
    std::lock_guard<std::mutex> guard(m_mutex);
    events.swap(m_events);
    return events;
}

void CSessionEventQueue::Push(SessionEvent event) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        wasEmpty = m_events.empty();
        m_events.push_back(std::move(event));
    }
    // One notice for everything that piles up until the window takes it.
    if (wasEmpty) {
        // Emitted after the lock is released: a directly connected slot may call Take, which locks
        // the same non-recursive mutex.
        emit Available();
    }
}

}  // namespace tarvik
