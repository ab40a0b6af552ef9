// The notification-area icon of the control window: 128 while idle, 132 while recording.
#pragma once

#include <windows.h>
#include <shellapi.h>

// The full form of the wide record, up to and including guidItem. Wide, so that the tip reads
// right whatever the system's code page (the paused mark is a stored text).
constexpr DWORD kTrayIconDataBytes = 952;

extern NOTIFYICONDATAW trayIconData;

// Fills trayIconData for window with the given icon resource and the window's caption as tip,
// then hands it to the shell with action (NIM_ADD, NIM_MODIFY).
void SetTrayIcon(HWND window, UINT iconId, DWORD action);

// Hands the record as it stands (icon and tip of the current state) to the shell again: after
// Explorer has started anew it knows no icons.
void AddTrayIconAgain();
