// The monitors of the desktop as the system lists them now, for the full-screen choice
// (full_screen_area.h): the system menu names them, the recording thread takes the chosen one's
// rectangle at Start.
#pragma once

#include "video/full_screen_area.h"

#include <vector>

// Every monitor with its device name, its rectangle on the virtual screen and whether it is the
// primary; empty when the system lists none.
std::vector<DisplayMonitor> ListDisplayMonitors();

// The primary display's current mode: (0, 0) and its size in pixels.
ScreenRect PrimaryDisplayMode();

// What full screen records now for a remembered choice (empty: the primary; kAllMonitorsChoice;
// or a monitor's device name).
ScreenRect FullScreenAreaNow(const std::string& choice);
