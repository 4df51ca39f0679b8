#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tarvik {

class EmulatedMemory;

// The signal generators of a Class 2 session: pass after pass, a thread writes waveforms and counters
// into RAM at the addresses of the characterization file's parameters and status indicators whose
// labels name a generator, and lets the tool set the pass period through DAQFLAG, DAQSLEW and DAQRATE.
constexpr int kGeneratorCount = 31;
constexpr uint32_t kDefaultGeneratorPeriodMs = 100;
constexpr uint32_t kMinGeneratorPeriodMs = 3;
constexpr uint32_t kMaxGeneratorPeriodMs = 3000;

// What the generators keep for the whole program run: a second session rebinds the offsets but
// continues the waveforms and the period where the first left them.
struct GeneratorState {
    // Where each table entry works, relative to RamStart.
    std::array<int32_t, kGeneratorCount> offsets{};
    uint32_t period = kDefaultGeneratorPeriodMs;
    uint8_t daqFlag = 0;
    uint16_t daqSlew = 0;
    uint32_t startTime = 0;
    uint16_t sinePhase = 0;
    uint16_t squareCounter = 0;
    int32_t rampDownward = 0;
    uint16_t stepCounter = 0;
};

// One generator: its name as a label must spell it, how many bytes at its location it works on, and
// what it does there once a pass. bytes holds the location's current content; the operation changes
// it in place, and the bytes are written back when the entry writes.
struct GeneratorEntry {
    const char* name;
    uint32_t width;  // 0: the entry does nothing
    bool writes;
    void (*operation)(GeneratorState& state, uint8_t* bytes, uint32_t now);
};

extern const std::array<GeneratorEntry, kGeneratorCount> kGeneratorTable;

// The one state of the program, and the lock that the binding and every pass take on it.
GeneratorState& ProgramGeneratorState();
std::mutex& ProgramGeneratorMutex();

// Binds the table to the file's labels: every offset first to the last four bytes of RAM (when a RAM
// image exists; DAQFLAG and DAQSLEW, which only read, to no place, so that the unbound writers never
// set the period), then parameters, then status indicators, the first entry of an equal name (exact,
// case-sensitive) taking the item's address; a later item of the same name rebinds it. False when
// the file cannot be opened or has no memory blocks: then nothing is bound and no generator runs.
bool BindGenerators(GeneratorState& state, const EmulatedMemory& memory, const std::string& fileName);

// One pass over the table in order at millisecond tick now. An entry whose location with its width
// does not lie inside the RAM image is skipped; DAQRATE still sets the period then.
void RunGeneratorPass(GeneratorState& state, EmulatedMemory& memory, uint32_t now);

// The generator thread of one responder. At most one runs at a time in the program: the responder
// stops its own before it goes.
class CSignalGenerators {
public:
    CSignalGenerators() = default;
    ~CSignalGenerators();
    CSignalGenerators(const CSignalGenerators&) = delete;
    CSignalGenerators& operator=(const CSignalGenerators&) = delete;

    // Binds the table to the file and, when that succeeds, starts the thread. Does nothing while a
    // thread of this object runs.
    void Start(EmulatedMemory* memory, const std::string& fileName);
    // Ends the thread at once (a pass in progress is finished first) and waits for it.
    void Stop();
    bool Alive() const;

private:
    void Run(EmulatedMemory* memory);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_run = false;    // the thread keeps going while set
    bool m_alive = false;  // the thread is running
    std::thread m_thread;
};

}  // namespace tarvik
