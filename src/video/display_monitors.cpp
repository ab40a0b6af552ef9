// Listing the desktop's monitors through EnumDisplayMonitors.
#include "video/display_monitors.h"

#include <windows.h>

#include <string>

namespace {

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

ScreenRect FullScreenAreaNow(const std::string& choice) {
    return FullScreenArea(ListDisplayMonitors(), choice, PrimaryDisplayMode());
}
