#include "tarvik/Session.h"

#include <chrono>
#include <utility>

#include <cstdio>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Random.h"
#include "tarvik/CharacterizationRanges.h"
#include "tarvik/IoLog.h"
#include "tarvik/MemoryImages.h"
#include "tarvik/NumberText.h"
#include "tarvik/link/AnswerFaults.h"

namespace tarvik {

namespace {

// An ordinary connection attempt or request wait lasts about this long; attempts that fail sooner
// are stretched to it.
constexpr uint32_t kAttemptMs = 500;

// One line for the ranges whose end is not above their start, which give no memory: empty when both
// have an image.
std::string EmptyRangesText(const MemoryRanges& ranges) {
    std::string names;
    auto add = [&names](const char* name, uint32_t start, uint32_t end) {
        if (end > start) {
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%s %6.6lX-%6.6lX", name, static_cast<unsigned long>(start),
                      static_cast<unsigned long>(end));
        names += names.empty() ? text : std::string(" and ") + text;
    };
    add("ROM", ranges.romStart, ranges.romEnd);
    add("RAM", ranges.ramStart, ranges.ramEnd);
    if (names.empty()) {
        return names;
    }
    return names + ": no memory, the end is not above the start";
}

// The session thread's mark: commands that must run there (not on a caller's thread while no
// session runs) look at it.
thread_local bool t_onSessionThread = false;

// A fault text as the session takes it: a fault, and one the protocol can put into its answers.
bool ParseSessionFault(const std::string& text, Protocol protocol, FaultSpec* fault, std::string* error) {
    if (!ParseFault(text, fault, error)) {
        return false;
    }
    if (fault->kind == FaultKind::Nrc && protocol != kProtocolKw2000) {
        *error = text + " answers KW2000 services only";
        return false;
    }
    return true;
}

// What the images of the ranges cost, said before they are made: a line for each range whose image
// is large, or larger than an image may be (it then has no memory).
std::vector<std::string> RangeCostTexts(const MemoryRanges& ranges) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // Below this an image costs nothing worth a line.
    constexpr uint64_t kWorthSaying = 16 * kMiB;
    // An S-record line carries 16 bytes in about 48 characters.
    constexpr uint64_t kSavedPerByte = 3;
    std::vector<std::string> texts;
    auto add = [&texts](const char* name, uint32_t start, uint32_t end) {
        const uint64_t size = EmulatedMemory::RangeSize(start, end);
        if (size < kWorthSaying) {
            return;
        }
        char text[160];
        if (size > EmulatedMemory::kMaxImageSize) {
            std::snprintf(text, sizeof text,
                          "%s %6.6lX-%6.6lX: %llu MiB is more than an image may take (%llu MiB): no memory",
                          name, static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                          static_cast<unsigned long long>(size / kMiB),
                          static_cast<unsigned long long>(EmulatedMemory::kMaxImageSize / kMiB));
        } else {
            std::snprintf(text, sizeof text,
                          "%s %6.6lX-%6.6lX: %llu MiB of memory; a save writes about %llu MiB", name,
                          static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                          static_cast<unsigned long long>(size / kMiB),
                          static_cast<unsigned long long>(size * kSavedPerByte / kMiB));
        }
        texts.emplace_back(text);
    };
    add("ROM", ranges.romStart, ranges.romEnd);
    add("RAM", ranges.ramStart, ranges.ramEnd);
    return texts;
}

}  // namespace

SessionSetup SetupFromSettings(const WindowSettings& settings, const std::string& fileName) {
    SessionSetup setup;
    setup.protocol = settings.protocol;
    setup.fileName = fileName;
    setup.romStart = settings.romStart;
    setup.romEnd = settings.romEnd;
    setup.ramStart = settings.ramStart;
    setup.ramEnd = settings.ramEnd;
    setup.showMax = settings.showIoCount;
    setup.securityEnabled = settings.securityEnabled;
    setup.loadImages = SplitList(settings.loadImages);
    setup.saveFile = settings.saveFile;
    setup.faults = SplitList(settings.faults);
    return setup;
}

StoredSettings StoredFromSetup(const SessionSetup& setup) {
    StoredSettings stored;
    stored.protocol = setup.protocol;
    stored.fileName = setup.fileName;
    stored.romStart = ParseHexField(setup.romStart);
    stored.romEnd = ParseHexField(setup.romEnd);
    stored.ramStart = ParseHexField(setup.ramStart);
    stored.ramEnd = ParseHexField(setup.ramEnd);
    stored.securityEnabled = setup.securityEnabled;
    stored.showIoCount = ParseDecimalField(setup.showMax);
    return stored;
}

CSession::CSession(std::string settingsPath, ProtocolFactory factory)
    : m_configuration(std::move(settingsPath)), m_factory(std::move(factory)) {}

CSession::~CSession() {
    Stop();
    Wait();
}

bool CSession::Start(const SessionSetup& setup) {
    if (m_running.load()) {
        return false;
    }
    // The thread of the previous session has been told to stop; its port and responder must be gone
    // before new ones take the line.
    Wait();

    const StoredSettings used = StoredFromSetup(setup);
    const StoredSettings stored = setup.stored.value_or(used);
    // What Start stores goes to the file in one replacement, once the values are final; a Start
    // that ends early still stores the protocol read from the controls.
    Configuration::Update update;
    // The protocol read from the controls is remembered; the port reads the line settings of the
    // protocol in use, also when a run's options chose another than the file names.
    update.SetProtocol(stored.protocol);
    LineOptions lineOptions = setup.line;
    if (lineOptions.settingsSection.empty()) {
        lineOptions.settingsSection = ProtocolName(setup.protocol);
    }
    // The line settings come from the session's own settings file.
    if (lineOptions.settingsPath.empty()) {
        lineOptions.settingsPath = m_configuration.Path();
    }
    // What the line tells of its own goes to the session's log, beside the lines of its session.
    if (!lineOptions.lineNotices) {
        lineOptions.lineNotices = [](const std::string& text) { LogLine(text); };
    }
    const std::shared_ptr<CAnswerFaults> faults = MakeFaults(setup);
    lineOptions.faults = faults;
    ProtocolObjects objects = m_factory ? m_factory(setup.protocol, lineOptions) : ProtocolObjects{};
    if (!objects) {
        m_configuration.Write(update);
        return false;
    }
    CPort* port = objects.port.get();
    CTransaction* responder = objects.responder.get();

    if (setup.securityEnabled) {
        m_random.Seed(platform::TickCount());
        const uint16_t seed = setup.fixedSeed ? *setup.fixedSeed : static_cast<uint16_t>(m_random.Next());
        responder->SetSecureAccess(true, seed);
    } else {
        responder->SetSecureAccess(false, 0);
    }
    responder->m_keepAliveMs = m_keepAliveSeconds.load() * 1000;

    m_memory.Reset();
    m_protocol = setup.protocol;
    m_connected = false;
    m_progress.requests = 0;
    m_progress.locked = responder->IsLocked();
    responder->SetProgress(&m_progress);
    update.SetFile(setup.protocol, stored.fileName);
    responder->m_fileName = used.fileName;
    MemoryRanges ranges{used.romStart, used.romEnd, used.ramStart, used.ramEnd};
    MemoryRanges storedRanges{stored.romStart, stored.romEnd, stored.ramStart, stored.ramEnd};
    if (setup.protocol == kProtocolClass2) {
        // Class 2 takes its ranges from the characterization file's memory blocks; the range fields
        // then show them, and they are stored as the fields hold them (unless this run stores the
        // settings' own values).
        ranges = DeriveRangesFromCharacterization(used.fileName);
        if (const std::string problem = CharacterizationFileProblem(used.fileName); !problem.empty()) {
            LogLine("CHR File " + used.fileName + " gives no memory: " + problem);
        }
        if (!setup.stored) {
            storedRanges = ranges;
        }
    }
    const uint32_t showMax = used.showIoCount;
    for (const std::string& text : RangeCostTexts(ranges)) {
        LogLine(text);
    }
    m_memory.AllocateImages(ranges);
    if (const std::string empty = EmptyRangesText(ranges); !empty.empty()) {
        LogLine(empty);
    }
    LoadImages(setup);
    {
        std::lock_guard<std::mutex> guard(m_saveMutex);
        m_saveFile = setup.saveFile;
    }
    if (std::string error; !setup.saveFile.empty() && !CheckSavePath(setup.saveFile, &error)) {
        LogLine("Cannot save " + setup.saveFile + ": " + error);
    }
    update.SetMemory(storedRanges.romStart, storedRanges.romEnd, storedRanges.ramStart, storedRanges.ramEnd,
                     stored.securityEnabled, stored.showIoCount);
    if (setup.storedImageFiles) {
        update.SetImageFiles(setup.storedImageFiles->load, setup.storedImageFiles->save);
    }
    m_configuration.Write(update);

    port->m_monitor = m_showIo.load() ? 1 : 0;
    port->m_monitorLimit = static_cast<int>(showMax > INT32_MAX ? INT32_MAX : showMax);

    {
        std::lock_guard<std::mutex> guard(m_objectsMutex);
        m_objects = std::move(objects);
    }
    {
        std::lock_guard<std::mutex> guard(m_commandsMutex);
        m_acceptingCommands = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        m_stopSource = std::stop_source();
        responder->SetStopToken(m_stopSource.get_token());
        port->SetStopToken(m_stopSource.get_token());
        if (faults) {
            faults->SetStopToken(m_stopSource.get_token());
        }
        m_running = true;
    }
    LogLine(kWaitForConnection);
    if (m_observer != nullptr) {
        m_observer->OnRunningChanged(true);
    }
    m_thread = std::thread(&CSession::Run, this, port, responder);
    return true;
}

void CSession::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        m_running = false;
        m_stopSource.request_stop();
    }
    m_wake.notify_all();
}

void CSession::Wait() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

bool CSession::SetKeepAliveSeconds(int seconds) {
    if (seconds < kMinKeepAliveSeconds || seconds > kMaxKeepAliveSeconds) {
        return false;
    }
    m_keepAliveSeconds = seconds;
    std::lock_guard<std::mutex> guard(m_objectsMutex);
    if (m_objects.responder) {
        m_objects.responder->m_keepAliveMs = seconds * 1000;
    }
    return true;
}

void CSession::SetShowIo(bool on) {
    m_showIo = on;
    std::lock_guard<std::mutex> guard(m_objectsMutex);
    if (m_objects.port) {
        m_objects.port->m_monitor = on ? 1 : 0;
    }
}

void CSession::Post(std::function<void()> command) {
    if (!QueueCommand(command)) {
        command();
    }
}

bool CSession::QueueCommand(std::function<void()>& command) {
    {
        std::lock_guard<std::mutex> guard(m_commandsMutex);
        if (!m_acceptingCommands) {
            return false;
        }
        m_commands.push_back(std::move(command));
        m_commandsWaiting = true;
    }
    // Taken so that a pause that has just found the queue empty is waiting when the wake comes.
    { std::lock_guard<std::mutex> guard(m_wakeMutex); }
    m_wake.notify_all();
    return true;
}

void CSession::SendTestMessage(const std::vector<uint8_t>& message) {
    std::function<void()> command = [this, message] {
        // On the session thread, which alone releases port and responder.
        m_objects.responder->SendTestMessage(message, m_objects.port.get());
    };
    // Not queued: no session runs, and there is no responder to send through.
    QueueCommand(command);
}

void CSession::PostSaveImages() {
    Post([this] { SaveImagesNow(); });
}

void CSession::RunQueuedCommands() {
    if (!m_commandsWaiting.load()) {
        return;
    }
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard<std::mutex> guard(m_commandsMutex);
        commands.swap(m_commands);
        m_commandsWaiting = false;
    }
    for (std::function<void()>& command : commands) {
        command();
    }
}

void CSession::CloseCommandQueue() {
    {
        std::lock_guard<std::mutex> guard(m_commandsMutex);
        m_acceptingCommands = false;
    }
    // What came before the close is carried out here; what comes after runs on its caller's thread.
    m_commandsWaiting = true;
    RunQueuedCommands();
}

void CSession::Run(CPort* port, CTransaction* responder) {
    t_onSessionThread = true;
    uint32_t t = platform::TickCount();
    responder->BeginSession(port, &m_memory);
    bool connected = false;
    while (m_running.load()) {
        while (!connected && m_running.load()) {
            const uint32_t begun = platform::TickCount();
            if (port->Connect() != 0) {
                connected = true;
                m_connected = true;
                LogLine(kConnected);
                t = platform::TickCount();
            } else {
                PaceAttempt(begun);
            }
            RunQueuedCommands();
        }
        if (!connected) {
            continue;
        }
        const uint32_t begun = platform::TickCount();
        const bool received = responder->ServiceRequest(port, &m_memory);
        RunQueuedCommands();
        if (received) {
            t = platform::TickCount();
            continue;
        }
        // The elapsed time is compared, not the sum "t + keep-alive": that would pass the clock's
        // wrap every 49.7 days and time out (and lock secure access) for no reason.
        const uint32_t keepAliveMs = static_cast<uint32_t>(responder->m_keepAliveMs.load());
        if (platform::ElapsedMs(t) > keepAliveMs) {
            responder->OnKeepAliveTimeout(port, &m_memory);
            connected = false;
            m_connected = false;
            m_progress.locked = responder->IsLocked();
            LogLine(kKeepAliveTimedOut);
            LogLine(kWaitForConnection);
        } else {
            PaceAttempt(begun);
        }
    }
    CloseCommandQueue();
    if (connected) {
        port->Disconnect();
        m_connected = false;
    }
    ReleaseObjects();
    // Before the idle state: a new Start must not replace the memory while it is being saved.
    bool save = false;
    {
        std::lock_guard<std::mutex> guard(m_saveMutex);
        save = !m_saveFile.empty();
    }
    if (save) {
        SaveImagesNow();
    }
    if (m_observer != nullptr) {
        m_observer->OnRunningChanged(false);
    }
    LogLine(kDisconnected);
}

bool CSession::SaveImagesNow() {
    std::lock_guard<std::mutex> guard(m_saveMutex);
    if (m_saveFile.empty()) {
        LogLine("No file to save ROM and RAM to ([Memory] Save, --save)");
        return false;
    }
    std::string error;
    if (!SaveImages(m_memory, m_saveFile, &error)) {
        LogLine("Cannot save " + m_saveFile + ": " + error);
        return false;
    }
    LogLine("Saved ROM and RAM to " + m_saveFile);
    return true;
}

void CSession::LoadImages(const SessionSetup& setup) {
    for (const std::string& text : setup.loadImages) {
        ImageSource source;
        std::string error;
        if (!ParseImageSource(text, &source, &error)) {
            LogLine("Cannot load " + error);
            continue;
        }
        for (const std::string& line : LoadImage(m_memory, source)) {
            LogLine(line);
        }
    }
}

std::shared_ptr<CAnswerFaults> CSession::MakeFaults(const SessionSetup& setup) {
    std::vector<FaultSpec> faults;
    std::vector<std::string> texts;
    for (const std::string& text : setup.faults) {
        FaultSpec fault;
        std::string error;
        if (!ParseSessionFault(text, setup.protocol, &fault, &error)) {
            LogLine("Fault ignored: " + error);
        } else {
            faults.push_back(std::move(fault));
            texts.push_back(text);
        }
    }
    // Made also without faults: it counts the session's answers, and faults may come later.
    auto made = std::make_shared<CAnswerFaults>(std::move(faults));
    std::lock_guard<std::mutex> guard(m_faultsMutex);
    m_faults = made;
    m_faultTexts = std::move(texts);
    return made;
}

bool CSession::ReplaceFaults(const std::vector<std::string>& texts, std::string* error) {
    if (!t_onSessionThread) {
        *error = "No session runs: faults go into the answers of a running session.";
        return false;
    }
    std::vector<FaultSpec> faults;
    for (const std::string& text : texts) {
        FaultSpec fault;
        std::string why;
        if (!ParseSessionFault(text, static_cast<Protocol>(m_protocol.load()), &fault, &why)) {
            *error = "The fault \"" + text + "\" was refused (" + why + "); the faults in force stay.";
            return false;
        }
        faults.push_back(std::move(fault));
    }
    std::lock_guard<std::mutex> guard(m_faultsMutex);
    m_faults->Replace(std::move(faults));
    m_faultTexts = texts;
    return true;
}

std::vector<std::string> CSession::FaultsInForce() const {
    std::lock_guard<std::mutex> guard(m_faultsMutex);
    return m_faultTexts;
}

SessionStatus CSession::Status() const {
    SessionStatus status;
    status.protocol = static_cast<Protocol>(m_protocol.load());
    status.running = m_running.load();
    status.connected = m_connected.load();
    status.locked = m_progress.locked.load();
    status.requests = m_progress.requests.load();
    {
        std::lock_guard<std::mutex> guard(m_faultsMutex);
        if (m_faults) {
            status.answers = m_faults->Answers();
            status.faults = m_faults->FiredCount();
        }
    }
    status.ranges = m_memory.Ranges();
    return status;
}

void CSession::ReleaseObjects() {
    ProtocolObjects released;
    {
        std::lock_guard<std::mutex> guard(m_objectsMutex);
        released = std::move(m_objects);
    }
    // The responder first: it may still reach its port while it winds down.
    released.responder.reset();
    released.port.reset();
}

void CSession::PaceAttempt(uint32_t begun) {
    // Commands queued meanwhile are carried out at once; the pause goes on after them.
    const platform::Deadline deadline(begun, kAttemptMs);
    for (;;) {
        const uint32_t remaining = deadline.Remaining();
        if (remaining == 0) {
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(remaining),
                                [this] { return !m_running.load() || m_commandsWaiting.load(); })) {
                if (!m_running.load()) {
                    return;
                }
            }
        }
        RunQueuedCommands();
    }
}

}  // namespace tarvik
