#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/RuntimeClass.h"
#include "platform/SerialDevice.h"
#include "tarvik/link/LineOptions.h"
#include "tarvik/link/Rs232Settings.h"

namespace tarvik {

class CRs232Callback;

// One port's hold on the serial line of the process. The line is one state shared by every port
// object (its device, open flag, share count and last receive time); each holder takes one share of
// it (Join) and gives it back once (Leave), and the line closes when the last share goes. Only the
// share count and the last receive time outlive a closing of the line.
//
// Each holder also keeps what is its own: the named mutex that is the lock between exchanges (also
// across processes), and the line settings it last read from the settings file.
//
// Threads: the line state is guarded by a lock of its own. An operation takes the device (and
// completeness test) it works with under that lock and holds them for its length: a Close or a
// failure seen by another thread only lets the line go, and the device itself goes when its last
// user is done with it. Writes are whole, one at a time through the line's staging buffer.
class CSharedLine {
public:
    using DevicePtr = std::shared_ptr<platform::SerialDevice>;
    using TestPtr = std::shared_ptr<CRs232Callback>;

    static constexpr unsigned kStagingSize = 5000;

    CSharedLine() = default;
    // Leaves the line if this holder still has a share.
    ~CSharedLine();
    CSharedLine(const CSharedLine&) = delete;
    CSharedLine& operator=(const CSharedLine&) = delete;

    // Takes a share of the line (once), names the lock and, unless the line is open already, makes a
    // new object of callbackClass the line's completeness test.
    void Join(const std::string& mutexName, const platform::CRuntimeClass* callbackClass);
    // Gives up the share, closing the line with the last one; nothing when no share is held.
    void Leave();
    bool HoldsShare() const { return m_holdsShare; }

    // Opens the lock of the line the options lead to, once the lock is named: a virtual or TCP line
    // belongs to one emulator and its lock stays in the process; a serial device keeps the shared
    // name, which other programs on its port take too.
    void OpenLock(const LineOptions& options);
    // 1 when the named mutex is now held within timeoutMs; 0 without one or at the time-out.
    int Lock(uint32_t timeoutMs);
    void Unlock();

    // Opens and configures the line unless it is open already; the shared open flag.
    int Open(const LineOptions& options);
    // Shuts the line down (the share count and last receive time stay).
    void Close();
    // The device failed under the caller: the line is closed, to be opened again by a later Open.
    // Only the device that failed is closed: when the line was opened again since, the new one stays.
    static void Failed(const DevicePtr& failed);

    // The line's device now (null while closed), and with it the completeness test.
    static DevicePtr Device();
    static void DeviceAndTest(DevicePtr* device, TestPtr* test);
    // Whether the device an operation started with is still the line's: a closed or reopened line
    // ends the operation as a closed line would.
    static bool IsCurrent(const DevicePtr& device);
    // Writes the bytes whole through the staging buffer; a device that fails closes the line.
    static bool Write(const uint8_t* bytes, uint16_t length, uint32_t timeoutMs);
    // Drops what is waiting in both directions.
    static void Purge();

    static bool IsOpen();
    static int ShareCount();
    static uint32_t LastReceiveTime();
    static void SetLastReceiveTime(uint32_t tick);

    // The line settings as this holder last opened the line with them.
    const CRs232Settings& Settings() const { return m_settings; }
    // The settings file of the options, or the one in the program's folder.
    static std::string SettingsPath(const LineOptions& options);

private:
    bool m_holdsShare = false;
    const platform::CRuntimeClass* m_callbackClass = nullptr;
    std::unique_ptr<platform::NamedMutex> m_mutex;
    std::string m_mutexName;
    CRs232Settings m_settings;
};

}  // namespace tarvik
