#pragma once
#include <memory>
#include <string>

#include "tarvik/Configuration.h"
#include "tarvik/ProtocolFactory.h"
#include "tarvik/Session.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/capture/CaptureFile.h"
#include "tarvik/capture/CaptureWriter.h"
#include "tarvik/capture/ReplayTransaction.h"

namespace tarvik {

// What a headless run captures and replays: --capture (or [Capture] File) and --replay.
struct CaptureRun {
    std::unique_ptr<CCaptureWriter> writer;
    std::shared_ptr<const Capture> replay;
    CReplayTransaction::Options replayOptions;
};

// Opens the capture and reads the replay of the options. False with a one-line *error when the
// capture cannot be written, the replay cannot be read or is a capture of another protocol.
bool PrepareCaptureRun(const HeadlessOptions& options, const WindowSettings& settings, Protocol protocol,
                       CaptureRun* run, std::string* error);

// The session's line tells the run's capture of every frame.
void ApplyCaptureRun(CaptureRun& run, SessionSetup* setup);

// The protocol's port and responder, the responder answering from the replay when there is one.
ProtocolFactory CaptureRunFactory(const CaptureRun& run);

}  // namespace tarvik
