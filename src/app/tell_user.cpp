// Messages to the user and the hand-over of a fatal end to the control window's thread.
#include "app/tell_user.h"

#include "framework/text_codec.h"
#include "framework/afx_message_box.h"
#include "recording/recorder_state.h"

#include <string>

void TellUser(const char* encodedText) {
    std::string text = DecodeText(encodedText);
    AfxMessageBox(text.c_str(), MB_OK, 0);
}

void TellUserFatal(const char* encodedText, int exitCode) {
    TellUser(encodedText);
    EndProgramAfterFatal(exitCode);
}

void EndProgramAfterFatal(int exitCode) {
    HWND window = recorderState.mainWindow;
    // Without a control window (a test program) there is no program to end.
    if (window == nullptr) {
        return;
    }
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        SendMessageA(window, WM_FATAL_END, static_cast<WPARAM>(exitCode), 0);
    } else {
        PostMessageA(window, WM_FATAL_END, static_cast<WPARAM>(exitCode), 0);
    }
}
