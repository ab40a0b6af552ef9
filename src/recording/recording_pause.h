// Pause and resume of the running recording, shared by the control window (which pauses,
// resumes and stops) and the recording's clock that the capture loop and the sound thread are
// given (the loop grabs nothing while paused and paces on the recorded clock; the sound thread
// leaves out what the device took while paused).
#pragma once

#include "framework/recorded_clock.h"
#include "recording/pause_ledger.h"

#include <atomic>
#include <cstdint>
#include <vector>

// A new recording begins unpaused, with no pauses behind it.
void ClearRecordingPauses();
// False when the recording was paused already (or not paused, for Resume).
bool PauseRecording();
bool ResumeRecording();
bool RecordingPaused();
// The machine's suspend during a recording: a pause, unless paused already (false then). The
// resume after it ends only a pause the suspend made (true then); either way the sleep is noted.
bool SuspendRecording();
bool WakeRecording();

// The clock of the running recording: the pauses above and the stop flag it is made with.
class PausedClock : public RecordedClock {
public:
    explicit PausedClock(const std::atomic<uint8_t>& stop) : m_stop(stop) {}
    uint32_t Now() const override;
    uint32_t RecordedAt(uint32_t clockTime) const override;
    uint32_t AwakeMs(uint32_t from, uint32_t to) const override;
    uint32_t Wakes() const override;
    bool StopRequested() const override { return m_stop.load() != 0; }
    bool WaitWhilePaused() const override;
    std::vector<SamplePiece> KeptSamples(uint32_t startTime, int64_t first, int64_t count) const override;

private:
    const std::atomic<uint8_t>& m_stop;
};
