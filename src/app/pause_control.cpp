// The control window's pause: the recording's pause state, the Start button's caption, the tray
// icon and tip, and the system menu item's text.
#include "app/pause_control.h"

#include "app/elapsed_caption.h"
#include "res/encoded_texts.h"
#include "app/system_menu.h"
#include "framework/text_codec.h"
#include "app/tray_icon.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "res/resource.h"

#include <cstring>
#include <string>

namespace {

void SetMenuText(HWND window, bool paused) {
    std::string text = DecodeText(paused ? encoded_text::kResumeRecording : encoded_text::kPauseRecording);
    ModifyMenuA(GetSystemMenu(window, FALSE), kMenuPause, MF_BYCOMMAND | MF_STRING, kMenuPause, text.c_str());
}

void ShowPaused(HWND window) {
    std::string mark = DecodeText(encoded_text::kPausedMark);
    std::string caption = ElapsedCaption(recorderState.control.elapsedSeconds) + " " + mark;
    SetDlgItemTextA(window, IDC_START, caption.c_str());
    SetTrayIcon(window, IDR_MAINFRAME, NIM_MODIFY);
    std::string tip = std::string(trayIconData.szTip) + " - " + mark;
    std::strncpy(trayIconData.szTip, tip.c_str(), sizeof(trayIconData.szTip) - 1);
    Shell_NotifyIconA(NIM_MODIFY, &trayIconData);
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

void EndPauseForStop(HWND window) {
    if (ResumeRecording()) {
        SetMenuText(window, false);
    }
}

bool ElapsedTimeStands() {
    return RecordingPaused();
}
