// Start-up of the control window (single instance, codec driver check, defaults, lists, tray
// icon, start-up worker), its message map and its painting.
#include "app/vant_dlg.h"

#include "res/encoded_texts.h"
#include "app/hot_keys.h"
#include "app/pause_control.h"
#include "app/startup_worker.h"
#include "app/system_menu.h"
#include "framework/user_notice.h"
#include "framework/text_codec.h"
#include "framework/wide_text.h"
#include "app/tray_icon.h"
#include "app/vant_app.h"
#include "framework/afx_string.h"
#include "framework/afx_thread.h"
#include "framework/gdi_handles.h"
#include "recording/recorder_state.h"
#include "recording/recording_thread.h"
#include "region/region_frame.h"
#include "video/screen_grabber.h"

#include <io.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

using ThisClass = CvantDlg;

const MessageMapEntry kMessageMap[] = {
    ON_WM_PAINT(),
    ON_WM_QUERYDRAGICON(),
    ON_BN_CLICKED(IDC_START, OnStart),
    ON_MESSAGE(WM_HOTKEY, OnHotKey),
    ON_MESSAGE(WM_TRAY_NOTIFY, OnTrayNotify),
    ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange),
    ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast),
    ON_BN_CLICKED(IDC_STOP, OnStop),
    ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelpClicked),
    ON_WM_SYSCOMMAND(),
    ON_WM_TIMER(),
    ON_BN_CLICKED(IDC_FULL_SCREEN, OnFullScreenClicked),
    ON_CBN_SELCHANGE(IDC_START_MODIFIER, OnHotKeyListChanged),
    ON_CBN_SELCHANGE(IDC_START_KEY, OnHotKeyListChanged),
    ON_CBN_SELCHANGE(IDC_STOP_MODIFIER, OnHotKeyListChanged),
    ON_CBN_SELCHANGE(IDC_STOP_KEY, OnHotKeyListChanged),
    ON_WM_SETCURSOR(),
    ON_STN_CLICKED(IDC_WEB_LINK, OnWebLinkClicked),
    ON_STN_CLICKED(IDC_VIEW_RECORDING, OnViewRecordingClicked),
    ON_MESSAGE(WM_RECORDING_ENDED, OnRecordingEnded),
    ON_MESSAGE(WM_FATAL_END, OnFatalEnd),
    ON_REGISTERED_MESSAGE(WM_TASKBAR_CREATED, OnTaskbarCreated),
    END_MESSAGE_MAP(),
};

void InsertEntry(HWND list, int position, const std::wstring& text) {
    SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace

CvantDlg::CvantDlg() : CDialog(IDD_VANT_DIALOG) {
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

const MessageMapEntry* CvantDlg::GetMessageMap() const {
    return kMessageMap;
}

void CvantDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
}

BOOL CvantDlg::OnInitDialog() {
    // 100 characters each, as the title's limits have always been; wide, as the dialog is.
    wchar_t className[100];
    wchar_t caption[100];
    std::wmemset(className, 0, 100);
    std::wmemset(caption, 0, 100);
    GetClassNameW(m_hWnd, className, 100);
    GetWindowTextW(m_hWnd, caption, 100);
    // The suffix must fit with the terminator; a longer title is cut rather than overrun.
    std::wstring version = WideFromSystem(kProductVersion);
    size_t room = 100 - 1 - std::wcslen(caption);
    std::wcsncat(caption, version.c_str(), room);

    // Our own window does not match yet: it gets the suffix only below.
    HWND other = FindWindowW(className, caption);
    if (other != nullptr) {
        ShowWindow(other, SW_RESTORE);
        ShowWindow(other, SW_SHOW);
        SetForegroundWindow(other);
        // Nothing has started yet, no thread, icon or hot key: the process simply ends.
        std::exit(1);
    }
    recorderState.control.mainWindow = m_hWnd;
    SetNoticeWindow(m_hWnd);
    SetWindowTextW(m_hWnd, caption);

    CDialog::OnInitDialog();
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    if (_access("x264vfw.dll", 0) != 0) {
        // Ends the dialog here, before it is ever shown.
        TellUserFatal(encoded_text::kMissingDriver, 1);
        return TRUE;
    }

    SendDlgItemMessageA(m_hWnd, IDC_MOUSE, BM_SETCHECK, 1, 0);
    SendDlgItemMessageA(m_hWnd, IDC_RECORD_SOUND, BM_SETCHECK, 1, 0);
    SendDlgItemMessageA(m_hWnd, IDC_FULL_SCREEN, BM_SETCHECK, 1, 0);
    if (SendDlgItemMessageA(m_hWnd, IDC_FULL_SCREEN, BM_GETCHECK, 0, 0) == 0) {
        CreateRegionFrame();
    }

    FillLists();
    SetTrayIcon(m_hWnd, IDR_MAINFRAME, NIM_ADD);
    RegisterRecordingHotKeys(m_hWnd);
    InstallSystemMenu(m_hWnd);
    AfxBeginThread(StartupWorker, nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    return TRUE;
}

void CvantDlg::FillLists() {
    // Entries go in at explicit positions, which the lists' sorted style leaves in place.
    const int modifierLists[] = {IDC_START_MODIFIER, IDC_STOP_MODIFIER};
    const int keyLists[] = {IDC_START_KEY, IDC_STOP_KEY};
    for (int i = 0; i < 2; ++i) {
        HWND modifiers = GetDlgItem(m_hWnd, modifierLists[i]);
        HWND keys = GetDlgItem(m_hWnd, keyLists[i]);

        std::wstring none = StoredText(encoded_text::kHotKeyNone);
        InsertEntry(modifiers, 0, none);
        InsertEntry(modifiers, 1, L"Ctrl");
        InsertEntry(modifiers, 2, L"Alt");
        InsertEntry(modifiers, 3, L"Shift");
        SendMessageA(modifiers, CB_SETCURSEL, 1, 0);

        InsertEntry(keys, 0, none);
        for (int position = 1; position <= 9; ++position) {
            CString key;
            key.Format("%s%c", "F", '0' + position);
            InsertEntry(keys, position, WideFromSystem(key.str()));
        }
        InsertEntry(keys, 10, L"F10");
        InsertEntry(keys, 11, L"F11");
        InsertEntry(keys, 12, L"F12");
        // Ctrl+F9 starts, Ctrl+F10 stops.
        SendMessageA(keys, CB_SETCURSEL, i == 0 ? 9 : 10, 0);
    }

    HWND rates = GetDlgItem(m_hWnd, IDC_FRAME_RATE);
    const char* rateTexts[] = {encoded_text::kRateSlow, encoded_text::kRateNormal, encoded_text::kRateFast};
    for (int position = 0; position < 3; ++position) {
        InsertEntry(rates, position, StoredText(rateTexts[position]));
    }
    SendMessageA(rates, CB_SETCURSEL, 1, 0);
}

void CvantDlg::OnPaint() {
    if (IsIconic(m_hWnd)) {
        CPaintDC paint(m_hWnd);
        SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.dc()), 0);
        RECT client;
        GetClientRect(m_hWnd, &client);
        int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(paint.dc(), x, y, m_hIcon);
        return;
    }
    {
        CPaintDC paint(m_hWnd);
        ScopedGdiObject<HBITMAP> bitmap(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_BACKGROUND)));
        ScopedGdiObject<HBRUSH> brush(bitmap ? CreatePatternBrush(bitmap.get()) : nullptr);
        ScopedSelect select(paint.dc(), brush.get());
        RECT client;
        GetClientRect(m_hWnd, &client);
        // The outline of Rectangle falls just outside the client area; the pattern fills all of it.
        Rectangle(paint.dc(), client.left - 1, client.top - 1, client.right + 2, client.bottom + 2);
    }
    CDialog::OnPaint();
}

// A new display mode needs its grabber proved again, in the background so that Start stays quick.
LRESULT CvantDlg::OnDisplayChange(WPARAM, LPARAM) {
    FillFullScreenItems(m_hWnd);
    if (recorderState.control.startupReady.load() != 0) {
        AfxBeginThread(GrabberProofThread, nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    }
    return 0;
}

LRESULT CvantDlg::OnPowerBroadcast(WPARAM event, LPARAM) {
    if (event == PBT_APMSUSPEND) {
        PauseForSuspend(m_hWnd);
    } else if (event == PBT_APMRESUMEAUTOMATIC || event == PBT_APMRESUMESUSPEND) {
        ResumeAfterSuspend(m_hWnd);
        // The display may have come back in another mode: proved ahead for the next recording as
        // after a display change. A running recording's grabber whose surface went away is
        // reopened by its own failover.
        if (recorderState.control.startupReady.load() != 0) {
            AfxBeginThread(GrabberProofThread, nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
        }
    }
    return TRUE;
}

HICON CvantDlg::OnQueryDragIcon() {
    return m_hIcon;
}
