// The tray icon record and its update.
#include "app/tray_icon.h"

#include "app/vant_dlg.h"

#include <cstddef>
#include <cstring>

static_assert(offsetof(NOTIFYICONDATAA, guidItem) + sizeof(GUID) == kTrayIconDataBytes, "tray record layout");

NOTIFYICONDATAA trayIconData{};

void SetTrayIcon(HWND window, UINT iconId, DWORD action) {
    std::memset(&trayIconData, 0, sizeof(trayIconData));
    trayIconData.cbSize = kTrayIconDataBytes;
    trayIconData.hWnd = window;
    trayIconData.uID = 0;
    trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
    trayIconData.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconId));
    char caption[100] = {};
    GetWindowTextA(window, caption, sizeof(caption));
    std::strncpy(trayIconData.szTip, caption, sizeof(trayIconData.szTip) - 1);
    Shell_NotifyIconA(action, &trayIconData);
}
