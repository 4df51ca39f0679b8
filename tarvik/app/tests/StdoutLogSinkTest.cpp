#include "tarvik/app/StdoutLogSink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

// A reader that stops reading: the pipe fills, and the sink must still take every line at once.
TEST(StdoutLogSink, AStalledOutputDoesNotHoldUpTheLogger) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* output = fdopen(fds[1], "w");
    ASSERT_NE(output, nullptr);
    constexpr int kLines = 3000;  // about 300 KB, far more than a pipe holds
    const std::string text(96, 'x');
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        expected += std::to_string(i) + text + "\n";
    }

    auto sink = std::make_unique<tarvik::StdoutLogSink>(output);
    std::future<void> logging = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLines; ++i) {
            sink->AppendLine(std::to_string(i) + text);
        }
    });
    // Generous: only a logger held up by the full pipe takes this long.
    const bool returned = logging.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "logging waited for the reader";

    // Now the reader reads: everything arrives, in order.
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            read.append(buffer, static_cast<size_t>(n));
        }
    });
    logging.wait();
    sink.reset();
    std::fclose(output);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
}

}  // namespace
