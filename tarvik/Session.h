#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/Random.h"
#include "tarvik/Configuration.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/ProtocolFactory.h"

namespace tarvik {

// What Start writes back to the settings file: the protocol, its "File" key and the "Memory" keys.
struct StoredSettings {
    Protocol protocol = kProtocolAldl;
    std::string fileName;
    uint32_t romStart = 0;
    uint32_t romEnd = 0;
    uint32_t ramStart = 0;
    uint32_t ramEnd = 0;
    bool securityEnabled = false;
    uint32_t showIoCount = 0;
};

// The "[Memory] Load" and "[Memory] Save" values as the window's fields hold them.
struct StoredImageFiles {
    std::string load;  // files, ';' between them
    std::string save;
};

// What the window's controls hold when Start is pressed.
struct SessionSetup {
    Protocol protocol = kProtocolAldl;
    std::string fileName;  // the "PAR File" / "CHR File" field
    // The range fields, hexadecimal text ("0x" optional).
    std::string romStart = "0x00000000";
    std::string romEnd = "0x00001FFF";
    std::string ramStart = "0x00002000";
    std::string ramEnd = "0x00002FFF";
    std::string showMax = "0";  // the Show Max field, decimal digits
    bool securityEnabled = false;
    // A seed fixed for this run instead of the one drawn from the generator.
    std::optional<uint16_t> fixedSeed;
    // Images loaded, in order, once Start has zeroed the memory: "FILE" (S-records) or
    // "FILE@ADDRESS" (a binary image, the address hexadecimal).
    std::vector<std::string> loadImages;
    // Where ROM and RAM are saved as S-records when the session ends; empty for nowhere.
    std::string saveFile;
    // The faults put into the answers this session, "KIND[:ARG][@EVERY]" each.
    std::vector<std::string> faults;
    // How the port reaches its line. An empty settings section is filled with the protocol's own
    // ("Aldl", ...), so the line settings are those of the protocol in use.
    LineOptions line;
    // What Start stores. Empty: the values it used, as the window keeps its fields. A run whose
    // command-line options override the settings for that run only stores the file's own values.
    std::optional<StoredSettings> stored;
    // The image files Start stores with the other keys (the window's fields, whatever this run's
    // options load and save). Empty: the file keeps its own "Load" and "Save" (the headless mode).
    std::optional<StoredImageFiles> storedImageFiles;
};

// The values of the fields as Start reads them: ranges hexadecimal, Show Max decimal.
StoredSettings StoredFromSetup(const SessionSetup& setup);

// The window's settings and the protocol's file as a Start would take them.
SessionSetup SetupFromSettings(const WindowSettings& settings, const std::string& fileName);

// What a session has done so far, read from any thread (the control socket's status). The counts
// start again at every Start.
struct SessionStatus {
    Protocol protocol = kProtocolAldl;
    bool running = false;
    bool connected = false;  // a tool has made the handshake and the link has not timed out
    bool locked = false;     // secure access is on and not granted
    uint64_t requests = 0;   // frames received while connected
    uint64_t answers = 0;    // answers sent to them
    uint64_t faults = 0;     // faults put into those answers
    MemoryRanges ranges;
};

// Tells the driver of a session (the window, or the headless program) when the control state changes:
// running at Start, idle when the session thread has ended and released its port and responder.
// Called on the thread that made the change, in the order of the changes.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void OnRunningChanged(bool running) = 0;
};

// One emulation at a time: the memory it serves, and for the length of a session the port and the
// responder of the chosen protocol, run by the session thread. Qt-free: the window drives it.
class CSession {
public:
    static constexpr const char* kWaitForConnection = "Wait For Connection...";
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kKeepAliveTimedOut = "KeepAlive timed out";
    static constexpr const char* kDisconnected = "DisConnected";
    static constexpr int kMinKeepAliveSeconds = 1;
    static constexpr int kMaxKeepAliveSeconds = 999;

    explicit CSession(std::string settingsPath, ProtocolFactory factory = CreateProtocolObjects);
    // Stops the session thread before the memory goes away: the responder is asked to stop too, so
    // a long exchange does not hold the destruction up.
    ~CSession();

    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    void SetObserver(SessionObserver* observer) { m_observer = observer; }

    // Resets the memory to the setup, configures a new port and responder and starts the session
    // thread. False, and nothing started, while a session runs or when the protocol has no port.
    bool Start(const SessionSetup& setup);
    // Asks the session thread to end, and the responder through its stop token to leave a long
    // exchange at its next wait; the thread disconnects, releases port and responder, logs
    // "DisConnected".
    void Stop();
    // Returns once the thread of the last session has ended.
    void Wait();
    // Saves ROM and RAM to the save file of the last Start now, also while the session runs (it goes
    // on undisturbed); the session does the same when it ends. One log line; false when there is no
    // save file or it could not be written. Called on the session thread, or while none runs.
    bool SaveImagesNow();
    // Save Now from another thread: the save is queued to the session thread, which carries it out
    // between requests, so the memory is not read while a request writes it.
    void PostSaveImages();
    bool IsRunning() const { return m_running.load(); }

    // The keep-alive time in whole seconds, applied only between 1 and 999; a running session uses
    // it at its next silence check. False when the value was out of range.
    bool SetKeepAliveSeconds(int seconds);
    int KeepAliveSeconds() const { return m_keepAliveSeconds.load(); }

    // Byte logging of the running port and of the next session.
    void SetShowIo(bool on);
    bool ShowIo() const { return m_showIo.load(); }

    // Carries out `command` on the session thread between requests while a session runs (the next
    // time it is between requests, at most one receive time later); at once on the caller's thread
    // when no session runs. Never blocks on a lock the session holds across a receive.
    void Post(std::function<void()> command);

    // Queues a test message (the Class II test dialog's interface command) for the running
    // responder, which writes it through its port under the port's lock (Class 2) or ignores it.
    // Ignored while no session runs: there is no responder to send through.
    void SendTestMessage(const std::vector<uint8_t>& message);

    // The memory survives Stop and is replaced at the next Start. While a session runs another
    // thread only reads it (every copy is made under the memory's own lock) and changes it through
    // Post.
    const EmulatedMemory& Memory() const { return m_memory; }
    // The memory for commands carried out through Post: between requests, or while no session runs.
    EmulatedMemory& MemoryForCommands() { return m_memory; }

    SessionStatus Status() const;

    // Replaces the faults of the running session (texts as --fault takes them; none clears them),
    // from its next answer on. A command for Post: false with a sentence, nothing changed, when a
    // text is not a fault for the protocol or when no session runs.
    bool ReplaceFaults(const std::vector<std::string>& texts, std::string* error);
    // The faults in force in the running session (or the last one), as they were given.
    std::vector<std::string> FaultsInForce() const;

private:
    void Run(CPort* port, CTransaction* responder);
    // Queues the command for the session thread: false, and the command left as it was, when no
    // session runs.
    bool QueueCommand(std::function<void()>& command);
    // Carries out the commands queued so far; on the session thread.
    void RunQueuedCommands();
    // Stops the queue at a session's end and carries out what it still holds.
    void CloseCommandQueue();
    void ReleaseObjects();
    // A failed attempt that returned at once (a line that cannot be opened) would make the loop
    // spin: wait out the rest of an ordinary attempt, or until Stop.
    void PaceAttempt(uint32_t begun);

    // The images and faults of a Start, each bad one logged and left out.
    void LoadImages(const SessionSetup& setup);
    std::shared_ptr<CAnswerFaults> MakeFaults(const SessionSetup& setup);

    Configuration m_configuration;
    // Draws the seed of secure access at each Start.
    platform::CRandom m_random;
    ProtocolFactory m_factory;
    SessionObserver* m_observer = nullptr;
    EmulatedMemory m_memory;

    std::atomic<bool> m_running{false};
    std::atomic<int> m_keepAliveSeconds{5};
    std::atomic<bool> m_showIo{false};

    // Guards the port and responder pointers: the window thread reaches them for the monitor flag
    // and the keep-alive time while the session thread releases them.
    std::mutex m_objectsMutex;
    ProtocolObjects m_objects;

    // Guards the stop source too: a new one for every session.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::stop_source m_stopSource;
    std::thread m_thread;

    // The commands waiting for the session thread. Held only to add or take commands, never across
    // a command or a receive.
    std::mutex m_commandsMutex;
    std::deque<std::function<void()>> m_commands;
    bool m_acceptingCommands = false;
    // Set while commands wait, so that the session thread looks at the queue without its lock.
    std::atomic<bool> m_commandsWaiting{false};

    // The status: counts and flags the session thread keeps up to date.
    std::atomic<int> m_protocol{kProtocolAldl};
    std::atomic<bool> m_connected{false};
    RequestProgress m_progress;
    // The session's faults (also when there are none, so that answers are counted) and their texts:
    // replaced at Start and by ReplaceFaults, read by Status and FaultsInForce.
    mutable std::mutex m_faultsMutex;
    std::shared_ptr<CAnswerFaults> m_faults;
    std::vector<std::string> m_faultTexts;

    // One save at a time: the session's end, and a save asked for meanwhile.
    std::mutex m_saveMutex;
    std::string m_saveFile;
};

}  // namespace tarvik
