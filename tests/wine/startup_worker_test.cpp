// The start-up worker's record checks under Wine: a damaged marker or a newer version shows its
// message and never sets startupReady; the built-in record fills the shared strings.
#include "res/encoded_texts.h"
#include "app/startup_worker.h"
#include "framework/text_codec.h"
#include "framework/afx_thread.h"
#include "recording/recorder_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Closes the message boxes of this process and keeps their texts.
struct BoxCloser {
    std::atomic<bool> stop{false};
    std::string text;
    HANDLE thread = nullptr;

    static DWORD WINAPI Run(LPVOID raw) {
        auto* self = static_cast<BoxCloser*>(raw);
        while (!self->stop) {
            HWND box = nullptr;
            while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                HWND label = GetDlgItem(box, 0xFFFF);
                if (pid == GetCurrentProcessId() && label != nullptr && IsWindowVisible(box)) {
                    char text[512] = {};
                    GetWindowTextA(label, text, sizeof(text));
                    // The box is visible before its text is in place.
                    if (text[0] != '\0') {
                        self->text = text;
                        PostMessageA(box, WM_COMMAND, IDOK, 0);
                    }
                }
            }
            Sleep(50);
        }
        return 0;
    }
    BoxCloser() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    ~BoxCloser() {
        stop = true;
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
};

struct FailureCase {
    const char* name;
    const char* record;
    ConfigRecord::Check expected;
    const char* message;
};

class StartupWorkerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupWorkerFailure, ShowsItsMessageAndNeverCompletesStartUp) {
    recorderState.control.startupReady = 0;
    BoxCloser closer;
    // For a newer version the home page is opened too; an address on the reserved .example domain goes nowhere.
    EXPECT_EQ(ApplyConfigRecord(GetParam().record), GetParam().expected);
    EXPECT_EQ(closer.text, DecodeText(GetParam().message));
    EXPECT_EQ(recorderState.control.startupReady.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StartupWorkerFailure,
    testing::Values(FailureCase{"damaged_marker",
                                "!|1|http://www.vant-recorder.example/|x|v|ddraw.dll|DirectDrawCreate|X264||",
                                ConfigRecord::Check::badMarker, encoded_text::kConfigDamaged},
                    FailureCase{"newer_version",
                                "#|1.2|http://www.vant-recorder.example/|x|v|ddraw.dll|DirectDrawCreate|X264||",
                                ConfigRecord::Check::newerVersion, encoded_text::kConfigNewer}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(StartupWorker, BuiltInRecordCompletesStartUp) {
    recorderState.control.startupReady = 0;
    DWORD code = 99;
    auto thread = AfxBeginThread(StartupWorker, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Wait(10000));
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(recorderState.control.startupReady.load(), 1);
    EXPECT_EQ(recorderState.config.codecName, "X264");
    EXPECT_EQ(recorderState.config.ddrawLibraryName, "ddraw.dll");
    EXPECT_EQ(recorderState.config.ddrawEntryName, "DirectDrawCreate");
}

} // namespace
