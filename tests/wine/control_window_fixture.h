// The control window on a thread of its own, as the program runs it on its main thread: the
// fixture that the Wine tests of the window share. It waits for the window and for its start-up
// worker, and at the end closes the window and removes the file a recording left.
#pragma once

#include <windows.h>

#include "app/vant_dlg.h"
#include "framework/afx_app.h"
#include "recording/recorder_state.h"

#include <gtest/gtest.h>

#include <string>

inline std::wstring FolderOfThisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

template <typename Predicate> bool WaitFor(Predicate predicate, DWORD milliseconds) {
    DWORD begin = GetTickCount();
    while (!predicate()) {
        if (GetTickCount() - begin > milliseconds) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

inline DWORD WINAPI RunControlWindow(LPVOID) {
    CvantDlg dialog;
    dialog.DoModal();
    return 0;
}

class ControlWindowFixture : public testing::Test {
protected:
    void SetUp() override { StartWindow(); }
    void TearDown() override {
        if (thread == nullptr) {
            return;
        }
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << "the window ends";
        CloseHandle(thread);
        std::wstring path = recorderState.OutputPath();
        if (!path.empty()) {
            DeleteFileW(path.c_str());
        }
    }

    void StartWindow() {
        // The window wants the codec driver file in the current folder; it lies beside this program.
        ASSERT_TRUE(SetCurrentDirectoryW(FolderOfThisProgram().c_str()));
        if (GetFileAttributesW(L"x264vfw.dll") == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "x264vfw.dll not beside the program";
        }
        // A window of an earlier test has gone: wait for this one's window and start-up worker.
        recorderState.control.mainWindow = nullptr;
        recorderState.control.startupReady.store(0);
        AfxSetExitCode(0);
        thread = CreateThread(nullptr, 0, RunControlWindow, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(WaitFor([] { return recorderState.control.mainWindow != nullptr; }, 10000));
        window = recorderState.control.mainWindow;
        ASSERT_TRUE(WaitFor([] { return recorderState.control.startupReady.load() == 1; }, 10000));
    }
    void Click(int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

    HANDLE thread = nullptr;
    HWND window = nullptr;
};
