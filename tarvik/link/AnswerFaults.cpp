/*
 * Turns fault texts into checked specs and decides, answer by answer, which of them are due.
 * ParseFault fills a FaultSpec with the help of one table row per kind; CAnswerFaults counts
 * answers in NextAnswer and returns a plan of pointers into its own fault list. The port applies
 * the plan, pausing through Wait and reporting through Fired. Replace swaps the list, so a plan
 * made earlier must not be used after it.
 */
#include "tarvik/link/AnswerFaults.h"

#include <chrono>
#include <utility>

#include "tarvik/IoLog.h"
#include "tarvik/NumberText.h"

namespace tarvik {

namespace {

// Empty parts are kept: "drop:" gives "drop" and "", which then fails the argument count. After
// the last separator, substr's oversized count is cut to the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

// One row per kind: its name, how many arguments it takes, and what they mean.
struct FaultRow {
    const char* name;
    FaultKind kind;
    int arguments;
    uint64_t max;  // of the first argument
    const char* form;
};

constexpr FaultRow kFaultRows[] = {
    {"delay", FaultKind::Delay, 1, kMaxFaultMs, "delay:MS with MS from 0 to 60000"},
    {"drop", FaultKind::Drop, 0, 0, "drop"},
    {"checksum", FaultKind::Checksum, 0, 0, "checksum"},
    {"truncate", FaultKind::Truncate, 1, 0xFFFF, "truncate:N with N bytes from 0 to 65535"},
    {"gap", FaultKind::Gap, 1, kMaxFaultMs, "gap:MS with MS from 0 to 60000"},
    {"nrc", FaultKind::Nrc, 2, 0xFF, "nrc:SERVICE:CODE with both from 0 to 0xFF"},
};

}  // namespace

// *fault is written only on success and *error only on failure, so a caller's earlier spec
// survives a bad text.
bool ParseFault(const std::string& text, FaultSpec* fault, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "bad fault '" + text + "': " + why;
        return false;
    };
    FaultSpec parsed;
    // "drop@3" gives the name "drop" and every 3. Without '@', at is npos and the whole text
    // becomes the name.
    const size_t at = text.rfind('@');
    parsed.name = text.substr(0, at);
    if (at != std::string::npos) {
        uint64_t every = 0;
        // Zero is refused because NextAnswer divides by this count.
        if (!ParseNumber(text.substr(at + 1), kMaxFaultEvery, &every) || every == 0) {
            return fail("@EVERY takes a count from 1 to 1000000");
        }
        parsed.every = static_cast<uint32_t>(every);
    }
    const std::vector<std::string> parts = Split(parsed.name, ':');
    const FaultRow* row = nullptr;
    for (const FaultRow& candidate : kFaultRows) {
        if (parts[0] == candidate.name) {
            row = &candidate;
        }
    }
    if (row == nullptr) {
        return fail("the kinds are delay:MS, drop, checksum, truncate:N, gap:MS and nrc:SERVICE:CODE");
    }
    parsed.kind = row->kind;
    // The kind itself is parts[0], hence the one more: "nrc:0x10:0x22" has three parts for two
    // arguments.
    if (static_cast<int>(parts.size()) != row->arguments + 1) {
        return fail(std::string("expected ") + row->form);
    }
    uint64_t values[2] = {0, 0};
    for (int i = 0; i < row->arguments; ++i) {
        // The row's max bounds both nrc arguments, so the narrowing casts below lose nothing.
        if (!ParseNumber(parts[static_cast<size_t>(i) + 1], row->max, &values[i])) {
            return fail(std::string("expected ") + row->form);
        }
    }
    if (row->kind == FaultKind::Nrc) {
        parsed.service = static_cast<uint8_t>(values[0]);
        parsed.code = static_cast<uint8_t>(values[1]);
    } else {
        parsed.value = static_cast<uint32_t>(values[0]);
    }
    *fault = std::move(parsed);
    return true;
}

CAnswerFaults::CAnswerFaults(std::vector<FaultSpec> faults)
    : m_faults(std::move(faults)), m_serviceAnswers(m_faults.size(), 0) {}

AnswerFaultPlan CAnswerFaults::NextAnswer(std::optional<uint8_t> requestService) {
    AnswerFaultPlan plan;
    plan.answer = ++m_answers;
    for (size_t i = 0; i < m_faults.size(); ++i) {
        const FaultSpec& fault = m_faults[i];
        uint32_t count = plan.answer;
        if (fault.kind == FaultKind::Nrc) {
            if (!requestService || *requestService != fault.service) {
                continue;
            }
            // With nrc:0x10:0x22@2 and requests 10, 3E, 10, this count reaches 2 on answer 3, so
            // the fault is due there. It advances even when an earlier nrc fault holds the slot.
            count = ++m_serviceAnswers[i];
        }
        if (count % fault.every != 0) {
            continue;
        }
        // Of two faults of one kind due on the same answer, the first given applies.
        const FaultSpec** slot = nullptr;
        switch (fault.kind) {
            case FaultKind::Drop:
                slot = &plan.drop;
                break;
            case FaultKind::Delay:
                slot = &plan.delay;
                break;
            case FaultKind::Gap:
                slot = &plan.gap;
                break;
            case FaultKind::Truncate:
                slot = &plan.truncate;
                break;
            case FaultKind::Checksum:
                slot = &plan.checksum;
                break;
            case FaultKind::Nrc:
                slot = &plan.nrc;
                break;
        }
        if (*slot == nullptr) {
            *slot = &fault;
        }
    }
    return plan;
}

void CAnswerFaults::Replace(std::vector<FaultSpec> faults) {
    m_faults = std::move(faults);
    // Kept as long as m_faults, since NextAnswer uses one index for both; the nrc counts restart
    // while m_answers runs on.
    m_serviceAnswers.assign(m_faults.size(), 0);
}

void CAnswerFaults::Fired(const FaultSpec& fault, uint32_t answer) {
    ++m_fired;
    LogLine("fault: " + fault.name + " (answer " + std::to_string(answer) + ")");
}

void CAnswerFaults::SetStopToken(std::stop_token token) {
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_stop = std::move(token);
}

bool CAnswerFaults::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // The wait releases the lock, so SetStopToken may change m_stop meanwhile; the copy keeps the
    // wait and the result on one token.
    const std::stop_token stop = m_stop;
    // The predicate is constantly false, so a spurious wake-up does not shorten the pause: only
    // the time-out or a stop ends it.
    m_wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

}  // namespace tarvik
