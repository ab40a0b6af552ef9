// The control window's pause: the recording's pause state, the Start button's caption, the tray
// icon and tip, and the system menu item's text.
#include "app/pause_control.h"

#include "app/elapsed_caption.h"
#include "res/encoded_texts.h"
#include "app/system_menu.h"
#include "framework/wide_text.h"
#include "app/tray_icon.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "res/resource.h"

#include <cwchar>
#include <string>

namespace {

void SetMenuText(HWND window, bool paused) {
    std::wstring text = StoredText(paused ? encoded_text::kResumeRecording : encoded_text::kPauseRecording);
    ModifyMenuW(GetSystemMenu(window, FALSE), kMenuPause, MF_BYCOMMAND | MF_STRING, kMenuPause, text.c_str());
}

void ShowPaused(HWND window) {
    std::wstring mark = StoredText(encoded_text::kPausedMark);
    std::wstring caption = WideFromSystem(ElapsedCaption(recorderState.control.elapsedSeconds)) + L" " + mark;
    SetDlgItemTextW(window, IDC_START, caption.c_str());
    SetTrayIcon(window, IDR_MAINFRAME, NIM_MODIFY);
    std::wstring tip = std::wstring(trayIconData.szTip) + L" - " + mark;
    std::wcsncpy(trayIconData.szTip, tip.c_str(), sizeof(trayIconData.szTip) / sizeof(wchar_t) - 1);
    Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
    SetMenuText(window, true);
}

void ShowRecording(HWND window) {
    SetDlgItemTextA(window, IDC_START, ElapsedCaption(recorderState.control.elapsedSeconds).c_str());
    SetTrayIcon(window, IDI_RECORDING, NIM_MODIFY);
    SetMenuText(window, false);
}

} // namespace

void TogglePause(HWND window) {
    if (recorderState.control.isIdle.load() != 0) {
        return;
    }
    if (PauseRecording()) {
        ShowPaused(window);
    } else if (ResumeRecording()) {
        ShowRecording(window);
    }
}

void PauseForSuspend(HWND window) {
    if (recorderState.control.isIdle.load() == 0 && SuspendRecording()) {
        ShowPaused(window);
    }
}

void ResumeAfterSuspend(HWND window) {
    if (recorderState.control.isIdle.load() == 0 && WakeRecording()) {
        ShowRecording(window);
    }
}

void EndPauseForStop(HWND window) {
    if (ResumeRecording()) {
        SetMenuText(window, false);
    }
}

bool ElapsedTimeStands() {
    return RecordingPaused();
}
