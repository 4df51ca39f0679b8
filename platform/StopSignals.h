#pragma once
#include <cstdint>

namespace platform {

// The requests from outside to stop the program (SIGINT and SIGTERM). BlockStopSignals is called
// first in main, before any thread starts, so the requests reach no thread by surprise; the main
// thread then waits for one with WaitForStopSignal and stops the program in order. Writing to a
// closed standard output no longer ends the program either: the write fails instead.
void BlockStopSignals();
// Returns the number of the request that arrived.
int WaitForStopSignal();
// As WaitForStopSignal, for at most timeoutMs: 0 when no request came in that time. For a program
// that also stops on its own, and so cannot wait for a request alone; with 0 it only looks (a
// program whose main thread runs an event loop looks now and then).
int WaitForStopSignal(uint32_t timeoutMs);

// SIGUSR1, blocked with the stop signals: a request to save the memory images now, the session
// going on. WaitForSignal waits for a stop or a save request and returns its number.
bool IsSaveSignal(int number);
int WaitForSignal();

// Sends the program a stop request (SIGTERM) from within: the thread that waits for one stops the
// program as it would for a request from outside.
void RequestStop();

}  // namespace platform
