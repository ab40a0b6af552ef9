// The pauses of the running recording behind one lock: the user-interface thread writes them,
// the recording and sound threads read them.
#include "recording/recording_pause.h"

#include "framework/win_lock.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

// While paused the capture loop looks this often whether it may go on.
constexpr DWORD kPausePollMs = 5;

WinLock pauseLock;
PauseLedger pauses;

} // namespace

void ClearRecordingPauses() {
    WinLockGuard guard(pauseLock);
    pauses.Clear();
}

bool PauseRecording() {
    WinLockGuard guard(pauseLock);
    return pauses.Pause(timeGetTime());
}

bool ResumeRecording() {
    WinLockGuard guard(pauseLock);
    return pauses.Resume(timeGetTime());
}

bool RecordingPaused() {
    WinLockGuard guard(pauseLock);
    return pauses.Paused();
}

uint32_t RecordedNow() {
    WinLockGuard guard(pauseLock);
    return pauses.RecordedTime(timeGetTime());
}

std::vector<SamplePiece> KeptSoundSamples(uint32_t startTime, int64_t first, int64_t count) {
    WinLockGuard guard(pauseLock);
    return pauses.KeptSamples(startTime, first, count);
}

bool WaitWhilePaused(const std::atomic<uint8_t>& stop) {
    bool waited = false;
    while (RecordingPaused()) {
        if (stop.load() != 0) {
            return false;
        }
        waited = true;
        Sleep(kPausePollMs);
    }
    // A Stop that ended the pause: nothing more is grabbed. Without a pause the pass in progress
    // takes its frame as always.
    return !(waited && stop.load() != 0);
}
