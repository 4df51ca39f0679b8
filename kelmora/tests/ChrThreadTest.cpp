// Handles used from several threads: opened and closed side by side, queried while another thread
// closes them. Run under the sanitizer builds, a handle freed under a query shows as a fault.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace {

using kelmora_test::CChrFile;

// Runs groups of threads that open, query and close handles to one small file, counting wrong
// answers in atomics that are checked once the threads have ended. One test gives each thread its
// own handles, another shares a handle that is closed during the queries, and a third checks that
// a closed handle's value does not come back. The last test uses no extra threads: it shrinks and
// then removes the file under an open handle, whose answers must not change.
constexpr int kThreads = 8;

const char* const kDescription =
    R"({"parameters": [{"label": "RPM", "address": "0x1234"}, {"label": "MAP", "address": "0x2000"}]})";

// Each thread gets its own copy of body, but the lambdas passed in capture by reference, so the
// copies share the caller's counters. Joining every thread before returning keeps those locals
// alive for as long as they are used.
template <class Body>
void RunThreads(Body&& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(body, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(ChrThreadTest, ThreadsOpenQueryAndCloseTheirOwnHandles) {
    const CChrFile file(kDescription);
    std::atomic<int> wrong{0};
    RunThreads([&](int) {
        for (int round = 0; round < 100; ++round) {
            void* handle = Chr_Open(file.Path().c_str());
            // The order matters: the queries need the handle open, and the validity check comes
            // last because it expects the close to have happened.
            if (handle == nullptr || Chr_GetParameterAddress(handle, "RPM") != 0x1234 ||
                Chr_GetNumberofParameters(handle) != 2 || Chr_Close(handle) != 1 ||
                Chr_IsValidTalvexHandle(handle) != 0) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong, 0);
}

TEST(ChrThreadTest, QueriesDuringACloseGiveTheValueOrTheInvalidHandleValue) {
    const CChrFile file(kDescription);
    for (int round = 0; round < 50; ++round) {
        void* handle = Chr_Open(file.Path().c_str());
        ASSERT_NE(handle, nullptr);
        std::atomic<bool> closed{false};
        std::atomic<int> wrong{0};
        std::atomic<int> closes{0};
        RunThreads([&](int t) {
            if (t == 0) {
                std::this_thread::yield();
                closes += Chr_Close(handle);
                closed = true;
                return;
            }
            // Every answer is the file's, or the invalid-handle value once the close has begun;
            // after the close has returned, only the invalid-handle value.
            for (int i = 0; i < 200; ++i) {
                // This must be read before the queries. If it were read after them, a close
                // finishing in between would make a correct 0x2000 count as wrong.
                const bool after = closed;
                char label[16] = {};
                const int32_t address = Chr_GetParameterAddress(handle, "MAP");
                const int32_t copied = Chr_GetParameterLabel(handle, 1, label, sizeof label);
                if ((address != 0x2000 && address != -1) || (after && address != -1) ||
                    (copied != 0 && std::string(label) != "MAP")) {
                    ++wrong;
                }
            }
            closes += Chr_Close(handle);
        });
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(closes, 1) << "exactly one close of a handle succeeds";
        EXPECT_EQ(Chr_IsValidTalvexHandle(handle), 0);
    }
}

TEST(ChrThreadTest, AClosedHandleStaysInvalidWhileOthersOpen) {
    const CChrFile file(kDescription);
    void* closed = Chr_Open(file.Path().c_str());
    ASSERT_EQ(Chr_Close(closed), 1);
    std::atomic<int> reused{0};
    RunThreads([&](int) {
        for (int round = 0; round < 50; ++round) {
            void* handle = Chr_Open(file.Path().c_str());
            // None of the 400 opens may return the closed handle's value, or code still holding
            // the old handle would reach a newer one.
            if (handle == closed) {
                ++reused;
            }
            Chr_Close(handle);
        }
    });
    EXPECT_EQ(reused, 0);
    EXPECT_EQ(Chr_IsValidTalvexHandle(closed), 0);
    EXPECT_EQ(Chr_GetParameterAddress(closed, "RPM"), -1);
}

TEST(ChrThreadTest, AnOpenHandleAnswersFromTheCopyReadAtOpen) {
    const CChrFile file(kDescription);
    void* handle = Chr_Open(file.Path().c_str());
    ASSERT_NE(handle, nullptr);
    std::filesystem::resize_file(file.Path(), 0);
    EXPECT_EQ(Chr_GetParameterAddress(handle, "MAP"), 0x2000);
    std::filesystem::remove(file.Path());
    EXPECT_EQ(Chr_GetParameterAddress(handle, "RPM"), 0x1234);
    EXPECT_EQ(Chr_Close(handle), 1);
}

}  // namespace
