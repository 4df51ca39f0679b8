#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
    const sigset_t set = StopSet();
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    return number;
}

int TakeStopSignal() {
    const sigset_t set = StopSet();
    const timespec now{0, 0};
    const int number = sigtimedwait(&set, nullptr, &now);
    return number > 0 ? number : 0;
}

}  // namespace platform
