/*
 * Plays the instrument's side of the device request on a loopback socket, with one background
 * thread that accepts a client, answers its lines and then takes the next. The constructor sets up
 * the listener and starts the thread last; the destructor raises the stop flag, joins and only
 * then closes the listener. The test's thread changes the device list under a mutex that the
 * serving thread also takes while it builds an answer, so a change applies from the next request
 * on. The stop flag and the request counter are atomics.
 */
#include "suite/ostrand/standin/InstrumentStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace ostrand {

namespace {

// Waits are cut into slices of this length so that the loops notice m_stop soon; it bounds how
// long the destructor sits in a poll.
constexpr int kPollMs = 50;
constexpr int kRequestMs = 2000;

}  // namespace

CInstrumentStandIn::CInstrumentStandIn(std::vector<std::string> devices, uint16_t port)
    : m_devices(std::move(devices)) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // After bind with port 0, getsockname fills in the port the system chose, which is what Port()
    // reports. If a step fails, m_listener stays -1 and no thread starts.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    // Started after m_listener and m_port are set, because Serve reads the listener at once.
    m_thread = std::thread([this] { Serve(); });
}

CInstrumentStandIn::~CInstrumentStandIn() {
    m_stop = true;
    if (m_thread.joinable()) {
        // The thread must be finished before the listener closes, since Serve may still be polling
        // it.
        m_thread.join();
    }
    if (m_listener >= 0) {
        close(m_listener);
    }
}

void CInstrumentStandIn::SetDevices(std::vector<std::string> devices) {
    const std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

void CInstrumentStandIn::SetListsDevices(bool lists) {
    const std::lock_guard lock(m_mutex);
    m_listsDevices = lists;
}

void CInstrumentStandIn::Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLifetimeMs);
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        pollfd wait{m_listener, POLLIN, 0};
        if (poll(&wait, 1, kPollMs) != 1) {
            continue;
        }
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Answer(client);
            close(client);
        }
    }
}

// One client at a time: each request line gets its answer until the client closes or goes quiet.
void CInstrumentStandIn::Answer(int client) {
    std::string pending;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestMs);
    // The limit runs from the start of this client's turn and requests do not extend it.
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        pollfd wait{client, POLLIN, 0};
        if (poll(&wait, 1, kPollMs) != 1) {
            continue;
        }
        char buffer[256];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t lineEnd;
        // One recv may hold several requests or part of one; complete lines are answered in order
        // and the rest waits in pending.
        while ((lineEnd = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            std::string answer;
            {
                // The lock covers only the building of the answer, so a slow send does not hold up
                // SetDevices.
                const std::lock_guard lock(m_mutex);
                if (line != "DEVICES" || !m_listsDevices) {
                    answer = "UNSUPPORTED\n";
                } else {
                    for (const std::string& device : m_devices) {
                        answer += "DEVICE " + device + "\n";
                    }
                    answer += "END\n";
                }
            }
            // Counted before the send, so a client that has its answer already finds the request
            // in Requests().
            ++m_requests;
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }
}

}  // namespace ostrand
