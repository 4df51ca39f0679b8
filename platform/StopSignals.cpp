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

sigset_t StopAndSaveSet() {
    sigset_t set = StopSet();
    sigaddset(&set, SIGUSR1);
    return set;
}

int Wait(const sigset_t& set) {
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    return number;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopAndSaveSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
    return Wait(StopSet());
}

bool IsSaveSignal(int number) {
    return number == SIGUSR1;
}

int WaitForSignal() {
    return Wait(StopAndSaveSet());
}

}  // namespace platform
