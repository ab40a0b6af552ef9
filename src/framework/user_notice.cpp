// Messages to the user and the hand-over of a fatal end to the program window's thread.
#include "framework/user_notice.h"

#include "framework/afx_message_box.h"
#include "framework/text_codec.h"

#include <atomic>
#include <string>

namespace {

// Written once by the window's initialisation, read by any thread that must end the program.
std::atomic<HWND> noticeWindow{nullptr};

} // namespace

void SetNoticeWindow(HWND window) {
    noticeWindow.store(window);
}

HWND NoticeWindow() {
    return noticeWindow.load();
}

void TellUser(const char* encodedText) {
    std::string text = DecodeText(encodedText);
    AfxMessageBox(text.c_str(), MB_OK, 0);
}

void TellUserFatal(const char* encodedText, int exitCode) {
    TellUser(encodedText);
    EndProgramAfterFatal(exitCode);
}

void EndProgramAfterFatal(int exitCode) {
    HWND window = noticeWindow.load();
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
