// The real control window under Wine, run in this process so that the test can hold start-up
// back and hand over a fatal end as a worker thread does: a Start that comes before the start-up
// worker has finished retries every 100 ms and begins the recording by itself once start-up is
// complete, and early Starts make one recording; a fatal end handed over during a recording
// finishes the file, removes the tray icon and the hot keys and then ends the window with the
// exit code.
#include "res/encoded_texts.h"
#include "framework/user_notice.h"
#include "framework/text_codec.h"
#include "app/tray_icon.h"
#include "app/vant_dlg.h"
#include "framework/afx_app.h"
#include "recording/recorder_state.h"

#include "control_window_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ControlText(HWND window, int id) {
    char text[100] = {};
    // From this thread to the window's: a sent message, as from any other thread.
    SendMessageA(GetDlgItem(window, id), WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

// The control window on a thread of its own, as the program runs it on its main thread.
using ControlWindow = ControlWindowFixture;

TEST_F(ControlWindow, StartBeforeStartUpIsCompleteBeginsByItself) {
    // Back to the first moments after launch: the worker has not reported yet.
    recorderState.control.startupReady.store(0);
    Click(IDC_START);
    Sleep(150);
    Click(IDC_START);
    // Several retry periods pass: the Start is held, nothing records.
    Sleep(450);
    EXPECT_EQ(recorderState.control.isIdle.load(), 1) << "no recording before start-up is complete";
    EXPECT_TRUE(recorderState.OutputPath().empty()) << "no recording thread has named a file";

    DWORD ready = GetTickCount();
    recorderState.control.startupReady.store(1);
    ASSERT_TRUE(WaitFor([] { return recorderState.control.isIdle.load() == 0; }, 2000))
        << "the held Start begins by itself";
    // The retry runs every 100 ms; how soon it came is reported, not judged.
    RecordProperty("start_delay_ms", static_cast<int>(GetTickCount() - ready));
    ASSERT_TRUE(WaitFor([this] { return ControlText(window, IDC_START) == "0:1"; }, 3000));
    ASSERT_TRUE(WaitFor([] { return !recorderState.OutputPath().empty(); }, 5000));
    const std::wstring first = recorderState.OutputPath();

    // The second early click did not start a second recording behind the first.
    Click(IDC_STOP);
    const std::string done = DecodeText(encoded_text::kStartAfterRecording);
    ASSERT_TRUE(WaitFor([&] { return ControlText(window, IDC_START) == done; }, 20000));
    Sleep(1500);
    EXPECT_EQ(recorderState.control.isIdle.load(), 1);
    EXPECT_EQ(ControlText(window, IDC_START), done) << "nothing records after Stop";
    EXPECT_EQ(recorderState.OutputPath(), first);
}

std::string FileBytes(const std::wstring& path) {
    // The path in this system's code page: the test's own desktop folder has none other.
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
    std::ifstream file(narrow, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether this process could take the start hot key now (and gives it back at once).
bool StartHotKeyIsFree() {
    ATOM id = GlobalAddAtomA("hotkeyqorvam");
    if (!RegisterHotKey(nullptr, id, MOD_CONTROL, VK_F9)) {
        return false;
    }
    UnregisterHotKey(nullptr, id);
    return true;
}

// The tray icon is there while Shell_NotifyIcon can still change it.
bool TrayIconPresent(HWND window) {
    NOTIFYICONDATAW probe{};
    probe.cbSize = kTrayIconDataBytes;
    probe.hWnd = window;
    probe.uID = 0;
    probe.uFlags = NIF_TIP;
    lstrcpynW(probe.szTip, L"probe", sizeof(probe.szTip) / sizeof(wchar_t));
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

TEST_F(ControlWindow, FatalEndDuringARecordingFinishesTheFileThenEndsWithTheExitCode) {
    // Without sound: the file is finished as soon as the capture loop returns.
    if (SendDlgItemMessageA(window, IDC_RECORD_SOUND, BM_GETCHECK, 0, 0) != 0) {
        Click(IDC_RECORD_SOUND);
    }
    Click(IDC_START);
    ASSERT_TRUE(WaitFor([this] { return ControlText(window, IDC_START) == "0:2"; }, 10000));
    const std::wstring path = recorderState.OutputPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(TrayIconPresent(window));
    // Another program may hold Ctrl+F9; then the window could not take it and there is nothing to check.
    const bool windowHoldsHotKey = !StartHotKeyIsFree();

    // What a worker thread does on a fatal condition, once its message has been shown.
    EndProgramAfterFatal(1);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << "the window ends by itself";
    EXPECT_EQ(AfxGetExitCode(), 1);
    EXPECT_EQ(recorderState.control.isIdle.load(), 1) << "the recording was stopped";
    // Finished: the legacy index is written when the file is released, and the frames are in it.
    const std::string bytes = FileBytes(path);
    EXPECT_NE(bytes.find("idx1"), std::string::npos) << "the file was completed before the end";
    EXPECT_NE(bytes.find("00dc"), std::string::npos) << "with its frames";
    EXPECT_FALSE(TrayIconPresent(window)) << "the tray icon is gone";
    if (windowHoldsHotKey) {
        EXPECT_TRUE(StartHotKeyIsFree()) << "the hot keys are given back";
    }
    AfxSetExitCode(0);
}

TEST_F(ControlWindow, StopTakesBackAStartThatWaitsForStartUp) {
    const std::wstring before = recorderState.OutputPath();
    recorderState.control.startupReady.store(0);
    Click(IDC_START);
    Sleep(150);
    Click(IDC_STOP);
    recorderState.control.startupReady.store(1);
    // Several retry periods: the taken-back Start never begins.
    Sleep(600);
    EXPECT_EQ(recorderState.control.isIdle.load(), 1);
    EXPECT_EQ(recorderState.OutputPath(), before) << "no recording thread has named a file";
}

} // namespace
