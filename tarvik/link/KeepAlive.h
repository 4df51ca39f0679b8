#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvik {

class CRs232Port;

// The loop that keeps the link to the far side alive for a protocol port: while the line is opened
// by the port, whenever the line has been silent for the idle time, it sends the protocol's request
// through the port under its lock and drops the answer; it looks again every pass time, or ends at
// once when stopped. It runs on a thread of its own and calls the port's virtual functions, so the
// most-derived port stops it in its destructor, before any part of the port goes.
class CKeepAlive {
public:
    // Every protocol's loop sends its request after this much silence, looking every pass.
    static constexpr uint32_t kIdleMs = 4000;
    static constexpr uint32_t kPassMs = 500;

    struct Exchange {
        uint32_t idleMs = kIdleMs;
        uint32_t passMs = kPassMs;
        // The request's data bytes, written at the port's transmit data; the port frames them.
        std::vector<uint8_t> request;
    };

    explicit CKeepAlive(CRs232Port& port) : m_port(port) {}
    ~CKeepAlive();
    CKeepAlive(const CKeepAlive&) = delete;
    CKeepAlive& operator=(const CKeepAlive&) = delete;

    // Set before the loop first starts, on the thread that made the port.
    void SetExchange(Exchange exchange) { m_exchange = std::move(exchange); }
    bool HasExchange() const { return !m_exchange.request.empty(); }

    // Starts the loop unless it runs already; the last receive time is reset first, so the first
    // request goes out on the first pass.
    void Start();
    // Ends the loop and waits for its thread (one exchange at most).
    void Stop();
    bool Running() const { return m_running.load(); }

private:
    void Loop();

    CRs232Port& m_port;
    Exchange m_exchange;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace tarvik
