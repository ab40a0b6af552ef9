// The notification-area icon of the control window: 128 while idle, 132 while recording.
#pragma once

#include <windows.h>
#include <shellapi.h>

// The full form of the 8-bit record, up to and including guidItem.
constexpr DWORD kTrayIconDataBytes = 504;

extern NOTIFYICONDATAA trayIconData;

// Fills trayIconData for window with the given icon resource and the window's caption as tip,
// then hands it to the shell with action (NIM_ADD, NIM_MODIFY).
void SetTrayIcon(HWND window, UINT iconId, DWORD action);
