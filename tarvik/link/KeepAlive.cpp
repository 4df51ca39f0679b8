/*
 * Runs a background thread that repeats a fixed request whenever the line has been idle long
 * enough. It ends on Stop or once the port no longer holds the line open.
 */
#include "tarvik/link/KeepAlive.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "tarvik/link/Rs232Port.h"

namespace tarvik {

CKeepAlive::~CKeepAlive() {
    Stop();
}

void CKeepAlive::Start() {
    if (m_running.load()) {
        return;
    }
    // A loop that ended by itself leaves its thread joinable, and assigning over a joinable
    // std::thread terminates the program.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CRs232Port::SetLastReceiveTime(0);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = false;
    }
    m_running.store(true);
    m_thread = std::thread(&CKeepAlive::Loop, this);
}

void CKeepAlive::Loop() {
    const auto requestLength = static_cast<int>(m_exchange.request.size());
    for (;;) {
        if (m_port.LineOpenedByThisPort() == 0) {
            break;
        }
        // Unsigned subtraction keeps the idle time right when the tick count wraps.
        if (platform::TickCount() - CRs232Port::LastReceiveTime() >= m_exchange.idleMs) {
            // Held from filling the transmit data until the answer is read.
            m_port.Lock();
            std::copy(m_exchange.request.begin(), m_exchange.request.end(), m_port.GetTransmitData());
            m_port.Send(0, requestLength);
            m_port.Receive();  // the answer is not looked at: the exchange only keeps the link alive
            m_port.Unlock();
        }
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_wake.wait_for(guard, std::chrono::milliseconds(m_exchange.passMs), [this] { return m_stop; })) {
            break;
        }
    }
    m_running.store(false);
}

void CKeepAlive::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joins the loop, so it must not run on the loop's own thread.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace tarvik
