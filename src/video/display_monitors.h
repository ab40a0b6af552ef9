// The monitors of the desktop as the system lists them now, and the user's choice of what full
// screen records (full_screen_area.h), remembered under the user's settings: the system menu lists
// and sets it, the recording thread takes its rectangle at Start.
#pragma once

#include "video/full_screen_area.h"

#include <string>
#include <vector>

// Every monitor with its device name, its rectangle on the virtual screen and whether it is the
// primary; empty when the system lists none.
std::vector<DisplayMonitor> ListDisplayMonitors();

// The primary display's current mode: (0, 0) and its size in pixels.
ScreenRect PrimaryDisplayMode();

// The remembered choice: empty for the primary, kAllMonitorsChoice, or a monitor's device name.
// Loaded from the user's settings on first use.
std::string FullScreenChoice();
// Chooses and remembers what full screen records from the next recording on.
void SetFullScreenChoice(const std::string& choice);

// What full screen records now: the choice against the monitors there are.
ScreenRect FullScreenAreaNow();
