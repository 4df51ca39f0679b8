/*
 * Runs the capture writer against a real file in a temporary folder and reads the result back with
 * the capture parser. The first test waits for one frame to appear while the writer is open, then
 * closes it right after a second frame and looks for both. The second test opens a path whose
 * folder does not exist.
 */
#include "tarvik/capture/CaptureWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/TempDirectory.h"

namespace tarvik {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CaptureWriterTest, FramesReachTheFileWhileItIsOpenAndTheRestAtClose) {
    test_support::TempDirectory folder;
    const std::string path = folder.File("c.txt");
    std::string error;
    std::unique_ptr<CCaptureWriter> writer = CCaptureWriter::Open(path, "aldl", &error);
    ASSERT_TRUE(writer) << error;

    const uint8_t request[] = {0xF4, 0x57, 0x01, 0x00, 0xB4};
    writer->Record(CaptureDirection::FromTool, request, sizeof request);
    // Without Close: the buffer goes out by itself within the flush time (the bound only catches a
    // writer that never flushes).
    Capture capture;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
        // A file that is still empty or holds just the header means another round: the parse fails
        // or finds no frame.
        if (ParseCapture(test_support::ReadText(path), path, &capture, &error) &&
            capture.frames.size() == 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(capture.frames.size(), 1u);
    EXPECT_EQ(capture.frames[0].bytes, std::vector<uint8_t>(request, request + sizeof request));

    const uint8_t answer[] = {0xF4, 0x56, 0xB6};
    writer->Record(CaptureDirection::FromEmulator, answer, sizeof answer);
    writer->Close();
    writer->Record(CaptureDirection::FromTool, request, sizeof request);  // after Close: dropped
    ASSERT_TRUE(ReadCapture(path, &capture, &error)) << error;
    // Two, not three: the record after Close left nothing, and ReadCapture replaced the frame that
    // the polling had put into capture.
    ASSERT_EQ(capture.frames.size(), 2u);
    EXPECT_EQ(capture.frames[1].direction, CaptureDirection::FromEmulator);
    // Equal times pass, as two records can fall into the same microsecond.
    EXPECT_GE(capture.frames[1].microseconds, capture.frames[0].microseconds);
}

TEST(CaptureWriterTest, AFileThatCannotBeMadeIsAnError) {
    std::string error;
    EXPECT_FALSE(CCaptureWriter::Open("/nonexistent/folder/c.txt", "aldl", &error));
    EXPECT_EQ(error, "cannot write capture /nonexistent/folder/c.txt: No such file or directory");
}

}  // namespace
}  // namespace tarvik
