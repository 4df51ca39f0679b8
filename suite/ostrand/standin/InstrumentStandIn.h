#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrand {

// An instrument for tests: it listens on 127.0.0.1 and answers Ostrand's device request with a list
// of its own. It stops when the object goes, or by itself after a bounded life.
class CInstrumentStandIn {
public:
    // port 0: a free port that the system picks (Port() tells which).
    explicit CInstrumentStandIn(std::vector<std::string> devices, uint16_t port = 0);
    ~CInstrumentStandIn();
    CInstrumentStandIn(const CInstrumentStandIn&) = delete;
    CInstrumentStandIn& operator=(const CInstrumentStandIn&) = delete;

    bool IsListening() const { return m_listener >= 0; }
    uint16_t Port() const { return m_port; }

    void SetDevices(std::vector<std::string> devices);
    // An instrument that answers "UNSUPPORTED" to the device request.
    void SetListsDevices(bool lists);
    // Requests answered so far.
    int Requests() const { return m_requests.load(); }

    static constexpr int kLifetimeMs = 60000;

private:
    void Serve();
    void Answer(int client);

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::vector<std::string> m_devices;
    bool m_listsDevices = true;
    std::thread m_thread;
};

}  // namespace ostrand
