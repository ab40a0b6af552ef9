// Recording controls of the control window: Start and Stop, the elapsed time on the Start
// button, the deferred Start, the tray icon and its clicks, minimize to tray, the full-screen
// box, the remote start and stop, and ending the window without losing a recording.
#include "app/elapsed_caption.h"
#include "res/encoded_texts.h"
#include "app/frame_rate_choice.h"
#include "app/hot_keys.h"
#include "app/key_repeat_filter.h"
#include "app/pause_control.h"
#include "app/system_menu.h"
#include "framework/user_notice.h"
#include "framework/text_codec.h"
#include "framework/wide_text.h"
#include "app/tray_icon.h"
#include "app/vant_dlg.h"
#include "framework/afx_app.h"
#include "framework/afx_thread.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "recording/recording_thread.h"
#include "region/region_frame.h"

#include <mmsystem.h>

namespace {

constexpr UINT_PTR kElapsedTimer = 1;
constexpr UINT kElapsedPeriodMs = 1000;
// Retries a Start that came too early: before start-up was complete, or while the previous
// recording was still finishing its file.
constexpr UINT_PTR kDeferredStartTimer = 3;
constexpr UINT kDeferredStartPeriodMs = 100;

// The pause key's repeats while it is held.
KeyRepeatFilter pauseKeyRepeats;

} // namespace

bool CvantDlg::IsRecordingThreadRunning() const {
    return m_recording != nullptr && !m_recording->HasEnded();
}

void CvantDlg::OnStart() {
    if (m_ending) {
        return;
    }
    if (recorderState.control.startupReady.load() == 0) {
        SetTimer(m_hWnd, kDeferredStartTimer, kDeferredStartPeriodMs, nullptr);
        return;
    }
    if (recorderState.control.isIdle.load() != 1) {
        return;
    }
    // The previous recording's thread still owns the per-recording state: begin once it has ended.
    if (IsRecordingThreadRunning()) {
        SetTimer(m_hWnd, kDeferredStartTimer, kDeferredStartPeriodMs, nullptr);
        return;
    }
    recorderState.control.isIdle.store(0);
    recorderState.control.elapsedSeconds = 0;
    ClearRecordingPauses();
    SetTimer(m_hWnd, kElapsedTimer, kElapsedPeriodMs, nullptr);
    recorderState.options.drawCursor = static_cast<int32_t>(SendDlgItemMessageA(m_hWnd, IDC_MOUSE, BM_GETCHECK, 0, 0));
    recorderState.options.recordSound =
        static_cast<int32_t>(SendDlgItemMessageA(m_hWnd, IDC_RECORD_SOUND, BM_GETCHECK, 0, 0));
    LRESULT rate = SendDlgItemMessageA(m_hWnd, IDC_FRAME_RATE, CB_GETCURSEL, 0, 0);
    recorderState.options.framesPerSecond =
        FramesPerSecondFor(static_cast<long>(rate), recorderState.options.framesPerSecond);
    if (recorderState.options.recordSound != 0 && static_cast<int>(waveInGetNumDevs()) < 1) {
        recorderState.options.recordSound = 0;
    }
    ++m_recordingNumber;
    m_recording = AfxBeginThread(RecordingThread, reinterpret_cast<LPVOID>(m_recordingNumber), THREAD_PRIORITY_NORMAL,
                                 0, 0, nullptr);
    if (!m_recording) {
        RestoreIdle();
        TellUser(encoded_text::kRecordingThreadFailed);
        return;
    }
    SetTrayIcon(m_hWnd, IDI_RECORDING, NIM_MODIFY);
}

void CvantDlg::OnStop() {
    // A Start that waits (for start-up, or for the last recording to finish its file) is taken back.
    KillTimer(m_hWnd, kDeferredStartTimer);
    if (recorderState.control.isIdle.load() != 0) {
        return;
    }
    SetDlgItemTextW(m_hWnd, IDC_START, StoredText(encoded_text::kStopCaption).c_str());
    LeaveRecording();
}

// What Stop and the end of a recording both do: the capture loop is told to end, the window's
// timers, the region frame and the tray go back to idle.
void CvantDlg::LeaveRecording() {
    recorderState.control.isIdle.store(1);
    // After the stop is seen: a paused capture loop then ends without one more grab.
    EndPauseForStop(m_hWnd);
    KillTimer(m_hWnd, kElapsedTimer);
    if (HWND frame = FindRegionFrame()) {
        SetTimer(frame, kRegionFrameTimer, kRegionFramePeriodMs, nullptr);
    }
    SetTrayIcon(m_hWnd, IDR_MAINFRAME, NIM_MODIFY);
}

LRESULT CvantDlg::OnRecordingEnded(WPARAM number, LPARAM) {
    // Only the end of the current recording, told by its own thread (another program may post
    // this message too).
    if (number != m_recordingNumber || m_ending || !RecordingHasEnded(number)) {
        return 0;
    }
    if (recorderState.control.isIdle.load() == 0) {
        RestoreIdle();
    } else if (HWND frame = FindRegionFrame()) {
        // After Stop the window is idle already and shows the captions of a finished recording.
        // A Stop right after Start may have re-armed the frame's timer before the recording
        // thread stopped it: it is armed again now that the thread has let the frame go.
        SetTimer(frame, kRegionFrameTimer, kRegionFramePeriodMs, nullptr);
    }
    return 0;
}

// The idle state without Stop's saving caption: the recording has ended (or never began).
void CvantDlg::RestoreIdle() {
    LeaveRecording();
    SetDlgItemTextW(m_hWnd, IDC_START, StoredText(encoded_text::kStartAfterRecording).c_str());
    const int controls[] = {IDC_START, IDC_STOP, IDC_FULL_SCREEN, IDC_RECORD_SOUND};
    for (int id : controls) {
        EnableWindow(GetDlgItem(m_hWnd, id), TRUE);
    }
}

LRESULT CvantDlg::OnFatalEnd(WPARAM, LPARAM) {
    // The exit code comes from this process's own hand-over, never from the message, which
    // another program may have posted: without a hand-over there is nothing to end.
    int exitCode = 0;
    if (!TakeFatalEnd(&exitCode)) {
        return 0;
    }
    // The first fatal condition decides the exit code; a window already ending takes it along.
    if (AfxGetExitCode() == 0) {
        AfxSetExitCode(exitCode);
    }
    EndControlWindow(IDABORT);
    return 0;
}

void CvantDlg::OnTimer(UINT_PTR id) {
    if (id == kElapsedTimer && ElapsedTimeStands()) {
        // Paused: the recorded time and its caption stand still.
    } else if (id == kElapsedTimer) {
        recorderState.control.elapsedSeconds += 1;
        SetDlgItemTextA(m_hWnd, IDC_START, ElapsedCaption(recorderState.control.elapsedSeconds).c_str());
    } else if (id == kSoundSourceTimer) {
        FillSoundSourceItems(m_hWnd);
    } else if (id == kDeferredStartTimer) {
        KillTimer(m_hWnd, kDeferredStartTimer);
        OnStart();
    }
    CDialog::OnTimer(id);
}

void CvantDlg::OnSysCommand(UINT command, LPARAM parameter) {
    if (OnSystemMenuCommand(m_hWnd, command & 0xFFF0)) {
        return;
    }
    switch (command & 0xFFF0) {
    case SC_CLOSE:
        Shell_NotifyIconW(NIM_DELETE, &trayIconData);
        CDialog::OnSysCommand(command, parameter);
        break;
    case SC_MINIMIZE:
        // While the window waits for a recording to be finished it stays in view: after the
        // system close there is no tray icon left to bring it back.
        if (!m_ending) {
            ShowWindow(m_hWnd, SW_HIDE);
        }
        break;
    default:
        CDialog::OnSysCommand(command, parameter);
        break;
    }
}

LRESULT CvantDlg::OnTaskbarCreated(WPARAM, LPARAM) {
    // While the window ends the icon is gone for good; it must not come back.
    if (!m_ending) {
        AddTrayIconAgain();
    }
    return 0;
}

LRESULT CvantDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
    if (lParam == WM_LBUTTONDOWN || lParam == WM_RBUTTONDOWN) {
        ShowWindow(m_hWnd, SW_RESTORE);
        ShowWindow(m_hWnd, SW_SHOW);
        SetForegroundWindow(m_hWnd);
    }
    return 0;
}

LRESULT CvantDlg::OnHotKey(WPARAM wParam, LPARAM lParam) {
    if (wParam == static_cast<WPARAM>(AddStartAtom())) {
        OnStart();
    }
    if (wParam == static_cast<WPARAM>(AddStopAtom())) {
        OnStop();
    }
    if (wParam == static_cast<WPARAM>(AddPauseAtom()) && pauseKeyRepeats.Accept(timeGetTime(), FromPauseKey(lParam))) {
        TogglePause(m_hWnd);
    }
    return 0;
}

void CvantDlg::OnFullScreenClicked() {
    HWND frame = FindRegionFrame();
    if (SendDlgItemMessageA(m_hWnd, IDC_FULL_SCREEN, BM_GETCHECK, 0, 0) != 0) {
        if (frame != nullptr) {
            PostMessageA(frame, WM_CLOSE, 0, 0);
        }
    } else if (frame == nullptr) {
        CreateRegionFrame();
    }
}

BOOL CvantDlg::OnSetCursor(HWND window, UINT hitTest, UINT message) {
    int id = GetDlgCtrlID(window);
    if (id == IDC_WEB_LINK || id == IDC_VIEW_RECORDING) {
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
        return TRUE;
    }
    return CDialog::OnSetCursor(window, hitTest, message);
}

void CvantDlg::OnOK() {
    EndControlWindow(IDOK);
}

void CvantDlg::OnCancel() {
    EndControlWindow(IDCANCEL);
}

// Escape, Enter and the system close all end here. A running recording is stopped and its file
// finished before the dialog ends, since the process ends with it.
void CvantDlg::EndControlWindow(INT_PTR result) {
    if (m_ending) {
        return;
    }
    m_ending = true;
    KillTimer(m_hWnd, kDeferredStartTimer);
    UnregisterRecordingHotKeys(m_hWnd);
    OnStop();
    if (IsRecordingThreadRunning()) {
        ShowFinishing();
        WaitForRecordingThread();
    }
    Shell_NotifyIconW(NIM_DELETE, &trayIconData);
    CDialog::EndDialog(result);
}

void CvantDlg::ShowFinishing() {
    ShowWindow(m_hWnd, SW_SHOW);
    SetDlgItemTextW(m_hWnd, IDC_START, StoredText(encoded_text::kStopCaption).c_str());
    // Nothing more can be started or changed; the handlers check m_ending as well, since a
    // BM_CLICK reaches a disabled button under Wine.
    const int controls[] = {IDC_START, IDC_STOP, IDC_FULL_SCREEN, IDC_RECORD_SOUND};
    for (int id : controls) {
        EnableWindow(GetDlgItem(m_hWnd, id), FALSE);
    }
}

void CvantDlg::WaitForRecordingThread() {
    // The recording thread sets its captions with SendMessage: keep serving this thread's
    // messages until it has ended.
    HANDLE thread = m_recording->m_hThread;
    bool quit = false;
    int quitCode = 0;
    // WAIT_OBJECT_0 + 1: messages arrived; the thread's end (or a failed wait) leaves the loop.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            if (!IsDialogMessageW(m_hWnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    if (quit) {
        PostQuitMessage(quitCode);
    }
}
