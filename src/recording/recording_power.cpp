// Keeping Windows awake and the timer fine during a recording.
#include "recording/recording_power.h"

#include <mmsystem.h>

namespace {

using SetProcessInformationProc = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

// Windows 8 and later; looked up so that the program still starts on Windows 7.
SetProcessInformationProc FindSetProcessInformation() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<SetProcessInformationProc>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation")));
}

// ControlMask names the policy taken in hand; a clear StateMask bit turns that throttling off,
// an empty ControlMask hands the policy back to the system.
bool SetTimerThrottling(bool off) {
    SetProcessInformationProc setInformation = FindSetProcessInformation();
    if (setInformation == nullptr) {
        return false;
    }
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = off ? PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION : 0;
    state.StateMask = 0;
    return setInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state)) != 0;
}

} // namespace

static_assert(sizeof(PROCESS_POWER_THROTTLING_STATE) == 12, "power throttling record");

RecordingPowerHold::RecordingPowerHold() {
    m_keepsAwake = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) != 0;
    m_throttlingOff = SetTimerThrottling(true);
    m_fineTimer = timeBeginPeriod(kRecordingTimerPeriodMs) == TIMERR_NOERROR;
}

RecordingPowerHold::~RecordingPowerHold() {
    if (m_fineTimer) {
        timeEndPeriod(kRecordingTimerPeriodMs);
    }
    if (m_throttlingOff) {
        SetTimerThrottling(false);
    }
    if (m_keepsAwake) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}
