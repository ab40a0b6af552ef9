// The recording thread: one recording from the capture rectangle and the creation of its file
// on the desktop, through the sound start, the capture loop and the sound stop, to the release
// of the file and the captions of a finished recording.
#include "recording/recording_thread.h"

#include "audio/sound_capture.h"
#include "avifile/avi_file.h"
#include "avifile/recording_name.h"
#include "framework/fault_seam.h"
#include "framework/wide_text.h"
#include "framework/user_notice.h"
#include "framework/win_lock.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "recording/recording_power.h"
#include "res/encoded_texts.h"
#include "res/resource.h"
#include "video/capture_loop.h"
#include "video/capture_rect.h"
#include "video/display_monitors.h"

#include <shlobj.h>

#include <atomic>
#include <string>

namespace {

// Held for a whole recording: a Start right after Stop waits here until the previous recording
// has released its file and let go of the codec driver and the grabbers.
WinLock recordingLock;

// The longest path the file functions take without the long-path prefix, without its terminating zero.
constexpr size_t kMaxPathChars = MAX_PATH - 1;

// Timer 1 of the region frame moves its edges with the mouse; it is stopped for the recording.
constexpr UINT_PTR kRegionFrameTimer = 1;
// Lets a timer tick that is already under way finish before the rectangle is read.
constexpr DWORD kRegionSettleMs = 30;

// The number of the last recording whose thread has told the window of its end.
std::atomic<uintptr_t> lastEndedRecording{0};

// Tells the window that this recording is over, however it ended: after one that ended without
// Stop the window goes back to idle by itself.
class EndNotice {
public:
    explicit EndNotice(uintptr_t number) : m_number(number) {}
    ~EndNotice() {
        lastEndedRecording.store(m_number);
        // No window in the tools that record without one; a null window would post to this thread.
        if (recorderState.control.mainWindow != nullptr) {
            PostMessageA(recorderState.control.mainWindow, WM_RECORDING_ENDED, m_number, 0);
        }
    }
    EndNotice(const EndNotice&) = delete;
    EndNotice& operator=(const EndNotice&) = delete;

private:
    uintptr_t m_number;
};

void SetCaptureRect(const ScreenRect& rect) {
    recorderState.capture.captureLeft = rect.left;
    recorderState.capture.captureTop = rect.top;
    recorderState.capture.captureWidth = rect.width;
    recorderState.capture.captureHeight = rect.height;
}

// What full screen records (the primary monitor unless the user chose another or all of them), or
// the region frame's interior when the frame exists; sizes made even.
ScreenRect FixCaptureRect() {
    ScreenRect rect = FullScreenAreaNow();
    HWND frame = FindWindowA("selectvantwd", "selectvantwd");
    if (frame != nullptr) {
        KillTimer(frame, kRegionFrameTimer);
        Sleep(kRegionSettleMs);
        RECT window{};
        GetWindowRect(frame, &window);
        rect = RegionInteriorRect(window.left, window.top, window.right, window.bottom);
    }
    SetCaptureRect(rect);
    return rect;
}

CreateAttempt CreateNewFile(const std::wstring& path, AviFile** file) {
    HRESULT result = AviFileCreate(file, path.c_str());
    if (result == AVIERR_OK) {
        return CreateAttempt::created;
    }
    return result == kAviErrFileExists ? CreateAttempt::nameTaken : CreateAttempt::failed;
}

// The recording's new file on the desktop under the time-stamped name, with " (2)", " (3)", ...
// when that is taken: a recording never replaces a file. False, after a clear message and the
// hand-over of the program's end, when there is no desktop folder, the path would be too long or
// the file cannot be made.
bool CreateOutputFileOrFail(std::wstring* out, AviFile** file) {
    // Wide all the way to the file: the 8-bit call gives "?" for the characters of a folder name
    // that the system's code page lacks, and no file can be made there.
    wchar_t desktop[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop))) {
        desktop[0] = L'\0';
    }
    std::wstring path;
    auto create = [file](const std::wstring& candidate) { return CreateNewFile(candidate, file); };
    switch (CreateRecordingFile(desktop, WideFromSystem(MakeRecordingName()), kMaxPathChars, create, &path)) {
    case OutputPathResult::ok:
        break;
    case OutputPathResult::noFolder:
        TellUserFatal(encoded_text::kDesktopNotFound, 1);
        return false;
    case OutputPathResult::tooLong:
        TellUserFatal(encoded_text::kDesktopPathTooLong, 1);
        return false;
    case OutputPathResult::notCreated:
        TellUserFatal(encoded_text::kFileCreateFailed, 1);
        return false;
    }
    *out = path;
    return true;
}

void SetFinishedCaptions() {
    SetDlgItemTextW(recorderState.control.mainWindow, IDC_STOP, StoredText(encoded_text::kStopAfterRecording).c_str());
    SetDlgItemTextW(recorderState.control.mainWindow, IDC_START,
                    StoredText(encoded_text::kStartAfterRecording).c_str());
}

} // namespace

bool RecordingHasEnded(uintptr_t number) {
    return number != 0 && lastEndedRecording.load() == number;
}

std::string MakeRecordingName() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatRecordingName(RecordingTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
}

namespace {

enum class Outcome { recorded, writeFailed, ended, failed };

// For the debugger's report, in the system's code page as the 8-bit debug output takes it.
std::string FileNameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return CodePageFromWide(slash == std::wstring::npos ? path : path.substr(slash + 1), CP_ACP);
}

// One recording under the recording lock. Everything the recording's threads work on is made
// here and handed to them: the file, the clock, the capture request and the sound capture.
Outcome RecordOnce() {
    WinLockGuard oneAtATime(recordingLock);
    // Awake and a fine timer for as long as the recording runs, unattended perhaps and from the tray.
    RecordingPowerHold power;
    ScreenRect capture = FixCaptureRect();

    AviFileInit();
    const std::wstring previousPath = recorderState.OutputPath();
    std::wstring path;
    AviFile* file = nullptr;
    if (!CreateOutputFileOrFail(&path, &file)) {
        AviFileExit();
        return Outcome::ended;
    }
    recorderState.SetOutputPath(path);

    auto clock = std::make_shared<PausedClock>(recorderState.control.isIdle);
    int32_t framesPerSecond = recorderState.options.framesPerSecond;
    bool failed = false;
    {
        // Whatever is thrown from here on (a failed allocation), the sound side is finished and
        // closed by its owner's end, the capture loop has released what it made, and the file
        // is finished below with what it holds.
        SoundCapture sound(file, clock, framesPerSecond);
        try {
            ThrowAtStage("file");
            SoundCapture::StartResult soundStart =
                recorderState.options.recordSound != 0 ? sound.Start() : SoundCapture::StartResult::withoutSound;
            if (soundStart == SoundCapture::StartResult::endRecording) {
                // Nothing was recorded: the empty file goes, and the link shows the last recording again.
                AviFileRelease(file);
                AviFileExit();
                DeleteFileW(path.c_str());
                recorderState.SetOutputPath(previousPath);
                SetFinishedCaptions();
                return Outcome::ended;
            }
            ThrowAtStage("sound");
            bool withSound = soundStart == SoundCapture::StartResult::started;
            uint32_t gridStart = sound.StartTime();
            CaptureRequest request{
                capture, framesPerSecond, recorderState.options.drawCursor != 0, recorderState.config.codecName,
                file,    FileNameOf(path)};
            CaptureResult video = CaptureLoop(request, *clock, withSound ? &gridStart : nullptr);
            failed = video.failed;
            ThrowAtStage("picture");
            sound.Finish(video.pictureEnd);
        } catch (...) {
            failed = true;
        }
    }

    // The release's own last writes count: a disk that fills up then fails the recording too.
    bool written = AviFileRelease(file) == AVIERR_OK;
    AviFileExit();
    SetFinishedCaptions();
    if (failed) {
        return Outcome::failed;
    }
    return written ? Outcome::recorded : Outcome::writeFailed;
}

} // namespace

UINT __cdecl RecordingThread(LPVOID number) {
    Outcome outcome = Outcome::ended;
    {
        // The window is told before the message is shown, so that it is idle while the box is open.
        EndNotice notice(reinterpret_cast<uintptr_t>(number));
        try {
            outcome = RecordOnce();
        } catch (...) {
            // Before the file existed, or in its release: there is nothing more to finish.
            outcome = Outcome::failed;
        }
    }
    if (outcome == Outcome::writeFailed) {
        TellUser(encoded_text::kRecordingWriteFailed);
    } else if (outcome == Outcome::failed) {
        TellUser(encoded_text::kRecordingFailed);
    }
    return 0;
}
