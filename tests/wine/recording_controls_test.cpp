// The real control window under Wine, run in this process so that the test can hold start-up
// back: a Start that comes before the start-up worker has finished retries every 100 ms and
// begins the recording by itself once start-up is complete; early Starts make one recording.
#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "app/vant_dlg.h"
#include "recording/recorder_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FolderOfThisProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/"));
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

std::string ControlText(HWND window, int id) {
    char text[100] = {};
    // From this thread to the window's: a sent message, as from any other thread.
    SendMessageA(GetDlgItem(window, id), WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

DWORD WINAPI RunControlWindow(LPVOID) {
    CvantDlg dialog;
    dialog.DoModal();
    return 0;
}

// The control window on a thread of its own, as the program runs it on its main thread.
class ControlWindow : public testing::Test {
protected:
    void SetUp() override {
        // The window wants the codec driver file in the current folder; it lies beside this program.
        ASSERT_TRUE(SetCurrentDirectoryA(FolderOfThisProgram().c_str()));
        if (GetFileAttributesA("x264vfw.dll") == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "x264vfw.dll not beside the program";
        }
        thread = CreateThread(nullptr, 0, RunControlWindow, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(WaitFor([] { return recorderState.mainWindow != nullptr; }, 10000));
        window = recorderState.mainWindow;
        ASSERT_TRUE(WaitFor([] { return recorderState.startupReady.load() == 1; }, 10000));
    }
    void TearDown() override {
        if (thread == nullptr) {
            return;
        }
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << "the window ends";
        CloseHandle(thread);
        std::string path = recorderState.OutputPath();
        if (!path.empty()) {
            DeleteFileA(path.c_str());
        }
    }
    void Click(int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); }

    HANDLE thread = nullptr;
    HWND window = nullptr;
};

TEST_F(ControlWindow, StartBeforeStartUpIsCompleteBeginsByItself) {
    // Back to the first moments after launch: the worker has not reported yet.
    recorderState.startupReady.store(0);
    Click(IDC_START);
    Sleep(150);
    Click(IDC_START);
    // Several retry periods pass: the Start is held, nothing records.
    Sleep(450);
    EXPECT_EQ(recorderState.isIdle.load(), 1) << "no recording before start-up is complete";
    EXPECT_TRUE(recorderState.OutputPath().empty()) << "no recording thread has named a file";

    DWORD ready = GetTickCount();
    recorderState.startupReady.store(1);
    ASSERT_TRUE(WaitFor([] { return recorderState.isIdle.load() == 0; }, 2000)) << "the held Start begins by itself";
    // The retry runs every 100 ms; how soon it came is reported, not judged.
    RecordProperty("start_delay_ms", static_cast<int>(GetTickCount() - ready));
    ASSERT_TRUE(WaitFor([this] { return ControlText(window, IDC_START) == "0:1"; }, 3000));
    ASSERT_TRUE(WaitFor([] { return !recorderState.OutputPath().empty(); }, 5000));
    const std::string first = recorderState.OutputPath();

    // The second early click did not start a second recording behind the first.
    Click(IDC_STOP);
    const std::string done = DecodeText(encoded_text::kStartAfterRecording);
    ASSERT_TRUE(WaitFor([&] { return ControlText(window, IDC_START) == done; }, 20000));
    Sleep(1500);
    EXPECT_EQ(recorderState.isIdle.load(), 1);
    EXPECT_EQ(ControlText(window, IDC_START), done) << "nothing records after Stop";
    EXPECT_EQ(recorderState.OutputPath(), first);
}

} // namespace
