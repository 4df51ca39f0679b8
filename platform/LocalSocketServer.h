#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

// A Unix stream socket at a path that clients of this user connect to, and the clients it has
// accepted: one thread polls it for clients, their bytes and a wake-up from other threads, and
// writes to the clients without blocking (what a client does not take at once waits for it).
class LocalSocketServer {
public:
    // What a poll round hands over, on the polling thread.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnAccepted(int client) = 0;
        // A client of another user, closed at once after one line that says so: its reason.
        virtual void OnRefused(const std::string& reason) = 0;
        virtual void OnBytes(int client, const char* bytes, size_t count) = 0;
        // The client went away or its socket failed; it is closed already.
        virtual void OnClosed(int client) = 0;
    };

    // Listens at path, readable and writable by this user only. A socket left there by a program
    // that is gone is replaced; a live one and any other file are refused. Null with a one-line
    // *error otherwise. refusal: the line a client of another user gets before it is closed.
    static std::unique_ptr<LocalSocketServer> Listen(const std::string& path, const std::string& refusal,
                                                     std::string* error);

    // Closes every client and the socket, and removes the path when it is still this socket.
    ~LocalSocketServer();
    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    const std::string& Path() const { return m_path; }

    // Waits at most timeoutMs for a client, bytes or a Wake, hands what came to the handler and
    // writes what is waiting. Polling thread only.
    void Poll(uint32_t timeoutMs, Handler& handler);
    // Queues bytes for the client (polling thread only); they go out in order, without blocking.
    void Send(int client, const std::string& bytes);
    // Closes the client now; what it has not taken yet is dropped (polling thread only).
    void Close(int client);
    // Ends the current or next Poll early. Any thread.
    void Wake();

private:
    struct Client {
        UniqueFd socket;
        std::string output;  // bytes not yet taken by the client
    };
    LocalSocketServer(UniqueFd socket, UniqueFd wake, std::string path, std::string refusal, uint64_t device,
                      uint64_t inode);
    void AcceptAll(Handler& handler);
    // Writes what the client takes now; false when its socket failed.
    bool Flush(int client, Client& state);

    UniqueFd m_socket;
    UniqueFd m_wake;
    const std::string m_path;
    const std::string m_refusal;  // the line a client of another user gets
    const uint64_t m_device;
    const uint64_t m_inode;
    std::map<int, Client> m_clients;  // by descriptor
};

}  // namespace platform
