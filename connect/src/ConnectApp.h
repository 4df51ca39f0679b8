#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SharedWords.h"

namespace connect {

// What the library holds for as long as it is loaded: the PC's own address and the two words shared
// with every other process that has the library loaded.
class CConnectApp {
public:
    static CConnectApp& Instance();

    // The PC's address, "127.0.0.1".
    std::string PcAddress() const;

    int32_t ConnectionMode() { return static_cast<int32_t>(Words().Load(kConnectionMode)); }
    int32_t SetConnectionMode(int32_t value);
    int32_t ConnectStatus() { return static_cast<int32_t>(Words().Load(kConnectStatus)); }
    int32_t SetConnectStatus(int32_t value);

    // The shared words' segment: CONNECT_SHARED_WORDS when set, else the library's own name.
    static std::string SharedWordsName();
    // Opens the shared words now rather than at their first use.
    void OpenWords();

    // A Qt application for the dialogs: the host's when it has one, else one made here, once, at the
    // first dialog. False when widgets cannot be shown in this process (the host runs a non-widget Qt
    // application, or there is no display to show them on).
    static bool EnsureWidgetsApplication();

private:
    CConnectApp();
    platform::SharedWords& Words();

    static constexpr size_t kConnectionMode = 0;
    static constexpr size_t kConnectStatus = 1;

    unsigned char m_pcAddress[4];
    std::unique_ptr<platform::SharedWords> m_words;
};

}  // namespace connect
