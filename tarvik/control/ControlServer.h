#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/Deadline.h"
#include "platform/LocalSocketServer.h"
#include "tarvik/control/ControlLines.h"
#include "tarvik/control/ControlRequest.h"

namespace tarvik {

class CSession;

// Opens the control socket at path (see platform::LocalSocketServer::Listen). Null with a one-line
// *error.
std::unique_ptr<platform::LocalSocketServer> OpenControlSocket(const std::string& path, std::string* error);

// Serves the control socket's clients on a thread of its own: JSON requests, one a line, answered
// in order on each connection. What reads is answered on that thread; what changes the session is
// queued to the session thread (CSession::Post) and answered once it has been carried out, so a
// tool's request and a control command never meet halfway. A connection that waits (a wait request,
// a command not yet carried out) holds up only its own later requests.
class CControlServer {
public:
    // line: the line the session serves, as status shows it. onStop: what a stop request does after
    // the session has been told to stop (the headless program ends itself there).
    CControlServer(std::unique_ptr<platform::LocalSocketServer> socket, CSession& session, std::string line,
                   std::function<void()> onStop);
    // Ends the thread and closes every client and the socket.
    ~CControlServer();
    CControlServer(const CControlServer&) = delete;
    CControlServer& operator=(const CControlServer&) = delete;

private:
    struct Completions;
    struct PendingWait {
        ControlRequest request;
        platform::Deadline deadline;
    };
    struct Connection {
        uint64_t serial = 0;
        CControlLines lines;
        std::vector<CControlLines::Line> queued;
        size_t next = 0;    // the first queued line not yet taken
        bool busy = false;  // a command of this connection is being carried out on the session thread
        std::optional<PendingWait> wait;
    };
    class Events;

    void Run();
    // Takes the connection's queued lines until one has to wait.
    void Serve(int client, Connection& connection);
    // Answers a line at once, or starts what answers it later (then the connection is busy).
    void Handle(int client, Connection& connection, const CControlLines::Line& line);
    // The answer to a wait whose condition holds or whose time is up; empty while it goes on.
    std::string CheckWait(const PendingWait& wait) const;
    void DeliverCompletions();
    // Queues a state change to the session thread; its answer is delivered on this thread.
    void Queue(int client, Connection& connection, std::function<std::string()> command);

    std::string StatusAnswer(const ControlRequest& request) const;
    std::string ReadAnswer(const ControlRequest& request) const;

    std::unique_ptr<platform::LocalSocketServer> m_socket;
    CSession& m_session;
    const std::string m_line;
    const std::function<void()> m_onStop;
    std::shared_ptr<Completions> m_completions;
    std::map<int, Connection> m_connections;
    uint64_t m_nextSerial = 1;
    std::thread m_thread;
};

}  // namespace tarvik
