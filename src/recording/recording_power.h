// What a long unattended recording needs from Windows, held for the length of one recording:
// the machine and the display kept awake (screen output is no user activity, so the display
// would turn off or the machine sleep and cut the recording), and the timer at 1 ms, so that the
// capture loop's sleeps end on time (Windows 10 2004 and later keep the 15.6 ms tick for a process
// that does not ask; Windows 11 ignores the request of a process whose window is hidden, the
// usual state when recording from the tray, unless it opts out of timer throttling).
#pragma once

#include <windows.h>

class RecordingPowerHold {
public:
    // Takes hold on the calling thread: the execution state belongs to the thread.
    RecordingPowerHold();
    // Gives it all back; on the same thread.
    ~RecordingPowerHold();
    RecordingPowerHold(const RecordingPowerHold&) = delete;
    RecordingPowerHold& operator=(const RecordingPowerHold&) = delete;

    // What the system granted; none of it is needed for the recording itself.
    bool KeepsAwake() const { return m_keepsAwake; }
    bool FineTimer() const { return m_fineTimer; }
    // False where the system has no timer throttling to opt out of (Windows 7 and 8).
    bool TimerThrottlingOff() const { return m_throttlingOff; }

private:
    bool m_keepsAwake = false;
    bool m_fineTimer = false;
    bool m_throttlingOff = false;
};

// The period the recording asks of the multimedia timer, in milliseconds.
constexpr UINT kRecordingTimerPeriodMs = 1;
