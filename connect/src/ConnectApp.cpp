#include "connect/src/ConnectApp.h"

#include <stdlib.h>

#include <QApplication>
#include <cstdio>
#include <mutex>

#include "pellium.h"

namespace connect {

namespace {

constexpr const char* kDefaultSharedWords = "connect-status";

std::mutex& WordsMutex() {
    static std::mutex mutex;
    return mutex;
}

bool HasEnvironment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

CConnectApp& CConnectApp::Instance() {
    static CConnectApp app;
    return app;
}

CConnectApp::CConnectApp() : m_pcAddress{127, 0, 0, 1} {}

std::string CConnectApp::PcAddress() const {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", m_pcAddress[0], m_pcAddress[1], m_pcAddress[2],
                  m_pcAddress[3]);
    return text;
}

std::string CConnectApp::SharedWordsName() {
    const char* name = getenv("CONNECT_SHARED_WORDS");
    return name != nullptr && name[0] != '\0' ? name : kDefaultSharedWords;
}

// The shared library opens the segment as it is loaded (OpenWords), so that the words live as long as
// any process has it loaded, whether it has used them or not; code linked without the library opens
// it at the first use of a word. A segment that is not ours is reported once, when it is refused.
platform::SharedWords& CConnectApp::Words() {
    const std::lock_guard lock(WordsMutex());
    if (!m_words) {
        std::string refusal;
        m_words = platform::SharedWords::Open(SharedWordsName(), 2, &refusal);
        if (!refusal.empty()) {
            ReportError("Connect DLL",
                        ("Shared status words refused: " + refusal + "; this process keeps words of its own")
                            .c_str());
        }
    }
    return *m_words;
}

void CConnectApp::OpenWords() {
    Words();
}

int32_t CConnectApp::SetConnectionMode(int32_t value) {
    Words().Store(kConnectionMode, static_cast<uint32_t>(value));
    return value;
}

int32_t CConnectApp::SetConnectStatus(int32_t value) {
    Words().Store(kConnectStatus, static_cast<uint32_t>(value));
    return value;
}

bool CConnectApp::EnsureWidgetsApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }
    // Without a display Qt would end the host process rather than fail: a library must not do that.
    if (!HasEnvironment("QT_QPA_PLATFORM") && !HasEnvironment("DISPLAY") &&
        !HasEnvironment("WAYLAND_DISPLAY")) {
        return false;
    }
    // Kept for the rest of the process: the host may go on using it, and Qt objects made from it live
    // as long. Its arguments must outlive it too.
    static int argc = 1;
    static char name[] = "connect";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return application != nullptr;
}

}  // namespace connect
