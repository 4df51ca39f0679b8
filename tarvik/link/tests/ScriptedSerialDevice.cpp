/*
 * Plays a serial line in memory, timed by platform ticks and without a thread of its own. Delayed
 * bytes wait in a queue sorted by due tick and move to the input when a device call or a byte
 * count looks for them. The test and the device work on one line object under its mutex, which the
 * methods ending in Locked expect to be held already. A write puts its echo into the input at once
 * and schedules the tool's answer behind it.
 */
#include "tarvik/link/tests/ScriptedSerialDevice.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"

namespace link_test {

void ScriptedLine::Feed(const Bytes& bytes, uint32_t afterMs) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ScheduleLocked(bytes, afterMs);
}

// Without a delay the bytes go straight to the input; otherwise they join the queue at their due
// tick.
void ScriptedLine::ScheduleLocked(const Bytes& bytes, uint32_t afterMs) {
    if (afterMs == 0) {
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    } else {
        // The sum may wrap, so ticks are compared by signed difference: against a due of 5, a
        // queued arrival at 0xFFFFFFF0 gives -21, counts as earlier and stays ahead.
        const uint32_t due = platform::TickCount() + afterMs;
        // Arrivals keep their order: one due at the same time as another comes after it.
        auto at = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                               [due](const Arrival& a) { return static_cast<int32_t>(a.due - due) > 0; });
        m_scheduled.insert(at, Arrival{due, bytes});
    }
    // Delayed bytes need this too: a sleeping WaitForInput must shorten its sleep if they are due
    // before its planned wake-up.
    m_changed.notify_all();
}

void ScriptedLine::MoveDueLocked() {
    const uint32_t now = platform::TickCount();
    // With now at 100 and arrivals due at 95, 100 and 103, the first two move and the third ends
    // the loop.
    while (!m_scheduled.empty() && static_cast<int32_t>(now - m_scheduled.front().due) >= 0) {
        const Bytes& bytes = m_scheduled.front().bytes;
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
        m_scheduled.erase(m_scheduled.begin());
    }
}

void ScriptedLine::SetEchoBytes(int count) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_echoBytes = count;
}

void ScriptedLine::SetTool(std::function<Bytes(const Bytes&)> tool, uint32_t toolDelayMs,
                           uint32_t byteSpacingMs) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_tool = std::move(tool);
    m_toolDelayMs = toolDelayMs;
    m_byteSpacingMs = byteSpacingMs;
}

void ScriptedLine::Fail() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Nothing sets this back; after a failure a test needs a new line.
    m_failed = true;
    m_changed.notify_all();
}

void ScriptedLine::SetConfigureResult(bool ok) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_configureResult = ok;
}

std::vector<Bytes> ScriptedLine::Writes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writes;
}

size_t ScriptedLine::BytesWaiting() {
    std::lock_guard<std::mutex> guard(m_mutex);
    MoveDueLocked();
    return m_input.size();
}

int ScriptedLine::WaitCalls() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_waitCalls;
}

int ScriptedLine::Purges() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_purges;
}

platform::LineSettings ScriptedLine::Configured() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_configured;
}

bool ScriptedLine::Dtr() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_dtr;
}

bool ScriptedLine::Rts() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rts;
}

bool ScriptedSerialDevice::Configure(const platform::LineSettings& settings) {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    // Kept even when the call reports failure, so Configured and ReadBackBaud show the last
    // settings asked for.
    m_line->m_configured = settings;
    return !m_line->m_failed && m_line->m_configureResult;
}

bool ScriptedSerialDevice::SetDtr(bool high) {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    m_line->m_dtr = high;
    return !m_line->m_failed;
}

bool ScriptedSerialDevice::SetRts(bool high) {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    m_line->m_rts = high;
    return !m_line->m_failed;
}

bool ScriptedSerialDevice::Purge() {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    ++m_line->m_purges;
    // Bytes already due are moved first so that they are discarded too; later arrivals stay queued
    // and survive the purge.
    m_line->MoveDueLocked();
    m_line->m_input.clear();
    return !m_line->m_failed;
}

int ScriptedSerialDevice::BytesWaiting() {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    if (m_line->m_failed) {
        return -1;
    }
    m_line->MoveDueLocked();
    return static_cast<int>(m_line->m_input.size());
}

int ScriptedSerialDevice::Read(uint8_t* buffer, int maxBytes) {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    if (m_line->m_failed) {
        return -1;
    }
    m_line->MoveDueLocked();
    int count = 0;
    while (count < maxBytes && !m_line->m_input.empty()) {
        buffer[count++] = m_line->m_input.front();
        m_line->m_input.pop_front();
    }
    return count;
}

bool ScriptedSerialDevice::Write(const uint8_t* bytes, int length, uint32_t /*timeoutMs*/) {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    if (m_line->m_failed) {
        return false;
    }
    const Bytes written(bytes, bytes + length);
    m_line->m_writes.push_back(written);
    // For a write of 5 bytes, a setting of 2 echoes the first 2, 9 echoes all 5 and 0 none.
    const size_t echo = m_line->m_echoBytes < 0
                            ? written.size()
                            : std::min(written.size(), static_cast<size_t>(m_line->m_echoBytes));
    m_line->ScheduleLocked(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(echo)), 0);
    if (m_line->m_tool) {
        // The tool runs with m_mutex held, so it must not call the line's public methods, which
        // lock the same non-recursive mutex.
        const Bytes answer = m_line->m_tool(written);
        if (m_line->m_byteSpacingMs == 0) {
            if (!answer.empty()) {
                m_line->ScheduleLocked(answer, m_line->m_toolDelayMs);
            }
        } else {
            // Delay 5 and spacing 10 bring a three-byte answer at about 5, 15 and 25 ms.
            for (size_t i = 0; i < answer.size(); ++i) {
                m_line->ScheduleLocked(
                    {answer[i]}, m_line->m_toolDelayMs + static_cast<uint32_t>(i) * m_line->m_byteSpacingMs);
            }
        }
    }
    return true;
}

bool ScriptedSerialDevice::WaitForInput(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_line->m_mutex);
    ++m_line->m_waitCalls;
    const uint32_t deadline = platform::TickCount() + timeoutMs;
    // Each pass checks everything afresh, so a spurious wake-up does no harm. With a timeout of 50
    // from tick 1000 and an arrival due at 1005, the first pass sleeps about 5 ms and the next
    // returns true.
    for (;;) {
        if (m_line->m_failed) {
            return false;
        }
        m_line->MoveDueLocked();
        if (!m_line->m_input.empty()) {
            return true;
        }
        const uint32_t now = platform::TickCount();
        if (static_cast<int32_t>(now - deadline) >= 0) {
            return false;
        }
        uint32_t wake = deadline;
        if (!m_line->m_scheduled.empty() &&
            static_cast<int32_t>(m_line->m_scheduled.front().due - wake) < 0) {
            wake = m_line->m_scheduled.front().due;
        }
        // Sleeping releases the lock, so Feed and Fail can get in. If an arrival came due since
        // the queue was checked, wake - now is negative when signed and the 1 ms floom makes the
        // loop look again soon.
        m_line->m_changed.wait_for(guard, std::chrono::milliseconds(std::max<int32_t>(1, wake - now)));
    }
}

bool ScriptedSerialDevice::Failed() const {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    return m_line->m_failed;
}

uint32_t ScriptedSerialDevice::ReadBackBaud() {
    std::lock_guard<std::mutex> guard(m_line->m_mutex);
    return m_line->m_configured.baud;
}

ScriptedOpener::ScriptedOpener() : m_line(std::make_shared<ScriptedLine>()) {}

tarvik::DeviceOpener ScriptedOpener::Opener() {
    return [this](const std::string& name, platform::Echo echo,
                  std::string* error) -> std::unique_ptr<platform::SerialDevice> {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Recorded before the failure check, so refused openings count too, and one index in Names
        // and Echoes means one opening.
        m_names.push_back(name);
        m_echoes.push_back(echo);
        if (!m_failure.empty()) {
            *error = m_failure;
            return nullptr;
        }
        // The device stays on the line that is current now, whatever NewLine does later.
        return std::make_unique<ScriptedSerialDevice>(m_line);
    };
}

std::shared_ptr<ScriptedLine> ScriptedOpener::NewLine() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_line = std::make_shared<ScriptedLine>();
    return m_line;
}

void ScriptedOpener::FailWith(const std::string& reason) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failure = reason;
}

std::vector<std::string> ScriptedOpener::Names() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_names;
}

std::vector<platform::Echo> ScriptedOpener::Echoes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_echoes;
}

}  // namespace link_test
