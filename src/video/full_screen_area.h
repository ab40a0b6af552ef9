// What "full screen" records on a desktop of several monitors: the primary monitor (as on a desktop
// of one), one monitor the user chose, or all of them. The choice is remembered by the monitor's
// device name; a remembered monitor that is no longer there gives the primary. Pure: the system
// menu and the recording thread share it, and it is tested natively.
#pragma once

#include "video/capture_rect.h"

#include <string>
#include <vector>

// One monitor as the system lists it: its device name ("\\.\DISPLAY2"), its rectangle on the
// virtual screen and whether it is the primary.
struct DisplayMonitor {
    std::string device;
    ScreenRect area;
    bool primary;
};

// The remembered choice of all monitors; an empty choice is the primary monitor.
constexpr const char kAllMonitorsChoice[] = "*";

// The number the system shows for a monitor: n of a device name "\\.\DISPLAYn", else its place
// in the list counted from 1.
int MonitorNumber(const DisplayMonitor& monitor, size_t index);

// The monitors in the order the menu lists them: by number (ties keep the system's order).
std::vector<DisplayMonitor> MonitorsByNumber(std::vector<DisplayMonitor> monitors);

// Index in monitors of the one the choice records (the primary for an empty choice or a
// monitor that is gone); -1 for all monitors, and for the primary when none is listed.
int ChosenMonitor(const std::vector<DisplayMonitor>& monitors, const std::string& choice);

// The rectangle full screen records, sizes made even: the chosen monitor's, or the box around all
// monitors. primaryMode is the primary display's current mode: (0, 0) and its size, which serves
// when the system lists no monitor.
ScreenRect FullScreenArea(const std::vector<DisplayMonitor>& monitors, const std::string& choice,
                          const ScreenRect& primaryMode);
