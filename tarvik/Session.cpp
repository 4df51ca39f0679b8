#include "tarvik/Session.h"

#include <chrono>
#include <utility>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "tarvik/CharacterizationRanges.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Rs232Port.h"

namespace tarvik {

namespace {

// An ordinary connection attempt or request wait lasts about this long; attempts that fail sooner
// are stretched to it.
constexpr uint32_t kAttemptMs = 500;

// The Show Max field holds digits only: its leading decimal digits, 0 when there are none.
uint32_t ParseDecimalField(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return static_cast<uint32_t>(value);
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
    // The protocol read from the controls is remembered; the port reads the line settings of the
    // protocol in use, also when a run's options chose another than the file names.
    m_configuration.WriteProtocol(stored.protocol);
    CRs232Port::SetSettingsSection(ProtocolName(setup.protocol));
    ProtocolObjects objects = m_factory ? m_factory(setup.protocol) : ProtocolObjects{};
    if (!objects) {
        return false;
    }
    CPort* port = objects.port.get();
    CTransaction* responder = objects.responder.get();

    if (setup.securityEnabled) {
        platform::SeedRandom(platform::TickCount());
        const uint16_t seed =
            setup.fixedSeed ? *setup.fixedSeed : static_cast<uint16_t>(platform::NextRandom());
        responder->SetSecureAccess(true, seed);
    } else {
        responder->SetSecureAccess(false, 0);
    }
    responder->m_keepAliveMs = m_keepAliveSeconds.load() * 1000;

    m_memory.Reset();
    m_configuration.WriteFile(setup.protocol, stored.fileName);
    responder->m_fileName = used.fileName;
    MemoryRanges ranges{used.romStart, used.romEnd, used.ramStart, used.ramEnd};
    MemoryRanges storedRanges{stored.romStart, stored.romEnd, stored.ramStart, stored.ramEnd};
    if (setup.protocol == kProtocolClass2) {
        // Class 2 takes its ranges from the characterization file's memory blocks; the range fields
        // then show them, and they are stored as the fields hold them (unless this run stores the
        // settings' own values).
        ranges = DeriveRangesFromCharacterization(used.fileName);
        if (!setup.stored) {
            storedRanges = ranges;
        }
    }
    m_memory.RomStart = ranges.romStart;
    m_memory.RomEnd = ranges.romEnd;
    m_memory.RamStart = ranges.ramStart;
    m_memory.RamEnd = ranges.ramEnd;
    const uint32_t showMax = used.showIoCount;
    m_memory.AllocateImages();
    m_configuration.WriteMemory(storedRanges.romStart, storedRanges.romEnd, storedRanges.ramStart,
                                storedRanges.ramEnd, stored.securityEnabled, stored.showIoCount);

    port->m_monitor = m_showIo.load() ? 1 : 0;
    port->m_monitorLimit = static_cast<int>(showMax > INT32_MAX ? INT32_MAX : showMax);

    {
        std::lock_guard<std::mutex> guard(m_objectsMutex);
        m_objects = std::move(objects);
    }
    m_running = true;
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

void CSession::Run(CPort* port, CTransaction* responder) {
    uint32_t t = platform::TickCount();
    responder->BeginSession(port, &m_memory);
    bool connected = false;
    while (m_running.load()) {
        while (!connected && m_running.load()) {
            const uint32_t begun = platform::TickCount();
            if (port->Connect() != 0) {
                connected = true;
                LogLine(kConnected);
                t = platform::TickCount();
            } else {
                PaceAttempt(begun);
            }
        }
        if (!connected) {
            continue;
        }
        const uint32_t begun = platform::TickCount();
        if (responder->ServiceRequest(port, &m_memory)) {
            t = platform::TickCount();
            continue;
        }
        // Unsigned 32-bit milliseconds, as the clock wraps.
        const uint32_t keepAliveMs = static_cast<uint32_t>(responder->m_keepAliveMs.load());
        if (t + keepAliveMs < platform::TickCount()) {
            responder->OnKeepAliveTimeout(port, &m_memory);
            connected = false;
            LogLine(kKeepAliveTimedOut);
            LogLine(kWaitForConnection);
        } else {
            PaceAttempt(begun);
        }
    }
    if (connected) {
        port->Disconnect();
    }
    ReleaseObjects();
    if (m_observer != nullptr) {
        m_observer->OnRunningChanged(false);
    }
    LogLine(kDisconnected);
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
    const uint32_t elapsed = platform::TickCount() - begun;
    if (elapsed >= kAttemptMs) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(kAttemptMs - elapsed),
                    [this] { return !m_running.load(); });
}

}  // namespace tarvik
