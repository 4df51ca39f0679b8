/*
 * Readies a headless run's capture and replay and wires both into the session. PrepareCaptureRun
 * comes first and fills the CaptureRun; from it ApplyCaptureRun hooks the writer to the line's
 * frame tap, and CaptureRunFactory wraps the ordinary responder in a replaying one.
 */
#include "tarvik/app/CaptureRun.h"

#include <utility>

namespace tarvik {

bool PrepareCaptureRun(const HeadlessOptions& options, const WindowSettings& settings, Protocol protocol,
                       CaptureRun* run, std::string* error) {
    if (options.replayFile) {
        auto replay = std::make_shared<Capture>();
        if (!ReadCapture(*options.replayFile, replay.get(), error)) {
            return false;
        }
        if (replay->protocol != ProtocolOptionName(protocol)) {
            *error = *options.replayFile + " is a capture of " + replay->protocol + ", not " +
                     ProtocolOptionName(protocol);
            return false;
        }
        run->replay = std::move(replay);
        run->replayOptions.timing = options.replayTiming;
        run->replayOptions.fallback = options.replayFallback;
    }
    // A file given as an option wins over the settings, and an empty one turns capturing off. The
    // replay has been checked by now, so a bad one fails before the capture is opened.
    const std::string capturePath = options.captureFile.value_or(settings.captureFile);
    if (!capturePath.empty()) {
        run->writer = CCaptureWriter::Open(capturePath, ProtocolOptionName(protocol), error);
        if (!run->writer) {
            return false;
        }
    }
    return true;
}

void ApplyCaptureRun(CaptureRun& run, SessionSetup* setup) {
    if (!run.writer) {
        return;
    }
    // The tap keeps a bare pointer, so the run must keep its writer for as long as the line may
    // report frames.
    CCaptureWriter* writer = run.writer.get();
    setup->line.frameTap = [writer](bool fromTool, const uint8_t* bytes, size_t count) {
        writer->Record(fromTool ? CaptureDirection::FromTool : CaptureDirection::FromEmulator, bytes, count);
    };
}

ProtocolFactory CaptureRunFactory(const CaptureRun& run) {
    if (!run.replay) {
        return CreateProtocolObjects;
    }
    // The lambda shares ownership of the replay, so the factory stays usable after the run is
    // gone.
    return [replay = run.replay, options = run.replayOptions](Protocol protocol, const LineOptions& line) {
        ProtocolObjects objects = CreateProtocolObjects(protocol, line);
        if (objects) {
            // Each session replays the capture from its start.
            objects.responder = std::make_unique<CReplayTransaction>(CReplayTable(*replay), options,
                                                                     std::move(objects.responder));
        }
        return objects;
    };
}

}  // namespace tarvik
