/*
 * Animates labelled values in the emulated RAM from a background thread. Starting opens a
 * description file, binds the labels it knows to RAM offsets and launches the thread; each pass
 * then reads an entry's bytes, lets its operation change them or take a setting from them, and
 * writes back those marked as writers. Offsets, phases and the pass period sit in one state shared
 * by the whole program under its own mutex, while each object's mutex covers its run and alive
 * flags. The pass sets the wait that follows it, so a tool can change the pace by writing RAM.
 */
#include "tarvik/responders/SignalGenerators.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "kelmora.h"
#include "platform/Clock.h"
#include "tarvik/BigEndian.h"
#include "tarvik/EmulatedMemory.h"

namespace tarvik {

namespace {

// Degrees to radians, with pi taken as 3.1415926535.
constexpr double kRadiansPerDegree = 0.017453292519444445;
// Just under 128, so the peak (1 + 1) * 127.8 = 255.6 truncates to 255; a scale of 128 would give
// 256, which wraps to 0 in a byte.
constexpr double kSineScale = 127.8;
constexpr uint16_t kSineLastPhase = 360;
constexpr uint16_t kSquareCalls = 100;  // the byte flips on the call after the 101st
constexpr uint16_t kStepCalls = 50;     // the byte steps on the call after the 51st
constexpr uint8_t kStepSize = 0x20;
// Unbound entries work on the last four bytes of RAM, where they do no harm.
constexpr int32_t kSpareBytes = 4;
// Outside every RAM image: an entry there is skipped.
constexpr int32_t kUnbound = -1;
// Labels are at most 8 characters; the copy is asked for 10, so it always ends in NULs.
constexpr int32_t kLabelSize = 10;
// A lookup result of -1 turns into this value when cast to unsigned, and BindLabel then leaves the
// entry's offset as it was.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

void TimeMsec(GeneratorState& state, uint8_t* bytes, uint32_t now) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps. It is stored
    // high byte first: 1000 ms becomes 00 00 03 E8.
    const uint32_t elapsed = now - state.startTime;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(elapsed >> (24 - 8 * i));
    }
}

void Sine(GeneratorState& state, uint8_t* bytes, uint32_t) {
    const uint16_t old = state.sinePhase;
    state.sinePhase = static_cast<uint16_t>(state.sinePhase + 1);
    // The test uses the phase before the increment, so phases 0 to 360 all occur and a cycle takes
    // 361 calls. Phase 0 gives 127, 90 gives 255 and 270 gives 0.
    if (old >= kSineLastPhase) {
        state.sinePhase = 0;
    }
    const double sample = (std::sin(state.sinePhase * kRadiansPerDegree) + 1.0) * kSineScale;
    bytes[0] = static_cast<uint8_t>(static_cast<int>(sample));
}

void Square(GeneratorState& state, uint8_t* bytes, uint32_t) {
    const uint16_t old = state.squareCounter;
    state.squareCounter = static_cast<uint16_t>(state.squareCounter + 1);
    // The old count runs from 0 to 101 before the flip, so each level lasts 102 calls.
    if (old > kSquareCalls) {
        state.squareCounter = 0;
        bytes[0] = static_cast<uint8_t>(~bytes[0]);
    }
}

void Ramp(GeneratorState& state, uint8_t* bytes, uint32_t) {
    // The direction is settled before the step, so the byte turns at its limits and does not wrap:
    // FE, FF, FE on the way down and 01, 00, 01 on the way up. Between the limits the byte alone
    // can't tell the direction, hence the flag in the state.
    if (bytes[0] == 0xFF) {
        state.rampDownward = 1;
    } else if (bytes[0] == 0x00) {
        state.rampDownward = 0;
    }
    bytes[0] = static_cast<uint8_t>(state.rampDownward ? bytes[0] - 1 : bytes[0] + 1);
}

void Step(GeneratorState& state, uint8_t* bytes, uint32_t) {
    const uint16_t old = state.stepCounter;
    state.stepCounter = static_cast<uint16_t>(state.stepCounter + 1);
    if (old > kStepCalls) {
        state.stepCounter = 0;
        // Eight steps of 0x20 bring the byte back to its start, as 0xE0 + 0x20 wraps to 0x00.
        bytes[0] = static_cast<uint8_t>(bytes[0] + kStepSize);
    }
}

void Saw(GeneratorState&, uint8_t* bytes, uint32_t) {
    bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
}

void Counter(GeneratorState&, uint8_t* bytes, uint32_t) {
    Put16(bytes, static_cast<uint16_t>(Get16(bytes) + 1));
}

void DaqFlag(GeneratorState& state, uint8_t* bytes, uint32_t) {
    // Kept in the state for UpdatePeriod, which runs later in the same pass because DAQRATE stands
    // after DAQFLAG and DAQSLEW in the table.
    state.daqFlag = bytes[0];
}

void DaqSlew(GeneratorState& state, uint8_t* bytes, uint32_t) {
    state.daqSlew = Get16(bytes);
}

// The tool sets the period by writing DAQSLEW and 1 to DAQFLAG; DAQRATE shows the period in effect.
void UpdatePeriod(GeneratorState& state) {
    // With any other flag value the period in effect stays, whatever the slew holds. The limits
    // below are applied either way.
    if (state.daqFlag == 1) {
        state.period = state.daqSlew;
    }
    if (state.period < kMinGeneratorPeriodMs) {
        state.period = kMinGeneratorPeriodMs;
    } else if (state.period > kMaxGeneratorPeriodMs) {
        state.period = kMaxGeneratorPeriodMs;
    }
}

void DaqRate(GeneratorState& state, uint8_t* bytes, uint32_t) {
    UpdatePeriod(state);
    Put16(bytes, static_cast<uint16_t>(state.period));
}

constexpr void (*kNothing)(GeneratorState&, uint8_t*, uint32_t) = nullptr;

// Binds one label to the first entry of that name.
void BindLabel(GeneratorState& state, const EmulatedMemory& memory, const char* label, uint32_t address) {
    if (address == kNoAddress) {
        return;
    }
    for (int i = 0; i < kGeneratorCount; ++i) {
        if (std::strcmp(kGeneratorTable[i].name, label) == 0) {
            // An address below the RAM start comes out negative, for example -16 for one 16 bytes
            // below, and the pass skips negative offsets.
            state.offsets[i] = static_cast<int32_t>(address - memory.RamStart());
            return;
        }
    }
}

}  // namespace

// The row number is also the index into the state's offsets, and rows run in this order within a
// pass. Rows without an operation can be bound by name, but the pass passes over them.
const std::array<GeneratorEntry, kGeneratorCount> kGeneratorTable = {{
    {"TIMEMSEC", 4, true, TimeMsec},  {"SINE", 1, true, Sine},          {"SQR", 1, true, Square},
    {"RAMP", 1, true, Ramp},          {"STEP", 1, true, Step},          {"SAW", 1, true, Saw},
    {"COUNTER", 2, true, Counter},    {"DAQFLAG", 1, false, DaqFlag},   {"DAQSLEW", 2, false, DaqSlew},
    {"DAQRATE", 2, true, DaqRate},    {"SINEINV", 0, false, kNothing},  {"SQRINV", 0, false, kNothing},
    {"RAMPINV", 0, false, kNothing},  {"STEPINV", 0, false, kNothing},  {"SAWINV", 0, false, kNothing},
    {"CNTBIT00", 0, false, kNothing}, {"CNTBIT01", 0, false, kNothing}, {"CNTBIT02", 0, false, kNothing},
    {"CNTBIT03", 0, false, kNothing}, {"CNTBIT04", 0, false, kNothing}, {"CNTBIT05", 0, false, kNothing},
    {"CNTBIT06", 0, false, kNothing}, {"CNTBIT07", 0, false, kNothing}, {"CNTBIT08", 0, false, kNothing},
    {"CNTBIT09", 0, false, kNothing}, {"CNTBIT10", 0, false, kNothing}, {"CNTBIT11", 0, false, kNothing},
    {"CNTBIT12", 0, false, kNothing}, {"CNTBIT13", 0, false, kNothing}, {"CNTBIT14", 0, false, kNothing},
    {"CNTBIT15", 0, false, kNothing},
}};

// Bindings and period outlive a single CSignalGenerators object. Hold ProgramGeneratorMutex while
// reading or changing the fields.
GeneratorState& ProgramGeneratorState() {
    static GeneratorState state;
    return state;
}

std::mutex& ProgramGeneratorMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns false, with the state untouched, if the file does not open or describes no memory
// blocks. The caller holds the state's mutex.
bool BindGenerators(GeneratorState& state, const EmulatedMemory& memory, const std::string& fileName) {
    void* handle = Chr_Open(fileName.c_str());
    if (handle == nullptr) {
        return false;
    }
    if (Chr_GetNumberofMemoryBlocks(handle) == 0) {
        Chr_Close(handle);
        return false;
    }
    const size_t ramSize = memory.RamSize();
    if (ramSize > 0) {
        // Four bytes fit the widest entry, so 0x8000 bytes of RAM give offset 0x7FFC. With less
        // than four bytes of RAM the offset is negative and the entry is skipped.
        state.offsets.fill(static_cast<int32_t>(ramSize) - kSpareBytes);
        // The entries that only read (the tool's rate controls) do not share that place: the unbound
        // writers leave their waveforms there, which would set the period of every pass.
        for (int i = 0; i < kGeneratorCount; ++i) {
            if (kGeneratorTable[i].operation != nullptr && !kGeneratorTable[i].writes) {
                state.offsets[i] = kUnbound;
            }
        }
    }
    char label[kLabelSize + 1] = {};
    const int32_t parameters = Chr_GetNumberofParameters(handle);
    for (int32_t i = 0; i < parameters; ++i) {
        // Clearing first keeps the tail of a longer previous label out of the next one.
        std::memset(label, 0, sizeof label);
        Chr_GetParameterLabel(handle, i, label, kLabelSize);
        BindLabel(state, memory, label, static_cast<uint32_t>(Chr_GetParameterAddress(handle, label)));
    }
    // Indicators are bound after parameters, so a name found in both ends up at the indicator's
    // address.
    const int32_t indicators = Chr_GetNumberofStatusIndicators(handle);
    for (int32_t i = 0; i < indicators; ++i) {
        std::memset(label, 0, sizeof label);
        Chr_GetStatusIndicatorLabel(handle, i, label, kLabelSize);
        BindLabel(state, memory, label, static_cast<uint32_t>(Chr_GetStatusIndicatorAddress(handle, label)));
    }
    Chr_Close(handle);
    return true;
}

void RunGeneratorPass(GeneratorState& state, EmulatedMemory& memory, uint32_t now) {
    const int64_t ramSize = static_cast<int64_t>(memory.RamSize());
    for (int i = 0; i < kGeneratorCount; ++i) {
        const GeneratorEntry& entry = kGeneratorTable[i];
        if (entry.operation == nullptr) {
            continue;
        }
        const int64_t offset = state.offsets[i];
        // The whole width must fit: in 0x8000 bytes of RAM a 4-byte entry runs at 0x7FFC but not
        // at 0x7FFD. The 64-bit sum cannot overflow.
        if (offset < 0 || offset + entry.width > ramSize) {
            // Nothing outside the RAM image is read or written; the period still follows the slew.
            if (entry.operation == DaqRate) {
                UpdatePeriod(state);
            }
            continue;
        }
        uint8_t bytes[4] = {};
        if (!memory.ReadRam(static_cast<size_t>(offset), entry.width, bytes)) {
            continue;
        }
        entry.operation(state, bytes, now);
        if (entry.writes) {
            memory.WriteRam(static_cast<size_t>(offset), entry.width, bytes);
        }
    }
}

CSignalGenerators::~CSignalGenerators() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

void CSignalGenerators::Start(EmulatedMemory* memory, const std::string& fileName) {
    // A second start is ignored until Stop has joined the thread. The memory is kept as a plain
    // pointer, so it must outlive the thread.
    if (memory == nullptr || m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> state(ProgramGeneratorMutex());
        if (!BindGenerators(ProgramGeneratorState(), *memory, fileName)) {
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set before the thread exists; otherwise Run could find it false and end at once.
        m_run = true;
    }
    m_thread = std::thread(&CSignalGenerators::Run, this, memory);
}

void CSignalGenerators::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Changed under the mutex so that the wake-up cannot fall between Run's check of the flag
        // and its wait. The lock is released before the join, because Run needs it to finish.
        m_run = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CSignalGenerators::Alive() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    // May still be false just after Start returns, until the new thread sets the flag.
    return m_alive;
}

void CSignalGenerators::Run(EmulatedMemory* memory) {
    GeneratorState& state = ProgramGeneratorState();
    {
        std::lock_guard<std::mutex> guard(ProgramGeneratorMutex());
        state.startTime = platform::TickCount();
    }
    std::unique_lock<std::mutex> guard(m_mutex);
    m_alive = true;
    while (m_run) {
        // The object's mutex is free during the pass, so Stop and Alive need not wait for it, and
        // this thread does not hold both mutexes at once.
        guard.unlock();
        uint32_t period = 0;
        {
            std::lock_guard<std::mutex> stateGuard(ProgramGeneratorMutex());
            RunGeneratorPass(state, *memory, platform::TickCount());
            period = state.period;
        }
        guard.lock();
        // Stop cuts the wait short, and the predicate sends a spurious wake-up back to waiting.
        // The time of the pass itself adds to the period.
        m_wake.wait_for(guard, std::chrono::milliseconds(period), [this] { return !m_run; });
    }
    m_alive = false;
}

}  // namespace tarvik
