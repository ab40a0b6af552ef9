// The control window: Start and Stop, the full-screen and sound boxes, two links, hidden hot key
// and frame-rate lists, and the tray icon. Start-up and painting live in vant_dlg.cpp, the
// recording controls in recording_controls.cpp, the links in shell_commands.cpp.
#pragma once

#include "framework/afx_dialog.h"
#include "framework/afx_thread.h"
#include "res/resource.h"

#include <memory>

class CvantDlg : public CDialog {
public:
    using ThisClass = CvantDlg;
    CvantDlg();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    const MessageMapEntry* GetMessageMap() const override;
    // Escape and Enter (and the system close, which becomes Cancel) end the window; a running
    // recording is stopped and finished first.
    void OnOK() override;
    void OnCancel() override;

public:
    // Start-up and painting.
    void OnPaint();
    HICON OnQueryDragIcon();
    LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM);

    // Recording controls.
    void OnStart();
    void OnStop();
    void OnTimer(UINT_PTR id);
    void OnSysCommand(UINT command, LPARAM parameter);
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnHotKey(WPARAM wParam, LPARAM lParam);
    void OnFullScreenClicked();
    BOOL OnSetCursor(HWND window, UINT hitTest, UINT message);
    // A recording that ended by itself (without Stop) gives the window back its idle state.
    LRESULT OnRecordingEnded(WPARAM number, LPARAM);
    // The hand-over of a fatal condition: the program ends in order with the exit code.
    LRESULT OnFatalEnd(WPARAM exitCode, LPARAM);
    // Explorer has started anew (or the taskbar was made again): it knows no icons, so the
    // tray icon goes back in the state it was in.
    LRESULT OnTaskbarCreated(WPARAM, LPARAM);
    // The help button and a new choice in the hot-key lists do nothing, as they always have; no
    // stored behaviour depends on them.
    void OnHelpClicked() {}
    void OnHotKeyListChanged() {}

    // Shell commands.
    void OnWebLinkClicked();
    void OnViewRecordingClicked();

private:
    void FillLists();
    bool IsRecordingThreadRunning() const;
    void EndControlWindow(INT_PTR result);
    void ShowFinishing();
    void WaitForRecordingThread();
    void LeaveRecording();
    void RestoreIdle();

    HICON m_hIcon;
    // The thread of the current or last recording: a new one starts only after it has ended.
    std::unique_ptr<CWinThread> m_recording;
    // Which recording m_recording carries: its end notice names it, so that a late notice of an
    // earlier recording is told apart.
    uintptr_t m_recordingNumber = 0;
    // Set once the window is ending: nothing new starts.
    bool m_ending = false;
};

// The tray callback message.
constexpr UINT WM_TRAY_NOTIFY = 2025;
// What Explorer sends every top-level window once its taskbar exists again.
extern const UINT WM_TASKBAR_CREATED;
