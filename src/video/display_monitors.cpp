// Listing the desktop's monitors through EnumDisplayMonitors; the full-screen choice.
#include "video/display_monitors.h"

#include "framework/settings_store.h"
#include "framework/win_lock.h"

#include <windows.h>

namespace {

WinLock choiceLock;
bool choiceLoaded = false; // under choiceLock
std::string choice;        // under choiceLock

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        // Device names are "\\.\DISPLAYn": plain ASCII.
        std::string device;
        for (const wchar_t* c = info.szDevice; *c != L'\0'; ++c) {
            device.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        }
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<DisplayMonitor>*>(list)->push_back(
            DisplayMonitor{device, ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top},
                           (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    return TRUE;
}

} // namespace

std::vector<DisplayMonitor> ListDisplayMonitors() {
    std::vector<DisplayMonitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

ScreenRect PrimaryDisplayMode() {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return ScreenRect{0, 0, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)};
}

std::string FullScreenChoice() {
    WinLockGuard guard(choiceLock);
    if (!choiceLoaded) {
        choice = ReadUserString(user_setting::kFullScreenMonitor, "");
        choiceLoaded = true;
    }
    return choice;
}

void SetFullScreenChoice(const std::string& given) {
    {
        WinLockGuard guard(choiceLock);
        choice = given;
        choiceLoaded = true;
    }
    WriteUserString(user_setting::kFullScreenMonitor, given);
}

ScreenRect FullScreenAreaNow() {
    return FullScreenArea(ListDisplayMonitors(), FullScreenChoice(), PrimaryDisplayMode());
}
