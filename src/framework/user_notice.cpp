// Messages to the user and the hand-over of a fatal end to the program window's thread.
#include "framework/user_notice.h"

#include "framework/afx_message_box.h"
#include "framework/wide_text.h"

#include <atomic>
#include <climits>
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
    AfxMessageBox(StoredText(encodedText).c_str(), MB_OK, 0);
}

void TellUserFatal(const char* encodedText, int exitCode) {
    TellUser(encodedText);
    EndProgramAfterFatal(exitCode);
}

namespace {

// The exit code of the first fatal end handed over; kNoFatalEnd until then.
constexpr long kNoFatalEnd = LONG_MIN;
std::atomic<long> fatalExitCode{kNoFatalEnd};

} // namespace

bool TakeFatalEnd(int* exitCode) {
    long code = fatalExitCode.load();
    if (code == kNoFatalEnd) {
        return false;
    }
    *exitCode = static_cast<int>(code);
    return true;
}

void EndProgramAfterFatal(int exitCode) {
    long none = kNoFatalEnd;
    fatalExitCode.compare_exchange_strong(none, exitCode);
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
