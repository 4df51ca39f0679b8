/*
 * Takes stop and save requests synchronously: the signals are blocked, stay pending, and are
 * picked up by whichever wait function includes them in its set. Blocking must come before threads
 * start, because a new thread inherits the mask of its creator.
 */
#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/Deadline.h"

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

// SIGUSR1 is not in this set, so a save request stays pending through this wait.
int WaitForStopSignal() {
    return Wait(StopSet());
}

bool IsSaveSignal(int number) {
    return number == SIGUSR1;
}

int WaitForSignal() {
    return Wait(StopAndSaveSet());
}

void RequestStop() {
    // Sent to the process, not to the calling thread, so a wait in another thread can take it.
    kill(getpid(), SIGTERM);
}

int WaitForStopSignal(uint32_t timeoutMs) {
    const sigset_t set = StopSet();
    const Deadline deadline(timeoutMs);
    for (;;) {
        const uint32_t left = deadline.Remaining();
        // 2500 ms left becomes 2 s and 500000000 ns.
        const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        const int number = sigtimedwait(&set, nullptr, &wait);
        if (number > 0) {
            return number;
        }
        // Another signal's handler cut the wait short: wait out the rest.
        if (errno != EINTR || left == 0) {
            return 0;
        }
    }
}

}  // namespace platform
