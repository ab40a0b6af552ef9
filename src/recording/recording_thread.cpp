// The recording thread: one recording from the capture rectangle and the creation of its file
// on the desktop, through the sound start, the capture loop and the sound stop, to the release
// of the file and the captions of a finished recording.
#include "recording/recording_thread.h"

#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "audio/sound_capture.h"
#include "framework/afx_message_box.h"
#include "framework/win_lock.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"
#include "recording/recording_name.h"
#include "res/resource.h"
#include "video/capture_loop.h"
#include "video/capture_rect.h"

#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace {

// Held for a whole recording: a Start right after Stop waits here until the previous recording
// has released its file, since both would use the one set of per-recording fields.
WinLock recordingLock;

// The longest path the 8-bit file functions take, without its terminating zero.
constexpr size_t kMaxPathChars = MAX_PATH - 1;

// Timer 1 of the region frame moves its edges with the mouse; it is stopped for the recording.
constexpr UINT_PTR kRegionFrameTimer = 1;
// Lets a timer tick that is already under way finish before the rectangle is read.
constexpr DWORD kRegionSettleMs = 30;

[[noreturn]] void Fatal(const char* encoded) {
    std::string text = DecodeText(encoded);
    AfxMessageBox(text.c_str(), MB_OK);
    std::exit(1);
}

void SetCaptureRect(const ScreenRect& rect) {
    recorderState.captureLeft = rect.left;
    recorderState.captureTop = rect.top;
    recorderState.captureWidth = rect.width;
    recorderState.captureHeight = rect.height;
}

// The whole display, or the region frame's interior when the frame exists; sizes made even.
void FixCaptureRect() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    ScreenRect rect = WholeDisplayRect(static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight));
    HWND frame = FindWindowA("selectvantwd", "selectvantwd");
    if (frame != nullptr) {
        KillTimer(frame, kRegionFrameTimer);
        Sleep(kRegionSettleMs);
        RECT window{};
        GetWindowRect(frame, &window);
        rect = RegionInteriorRect(window.left, window.top, window.right, window.bottom);
    }
    SetCaptureRect(rect);
}

CreateAttempt CreateNewFile(const std::string& path) {
    HRESULT result = AviFileCreate(&recorderState.aviFile, path.c_str());
    if (result == AVIERR_OK) {
        return CreateAttempt::created;
    }
    return result == kAviErrFileExists ? CreateAttempt::nameTaken : CreateAttempt::failed;
}

// The recording's new file on the desktop under the time-stamped name, with " (2)", " (3)", ...
// when that is taken: a recording never replaces a file. A clear message and the end of the
// process when there is no desktop folder, the path would be too long or the file cannot be made.
std::string CreateOutputFileOrFail() {
    char desktop[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOP, FALSE)) {
        desktop[0] = '\0';
    }
    std::string path;
    switch (CreateRecordingFile(desktop, MakeRecordingName(), kMaxPathChars, CreateNewFile, &path)) {
    case OutputPathResult::ok:
        break;
    case OutputPathResult::noFolder:
        Fatal(encoded_text::kDesktopNotFound);
    case OutputPathResult::tooLong:
        Fatal(encoded_text::kDesktopPathTooLong);
    case OutputPathResult::notCreated:
        Fatal(encoded_text::kFileCreateFailed);
    }
    return path;
}

void SetFinishedCaptions() {
    std::string stop = DecodeText(encoded_text::kStopAfterRecording);
    SetDlgItemTextA(recorderState.mainWindow, IDC_STOP, stop.c_str());
    std::string start = DecodeText(encoded_text::kStartAfterRecording);
    SetDlgItemTextA(recorderState.mainWindow, IDC_START, start.c_str());
}

} // namespace

std::string MakeRecordingName() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatRecordingName(RecordingTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
}

namespace {

// One recording under the recording lock; false when its file failed (a full disk, say).
bool RecordOnce() {
    WinLockGuard oneAtATime(recordingLock);
    FixCaptureRect();

    AviFileInit();
    recorderState.SetOutputPath(CreateOutputFileOrFail());

    bool withSound = recorderState.recordSound != 0 && StartSoundCapture();
    uint32_t soundStart = recorderState.soundStartTime.load();
    CaptureLoop(withSound ? &soundStart : nullptr);
    if (withSound) {
        FinishSoundCapture();
    }

    // The release's own last writes count: a disk that fills up then fails the recording too.
    bool written = AviFileRelease(recorderState.aviFile) == AVIERR_OK;
    AviFileExit();
    SetFinishedCaptions();
    return written;
}

} // namespace

UINT __cdecl RecordingThread(LPVOID) {
    // Shown once the lock is given up: a Start while the message is open records at once.
    if (!RecordOnce()) {
        std::string text = DecodeText(encoded_text::kRecordingWriteFailed);
        AfxMessageBox(text.c_str(), MB_OK);
    }
    return 0;
}
