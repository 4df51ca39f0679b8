#pragma once

namespace platform {

// The requests from outside to stop the program (SIGINT and SIGTERM). BlockStopSignals is called
// first in main, before any thread starts, so the requests reach no thread by surprise; the main
// thread then waits for one with WaitForStopSignal and stops the program in order. Writing to a
// closed standard output no longer ends the program either: the write fails instead.
void BlockStopSignals();
// Returns the number of the request that arrived.
int WaitForStopSignal();
// The number of a request that has arrived and not been taken yet, or 0; never waits. For a program
// whose main thread runs an event loop and looks now and then.
int TakeStopSignal();

}  // namespace platform
