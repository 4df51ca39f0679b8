// A transaction library for tests. Its setup notes each call in the file CONNECT_TEST_PLUGIN_LOG,
// waits CONNECT_TEST_SETUP_DELAY_MS and returns CONNECT_TEST_SETUP_RESULT; a nonzero result also
// writes "edited" as the device's settings, as a real setup dialog would.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "dorvane.h"

namespace {

int EnvironmentNumber(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t TransactionDllSetupDialog(const char* connection,
                                                                                    const char* device) {
    if (const char* log = std::getenv("CONNECT_TEST_PLUGIN_LOG")) {
        std::ofstream(log, std::ios::app) << "setup " << connection << " " << device << "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(EnvironmentNumber("CONNECT_TEST_SETUP_DELAY_MS")));
    const int32_t result = EnvironmentNumber("CONNECT_TEST_SETUP_RESULT");
    if (result != 0 && DbOpen(DORVANE_WRITE) != 0) {
        WriteDeviceSettings(connection, device, "edited", 6);
        DbClose();
    }
    return result;
}

extern "C" __attribute__((visibility("default"))) void PortDllSetupDialog(void) {
    if (const char* log = std::getenv("CONNECT_TEST_PLUGIN_LOG")) {
        std::ofstream(log, std::ios::app) << "port\n";
    }
}
