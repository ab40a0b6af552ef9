// The tray icon record and its update.
#include "app/tray_icon.h"

#include "app/vant_dlg.h"

#include <cstddef>
#include <cwchar>

static_assert(offsetof(NOTIFYICONDATAW, guidItem) + sizeof(GUID) == kTrayIconDataBytes, "tray record layout");

NOTIFYICONDATAW trayIconData{};

const UINT WM_TASKBAR_CREATED = RegisterWindowMessageW(L"TaskbarCreated");

void SetTrayIcon(HWND window, UINT iconId, DWORD action) {
    trayIconData = NOTIFYICONDATAW{};
    trayIconData.cbSize = kTrayIconDataBytes;
    trayIconData.hWnd = window;
    trayIconData.uID = 0;
    trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
    trayIconData.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId));
    wchar_t caption[100] = {};
    GetWindowTextW(window, caption, 100);
    std::wcsncpy(trayIconData.szTip, caption, sizeof(trayIconData.szTip) / sizeof(wchar_t) - 1);
    Shell_NotifyIconW(action, &trayIconData);
}

void AddTrayIconAgain() {
    if (trayIconData.hWnd != nullptr) {
        Shell_NotifyIconW(NIM_ADD, &trayIconData);
    }
}
