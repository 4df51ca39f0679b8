/*
 * Runs one thread that polls the control socket and answers JSON request lines. Bytes go from
 * Events::OnBytes into the connection's queue, and Serve passes them line by line to Handle.
 * Status and read are answered on the spot, a wait is parked in the connection and looked at again
 * by Run, and write, load, save and faults go through Queue to the session. Their answers return
 * through Completions, guarded by a mutex, and DeliverCompletions sends them and resumes the
 * connection. The connection map is used by the server's thread alone and has no lock.
 */
#include "tarvik/control/ControlServer.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "tarvik/IoLog.h"
#include "tarvik/MemoryImages.h"
#include "tarvik/Session.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/control/ControlMemory.h"

namespace tarvik {

namespace {

using nlohmann::json;

// How often a pending wait looks at the session: often enough that waited_ms is close, rarely
// enough that a waiting client costs next to nothing.
constexpr uint32_t kWaitCheckMs = 5;
// Can be long because nothing depends on this timer: a finished command and the destructor both
// wake the poll.
constexpr uint32_t kIdlePollMs = 60000;

// At least six digits, more when the value needs them: 0x400 gives 000400, 0xFFFFFF00 gives
// FFFFFF00.
std::string Hex6(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.6X", static_cast<unsigned>(value));
    return text;
}

std::string Plural(uint64_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

// The answers of commands carried out on the session thread, handed to the server's thread. Shared
// with the queued commands, which may outlive the server when the session carries them out late.
struct CControlServer::Completions {
    // The serial goes with the client number because a number can be taken over by a later
    // connection before the answer is ready.
    struct Done {
        int client;
        uint64_t serial;
        std::string answer;
    };
    std::mutex mutex;
    std::vector<Done> done;
    platform::LocalSocketServer* socket = nullptr;  // null once the server is gone

    // Called on the session thread. Wake happens under the mutex, so the destructor, which clears
    // the pointer under the same mutex, cannot let the socket go in the middle of it.
    void Add(Done item) {
        std::lock_guard<std::mutex> guard(mutex);
        if (socket == nullptr) {
            return;
        }
        done.push_back(std::move(item));
        socket->Wake();
    }
};

// Run owns the one instance and hands it to Poll, so these callbacks change the connection map
// without a lock.
class CControlServer::Events : public platform::LocalSocketServer::Handler {
public:
    explicit Events(CControlServer& server) : m_server(server) {}
    void OnAccepted(int client) override {
        // Erased first because operator[] would otherwise hand back what an earlier connection
        // left under the same number, with its queue and busy flag.
        m_server.m_connections.erase(client);
        m_server.m_connections[client].serial = m_server.m_nextSerial++;
    }
    void OnRefused(const std::string& reason) override { LogLine("control: " + reason); }
    void OnBytes(int client, const char* bytes, size_t count) override {
        auto found = m_server.m_connections.find(client);
        if (found == m_server.m_connections.end()) {
            return;
        }
        Connection& connection = found->second;
        // Lines that arrive while a command or a wait is pending just stay queued: Serve returns
        // at once and is called again when the answer has gone out.
        for (CControlLines::Line& line : connection.lines.Append(bytes, count)) {
            connection.queued.push_back(std::move(line));
        }
        m_server.Serve(client, connection);
    }
    // Drops the queued lines and a pending wait. A command already posted is still carried out;
    // its answer then finds no matching connection.
    void OnClosed(int client) override { m_server.m_connections.erase(client); }

private:
    CControlServer& m_server;
};

std::unique_ptr<platform::LocalSocketServer> OpenControlSocket(const std::string& path, std::string* error) {
    return platform::LocalSocketServer::Listen(
        path, ControlRefusal(nullptr, "This emulator takes control commands from its own user only."), error);
}

CControlServer::CControlServer(std::unique_ptr<platform::LocalSocketServer> socket, CSession& session,
                               std::string line, std::function<void()> onStop)
    : m_socket(std::move(socket)),
      m_session(session),
      m_line(std::move(line)),
      m_onStop(std::move(onStop)),
      m_completions(std::make_shared<Completions>()) {
    m_completions->socket = m_socket.get();
    LogLine("control: listening on " + m_socket->Path());
    // Started last, because Run uses the other members from its first step.
    m_thread = std::thread(&CControlServer::Run, this);
}

// The order matters. The pointer is cleared before Wake, or Run could look too early, find it
// still set and poll again for up to a minute. The join comes before the members are destroyed,
// since Run uses them. A command carried out later finds the null pointer and drops its answer.
CControlServer::~CControlServer() {
    {
        std::lock_guard<std::mutex> guard(m_completions->mutex);
        m_completions->socket = nullptr;
    }
    m_socket->Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CControlServer::Run() {
    Events events(*this);
    for (;;) {
        // The short poll is used only while some connection has a pending wait, since a wait's
        // condition is found by looking and wakes nobody.
        bool waiting = false;
        for (auto& [client, connection] : m_connections) {
            waiting = waiting || connection.wait.has_value();
        }
        m_socket->Poll(waiting ? kWaitCheckMs : kIdlePollMs, events);
        {
            // Looked at right after the poll, so that a server being destroyed delivers and serves
            // nothing more.
            std::lock_guard<std::mutex> guard(m_completions->mutex);
            if (m_completions->socket == nullptr) {
                return;
            }
        }
        DeliverCompletions();
        for (auto& [client, connection] : m_connections) {
            if (!connection.wait) {
                continue;
            }
            const std::string answer = CheckWait(*connection.wait);
            if (!answer.empty()) {
                // Cleared before Serve, whose loop does not run while a wait is set, but after
                // CheckWait, which reads it.
                connection.wait.reset();
                m_socket->Send(client, answer);
                Serve(client, connection);
            }
        }
    }
}

void CControlServer::DeliverCompletions() {
    std::vector<Completions::Done> done;
    {
        // Only the swap is done under the lock. Sending and serving can start further commands,
        // whose Add needs the same mutex.
        std::lock_guard<std::mutex> guard(m_completions->mutex);
        done.swap(m_completions->done);
    }
    for (Completions::Done& item : done) {
        auto found = m_connections.find(item.client);
        // A client that went away, and one that took its descriptor since, get nothing.
        if (found == m_connections.end() || found->second.serial != item.serial) {
            continue;
        }
        // The connection is free again only here, so its next line starts after this answer has
        // been sent.
        found->second.busy = false;
        m_socket->Send(item.client, item.answer);
        Serve(item.client, found->second);
    }
}

// With status, write, read queued, the first call answers status, posts the write and stops with
// next at 2. Once the write's answer is delivered, the second call takes the read, next reaches 3,
// and the queue is emptied.
void CControlServer::Serve(int client, Connection& connection) {
    while (!connection.busy && !connection.wait && connection.next < connection.queued.size()) {
        const CControlLines::Line line = std::move(connection.queued[connection.next++]);
        Handle(client, connection, line);
    }
    // Emptied only when all lines are taken, so next stays a valid index until then.
    if (connection.next == connection.queued.size()) {
        connection.queued.clear();
        connection.next = 0;
    }
}

// The command must carry all it needs by value, because Handle has returned by the time it runs.
// The lambda holds its own share of Completions and never touches the server or the connection.
void CControlServer::Queue(int client, Connection& connection, std::function<std::string()> command) {
    connection.busy = true;
    m_session.Post(
        [completions = m_completions, client, serial = connection.serial, command = std::move(command)] {
            completions->Add({client, serial, command()});
        });
}

void CControlServer::Handle(int client, Connection& connection, const CControlLines::Line& line) {
    // The text of such a line was not kept, so there is no id to echo.
    if (line.overlong) {
        m_socket->Send(client, ControlRefusal(nullptr, "The request is longer than 1 MiB; it was not read."));
        return;
    }
    ControlRequest request;
    std::string error;
    if (!ParseControlRequest(line.text, &request, &error)) {
        m_socket->Send(client, ControlRefusal(request.id, error));
        return;
    }
    CSession& session = m_session;
    const json id = request.id;
    switch (request.op) {
        case ControlOp::Status:
            m_socket->Send(client, StatusAnswer(request));
            return;
        case ControlOp::Read:
            m_socket->Send(client, ReadAnswer(request));
            return;
        case ControlOp::Wait:
            connection.wait = PendingWait{request, platform::Deadline(request.timeoutMs)};
            // Checked at once, so a condition that already holds is answered without a round of
            // polling, and the next queued line can follow directly.
            if (const std::string answer = CheckWait(*connection.wait); !answer.empty()) {
                connection.wait.reset();
                m_socket->Send(client, answer);
            }
            return;
        // The answer is sent first, because the callback may end the program. The callback runs on
        // the server's own thread, so it must not destroy the server: the destructor joins this
        // thread.
        case ControlOp::Stop:
            LogLine("control: stop");
            m_socket->Send(client, ControlAnswer(id, nullptr));
            session.Stop();
            if (m_onStop) {
                m_onStop();
            }
            return;
        // Logged only after the write has succeeded; a refusal goes to the client alone.
        case ControlOp::Write:
            Queue(client, connection, [&session, request] {
                std::string why;
                if (!WriteControlMemory(session.MemoryForCommands(), request.address, request.data, &why)) {
                    return ControlRefusal(request.id, why);
                }
                LogLine("control: write " + Hex6(request.address) + " " +
                        Plural(request.data.size(), "byte"));
                return ControlAnswer(request.id, nullptr);
            });
            return;
        case ControlOp::Load:
            Queue(client, connection, [&session, request] {
                ImageSource source;
                source.path = request.file;
                source.text = request.file;
                // Without an address the source keeps its default. With 8192 the log shows
                // x.bin@002000 for the file x.bin.
                if (request.hasAddress) {
                    source.address = request.address;
                    source.text += "@" + Hex6(request.address);
                }
                const ImageLoad load = LoadImageCounted(session.MemoryForCommands(), source);
                if (!load.loaded) {
                    return ControlRefusal(
                        request.id, load.lines.empty() ? "The file was not loaded." : load.lines[0] + ".");
                }
                std::string text = "control: load " + source.text + " " + Plural(load.bytes, "byte");
                if (load.outside > 0) {
                    text += " (" + std::to_string(load.outside) + " outside ROM and RAM left out)";
                }
                LogLine(text);
                return ControlAnswer(request.id, {{"bytes", load.bytes}, {"outside", load.outside}});
            });
            return;
        case ControlOp::Save:
            Queue(client, connection, [&session, request] {
                std::string why;
                if (!SaveImages(session.MemoryForCommands(), request.file, &why)) {
                    return ControlRefusal(request.id, "Cannot save " + request.file + ": " + why + ".");
                }
                // The size is looked up after the save. If stat fails, the request still succeeds,
                // with bytes as 0.
                struct stat saved {};
                const uint64_t bytes =
                    stat(request.file.c_str(), &saved) == 0 ? static_cast<uint64_t>(saved.st_size) : 0;
                LogLine("control: save " + request.file + " " + Plural(bytes, "byte"));
                return ControlAnswer(request.id, {{"bytes", bytes}});
            });
            return;
        case ControlOp::Faults:
            Queue(client, connection, [&session, request] {
                std::string why;
                if (!session.ReplaceFaults(request.faults, &why)) {
                    return ControlRefusal(request.id, why);
                }
                // The answer lists what the session reports after the change, not the texts of the
                // request. An empty list is logged as "cleared".
                const std::vector<std::string> inForce = session.FaultsInForce();
                std::string list;
                for (const std::string& fault : inForce) {
                    list += (list.empty() ? "" : ", ") + fault;
                }
                LogLine("control: faults " + (list.empty() ? std::string("cleared") : list));
                return ControlAnswer(request.id, {{"faults", inForce}});
            });
            return;
    }
}

// The condition is tested before the time, so one that holds just as the time runs out still
// counts as success. The callers take an empty string as "keep waiting".
std::string CControlServer::CheckWait(const PendingWait& wait) const {
    const SessionStatus status = m_session.Status();
    bool reached = false;
    const char* what = "";
    switch (wait.request.waitFor) {
        case ControlWaitFor::Connected:
            reached = status.connected;
            what = "for a tool to connect";
            break;
        case ControlWaitFor::Disconnected:
            reached = !status.connected;
            what = "for the tool to disconnect";
            break;
        case ControlWaitFor::Requests:
            // Compares with the session's running count, not with requests since the wait began:
            // at 10 requests, a wait for 7 is answered at once.
            reached = status.requests >= wait.request.count;
            what = "for the request count to reach the count asked";
            break;
    }
    const uint32_t waited = wait.deadline.Elapsed();
    if (reached) {
        return ControlAnswer(wait.request.id, {{"waited_ms", waited}});
    }
    if (wait.deadline.Remaining() > 0) {
        return {};
    }
    return ControlRefusal(wait.request.id,
                          "Timed out after " + std::to_string(waited) + " ms waiting " + what + ".",
                          {{"waited_ms", waited}});
}

// The ROM and RAM ranges go out as two-element arrays, start then end.
std::string CControlServer::StatusAnswer(const ControlRequest& request) const {
    const SessionStatus status = m_session.Status();
    return ControlAnswer(request.id, {{"protocol", ProtocolOptionName(status.protocol)},
                                      {"running", status.running},
                                      {"connected", status.connected},
                                      {"locked", status.locked},
                                      {"requests", status.requests},
                                      {"answers", status.answers},
                                      {"faults", status.faults},
                                      {"rom", {status.ranges.romStart, status.ranges.romEnd}},
                                      {"ram", {status.ranges.ramStart, status.ranges.ramEnd}},
                                      {"line", m_line}});
}

// Runs on the server's thread without a trip through the session's queue. A read sent after a
// write on the same connection still follows it, because Serve holds the line back until the write
// is answered.
std::string CControlServer::ReadAnswer(const ControlRequest& request) const {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadControlMemory(m_session.Memory(), request.address, request.length, &bytes, &error)) {
        return ControlRefusal(request.id, error);
    }
    return ControlAnswer(request.id, {{"data", HexBytes(bytes)}});
}

}  // namespace tarvik
