/*
 * Checks timed reads from standard input by putting a pipe over descriptor 0 and calling the
 * platform's reader on it. Each test builds its own pipe, confirms it is ready, then writes or
 * closes the writer to set up silence, data or the end of input. Results are a positive byte
 * count, 0 at the time-out and -1 at the end. Descriptor 0 is process-wide, so these tests must
 * not overlap with other users of it.
 */
#include "platform/StandardInput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/Clock.h"
#include "platform/tests/Patience.h"

namespace {

// A pipe put in place of the standard input for the length of a test; the old input comes back.
class PipedInput {
public:
    PipedInput() : m_saved(dup(STDIN_FILENO)) {
        int ends[2];
        // The writer is stored only after all three calls succeed, so Ready covers the whole
        // set-up.
        if (m_saved >= 0 && pipe(ends) == 0 && dup2(ends[0], STDIN_FILENO) == STDIN_FILENO) {
            close(ends[0]);
            m_writer = ends[1];
        }
    }
    ~PipedInput() {
        CloseWriter();
        if (m_saved >= 0) {
            // Replacing descriptor 0 also closes the pipe's read end, its last copy here.
            dup2(m_saved, STDIN_FILENO);
            close(m_saved);
        }
    }
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;

    bool Ready() const { return m_writer >= 0; }
    bool Write(const std::string& text) const {
        return write(m_writer, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void CloseWriter() {
        if (m_writer >= 0) {
            close(m_writer);
            m_writer = -1;
        }
    }

private:
    int m_saved;
    int m_writer = -1;
};

std::string Read(int maxBytes, uint32_t timeoutMs, int* result) {
    // Callers must keep maxBytes within these 64 bytes.
    uint8_t buffer[64];
    *result = platform::ReadStandardInput(buffer, maxBytes, timeoutMs);
    return *result > 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(*result)) : "";
}

TEST(StandardInput, WithoutInputWaitsTheTimeOutAndReadsNothing) {
    PipedInput input;
    ASSERT_TRUE(input.Ready());
    const uint32_t start = platform::TickCount();
    int result = -2;
    Read(16, 60, &result);
    EXPECT_EQ(result, 0);
    EXPECT_GE(platform::TickCount() - start, 59u);
}

TEST(StandardInput, ReadsWhatCameAtMostMaxBytesAndThenTheEnd) {
    PipedInput input;
    ASSERT_TRUE(input.Ready());
    ASSERT_TRUE(input.Write("6C 10"));
    input.CloseWriter();  // what was written before the end is still read

    struct Step {
        int maxBytes;
        int result;
        const char* text;
    };
    // Five bytes are waiting: the first read takes three, the second gets the remaining two
    // despite asking for 16, and the end is then reported on every further read.
    const Step steps[] = {{3, 3, "6C "}, {16, 2, "10"}, {16, -1, ""}, {16, -1, ""}};
    for (const Step& step : steps) {
        const uint32_t start = platform::TickCount();
        int result = -2;
        EXPECT_EQ(Read(step.maxBytes, kPatienceMs, &result), step.text) << step.text;
        EXPECT_EQ(result, step.result) << step.text;
        EXPECT_LT(platform::TickCount() - start, kPatienceMs) << "waited although input was there";
    }
}

TEST(StandardInput, InputArrivingDuringTheWaitEndsIt) {
    PipedInput input;
    ASSERT_TRUE(input.Ready());
    int result = -2;
    EXPECT_EQ(Read(16, 30, &result), "");
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(input.Write("F0\n"));
    EXPECT_EQ(Read(16, kPatienceMs, &result), "F0\n");
    EXPECT_EQ(Read(16, 30, &result), "");
    EXPECT_EQ(result, 0) << "the input has not ended while its writer is open";
}

}  // namespace
