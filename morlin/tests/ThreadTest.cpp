// Sets used from several threads: created and closed side by side, changed together, queried while
// another thread closes them. Run under the sanitizer builds, a set freed under a call shows as a
// fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "morlin.h"
#include "morlin/tests/MorlinTestSupport.h"

namespace {

using morlin_test::Block;
using morlin_test::BlocksOf;
using morlin_test::Bytes;
using morlin_test::Pattern;

constexpr int kThreads = 8;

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

TEST(MorlinThreadTest, ThreadsCreateFillAndCloseTheirOwnSets) {
    std::atomic<int> wrong{0};
    RunThreads([&](int t) {
        const Bytes data = Pattern(64, static_cast<unsigned>(t));
        for (int round = 0; round < 200; ++round) {
            void* handle = MorlinNew();
            AddMorlinData(handle, 0x1000, data.data(), 64);
            AddMorlinData(handle, 0x1040, data.data(), 64);
            Bytes back(128);
            if (GetMorlinNumberofDataBlocks(handle) != 1 || GetMorlinDataBlockLength(handle, 0) != 128 ||
                GetMorlinDataBlockData(handle, 0, 64, back.data(), 64) != 64 ||
                !std::equal(data.begin(), data.end(), back.begin()) || MorlinClose(handle) != 1 ||
                IsValidMorlinHandle(handle) != 0) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong, 0);
}

TEST(MorlinThreadTest, ChangesToOneSetFromManyThreadsAreEachWhole) {
    // Each thread fills its own 16-byte slots of one set; the slots touch, so every add merges
    // blocks that other threads are adding to at the same time.
    void* handle = MorlinNew();
    ASSERT_NE(handle, nullptr);
    constexpr int kSlots = 64;
    RunThreads([&](int t) {
        for (int slot = t; slot < kSlots * kThreads; slot += kThreads) {
            const Bytes data = Pattern(16, static_cast<unsigned>(slot));
            AddMorlinData(handle, 0x8000 + 16 * slot, data.data(), 16);
            GetMorlinNumberofDataBlocks(handle);
        }
    });
    Bytes expected;
    for (int slot = 0; slot < kSlots * kThreads; ++slot) {
        const Bytes data = Pattern(16, static_cast<unsigned>(slot));
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(BlocksOf(handle), (std::vector<Block>{{0x8000, expected}}));
    EXPECT_EQ(MorlinClose(handle), 1);
}

TEST(MorlinThreadTest, QueriesDuringACloseGiveTheDataOrTheUnknownHandleValue) {
    const Bytes data = Pattern(256);
    for (int round = 0; round < 50; ++round) {
        void* handle = MorlinNew();
        ASSERT_NE(handle, nullptr);
        AddMorlinData(handle, 0x4000, data.data(), 256);
        std::atomic<bool> closed{false};
        std::atomic<int> wrong{0};
        std::atomic<int> closes{0};
        RunThreads([&](int t) {
            if (t == 0) {
                std::this_thread::yield();
                closes += MorlinClose(handle);
                closed = true;
                return;
            }
            for (int i = 0; i < 200; ++i) {
                const bool after = closed;
                Bytes back(256);
                const int32_t copied = GetMorlinDataBlockData(handle, 0, 0, back.data(), 256);
                const uint32_t start = GetMorlinDataBlockStartAddress(handle, 0);
                if ((copied != 0 && (copied != 256 || back != data)) || (start != 0x4000 && start != 0) ||
                    (after && (copied != 0 || start != 0))) {
                    ++wrong;
                }
                AddMorlinData(handle, 0x4000, data.data(), 256);
            }
            closes += MorlinClose(handle);
        });
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(closes, 1) << "exactly one close of a handle succeeds";
        EXPECT_EQ(IsValidMorlinHandle(handle), 0);
    }
}

// A progress function that reads its own set from inside the save it reports on.
int CountBlocksDuringSave(intptr_t user, int32_t, int32_t) {
    return GetMorlinNumberofDataBlocks(reinterpret_cast<void*>(user)) == 1 ? 1 : 0;
}

TEST(MorlinThreadTest, SavesOfOneSetRunOneAfterAnotherWhileItsProgressQueriesIt) {
    morlin_test::ScratchDir dir;
    void* handle = MorlinNew();
    const Bytes data = Pattern(4096);
    AddMorlinData(handle, 0, data.data(), 4096);
    std::atomic<int> saved{0};
    RunThreads([&](int t) {
        const std::string path = dir.Path("out" + std::to_string(t) + ".s19");
        saved +=
            MorlinSaveEx(handle, path.c_str(), CountBlocksDuringSave, reinterpret_cast<intptr_t>(handle));
        // A change from another thread waits for the save instead of being refused or breaking it.
        AddMorlinData(handle, 0, data.data(), 16);
    });
    EXPECT_EQ(saved, kThreads);
    for (int t = 0; t < kThreads; ++t) {
        void* copy = MorlinFileOpen(dir.Path("out" + std::to_string(t) + ".s19").c_str());
        EXPECT_EQ(BlocksOf(copy), (std::vector<Block>{{0, data}})) << "file " << t;
        MorlinClose(copy);
    }
    EXPECT_EQ(MorlinClose(handle), 1);
}

}  // namespace
