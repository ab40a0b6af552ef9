// The pauses of the running recording behind one lock: the user-interface thread writes them,
// the recording and sound threads read them through the recording's clock. Every look at the
// pauses also looks whether the machine slept since the last one: timeGetTime() counts through a
// sleep and the unbiased interrupt time does not, so a sleep shows even when no suspend was told.
#include "recording/recording_pause.h"

#include "framework/win_event.h"
#include "framework/win_lock.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

WinLock pauseLock;
PauseLedger pauses;
// Set while not paused: what a capture loop waiting through a pause waits for (a Stop ends the
// pause first).
WinEvent goOn(WinEvent::Reset::manual, true);
// A wait through a pause looks at the stop flag at least this often, should a wake go amiss.
constexpr DWORD kPauseWaitLimitMs = 1000;

// The unbiased interrupt time: it stands while the machine sleeps or hibernates.
ULONGLONG UnbiasedMs() {
    ULONGLONG units = 0;
    QueryUnbiasedInterruptTime(&units);
    return units / 10000;
}

// Under pauseLock: the millisecond clock now, with a sleep since the last look entered.
uint32_t LookAtClocks() {
    return pauses.Look(timeGetTime(), UnbiasedMs());
}

// One change of the ledger at the clocks' reading now; `paused` is what the capture loop's wait
// then sees. False when the ledger refused the change.
bool ChangePauses(bool (PauseLedger::*change)(uint32_t), bool paused) {
    WinLockGuard guard(pauseLock);
    if (!(pauses.*change)(LookAtClocks())) {
        return false;
    }
    if (paused) {
        goOn.Reset();
    } else {
        goOn.Set();
    }
    return true;
}

} // namespace

void ClearRecordingPauses() {
    WinLockGuard guard(pauseLock);
    pauses.Clear();
    LookAtClocks();
    goOn.Set();
}

bool PauseRecording() {
    return ChangePauses(&PauseLedger::Pause, true);
}

bool ResumeRecording() {
    return ChangePauses(&PauseLedger::Resume, false);
}

bool SuspendRecording() {
    return ChangePauses(&PauseLedger::Suspend, true);
}

bool WakeRecording() {
    return ChangePauses(&PauseLedger::Wake, false);
}

bool RecordingPaused() {
    WinLockGuard guard(pauseLock);
    return pauses.Paused();
}

uint32_t PausedClock::Now() const {
    WinLockGuard guard(pauseLock);
    return pauses.RecordedTime(LookAtClocks());
}

uint32_t PausedClock::AwakeMs(uint32_t from, uint32_t to) const {
    WinLockGuard guard(pauseLock);
    // The sound thread asks this every 10 ms: a sleep is entered before its first reading after.
    LookAtClocks();
    return pauses.AwakeMs(from, to);
}

uint32_t PausedClock::Wakes() const {
    WinLockGuard guard(pauseLock);
    LookAtClocks();
    return pauses.Wakes();
}

uint32_t PausedClock::RecordedAt(uint32_t clockTime) const {
    WinLockGuard guard(pauseLock);
    return pauses.RecordedTime(clockTime);
}

std::vector<SamplePiece> PausedClock::KeptSamples(uint32_t startTime, int64_t first, int64_t count) const {
    WinLockGuard guard(pauseLock);
    return pauses.KeptSamples(startTime, first, count);
}

bool PausedClock::WaitWhilePaused() const {
    bool waited = false;
    while (RecordingPaused()) {
        if (StopRequested()) {
            return false;
        }
        waited = true;
        goOn.Wait(kPauseWaitLimitMs);
    }
    // A Stop that ended the pause: nothing more is grabbed. Without a pause the pass in progress
    // takes its frame as always.
    return !(waited && StopRequested());
}
