#pragma once
#include <QObject>
#include <mutex>
#include <string>
#include <vector>

#include "tarvik/IoLog.h"
#include "tarvik/Session.h"

namespace tarvik {

// One thing the session told the window: a log line, or a change of the control state.
struct SessionEvent {
    enum class Kind { Line, Running };
    Kind kind = Kind::Line;
    std::string line;
    bool running = false;
};

// Carries the log lines and the control-state changes of any thread to the window, in the order
// they were made. A caller only appends under a short lock of its own and, when the queue was empty,
// emits Available (queued to the window's thread); the window then takes everything at once. So the
// session thread never waits for the window, and a burst of lines becomes one batch.
class CSessionEventQueue : public QObject, public LogSink, public SessionObserver {
    Q_OBJECT

public:
    using QObject::QObject;

    void AppendLine(const std::string& line) override;
    void OnRunningChanged(bool running) override;

    std::vector<SessionEvent> Take();

signals:
    void Available();

private:
    void Push(SessionEvent event);

    std::mutex m_mutex;
    std::vector<SessionEvent> m_events;
};

}  // namespace tarvik
