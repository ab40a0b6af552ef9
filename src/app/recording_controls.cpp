// Recording controls of the control window: Start and Stop, the elapsed time on the Start
// button, the deferred Start, the tray icon and its clicks, minimize to tray, the full-screen
// box and the remote start and stop.
#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "app/tray_icon.h"
#include "app/vant_dlg.h"
#include "framework/afx_string.h"
#include "framework/afx_thread.h"
#include "recording/recorder_state.h"
#include "recording/recording_thread.h"
#include "region/region_frame.h"

#include <mmsystem.h>

namespace {

constexpr UINT_PTR kElapsedTimer = 1;
constexpr UINT_PTR kDeferredStartTimer = 3;

int FramesPerSecondFor(LRESULT position, int current) {
    switch (position) {
    case 0:
        return 8;
    case 1:
        return 15;
    case 2:
        return 25;
    case 3:
        return 30;
    default:
        return current;
    }
}

} // namespace

void CvantDlg::OnStart() {
    if (recorderState.startupReady.load() == 0) {
        SetTimer(m_hWnd, kDeferredStartTimer, 100, nullptr);
        return;
    }
    if (recorderState.isIdle.load() != 1) {
        return;
    }
    recorderState.isIdle.store(0);
    recorderState.elapsedSeconds = 0;
    SetTimer(m_hWnd, kElapsedTimer, 1000, nullptr);
    recorderState.drawCursor = static_cast<int32_t>(SendDlgItemMessageA(m_hWnd, IDC_MOUSE, BM_GETCHECK, 0, 0));
    recorderState.recordSound = static_cast<int32_t>(SendDlgItemMessageA(m_hWnd, IDC_RECORD_SOUND, BM_GETCHECK, 0, 0));
    LRESULT rate = SendDlgItemMessageA(m_hWnd, IDC_FRAME_RATE, CB_GETCURSEL, 0, 0);
    recorderState.framesPerSecond = FramesPerSecondFor(rate, recorderState.framesPerSecond);
    if (recorderState.recordSound != 0 && static_cast<int>(waveInGetNumDevs()) < 1) {
        recorderState.recordSound = 0;
    }
    AfxBeginThread(RecordingThread, nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    SetTrayIcon(m_hWnd, IDI_RECORDING, NIM_MODIFY);
}

void CvantDlg::OnStop() {
    if (recorderState.isIdle.load() != 0) {
        return;
    }
    std::string caption = DecodeText(encoded_text::kStopCaption);
    SetDlgItemTextA(recorderState.mainWindow, IDC_START, caption.c_str());
    recorderState.isIdle.store(1);
    KillTimer(m_hWnd, kElapsedTimer);
    if (HWND frame = FindRegionFrame()) {
        SetTimer(frame, 1, 10, nullptr);
    }
    SetTrayIcon(m_hWnd, IDR_MAINFRAME, NIM_MODIFY);
}

void CvantDlg::OnTimer(UINT_PTR id) {
    if (id == kElapsedTimer) {
        recorderState.elapsedSeconds += 1;
        CString caption;
        caption.Format("%d:%d", recorderState.elapsedSeconds / 60, recorderState.elapsedSeconds % 60);
        SetDlgItemTextA(m_hWnd, IDC_START, caption);
    } else if (id == kDeferredStartTimer) {
        KillTimer(m_hWnd, kDeferredStartTimer);
        OnStart();
    }
    CDialog::OnTimer(id);
}

void CvantDlg::OnSysCommand(UINT command, LPARAM parameter) {
    switch (command & 0xFFF0) {
    case SC_CLOSE:
        Shell_NotifyIconA(NIM_DELETE, &trayIconData);
        CDialog::OnSysCommand(command, parameter);
        break;
    case SC_MINIMIZE:
        ShowWindow(m_hWnd, SW_HIDE);
        break;
    default:
        CDialog::OnSysCommand(command, parameter);
        break;
    }
}

LRESULT CvantDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
    if (lParam == WM_LBUTTONDOWN || lParam == WM_RBUTTONDOWN) {
        ShowWindow(m_hWnd, SW_RESTORE);
        ShowWindow(m_hWnd, SW_SHOW);
        SetForegroundWindow(m_hWnd);
    }
    return 0;
}

LRESULT CvantDlg::OnHotKey(WPARAM wParam, LPARAM) {
    ATOM start = GlobalAddAtomA("hotkeyqorvam");
    if (static_cast<WPARAM>(start) == wParam) {
        OnStart();
    }
    ATOM stop = GlobalAddAtomA("hotkeyqorvam2");
    if (static_cast<WPARAM>(stop) == wParam) {
        OnStop();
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
