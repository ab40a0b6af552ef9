// The hollow, always-on-top frame that marks the recorded region; the user drags its edges.
#pragma once

#include <windows.h>

// Class and title of the frame window.
constexpr const char kRegionFrameName[] = "selectvantwd";

void CreateRegionFrame();
// The frame window, or null when there is none.
inline HWND FindRegionFrame() { return FindWindowA(kRegionFrameName, kRegionFrameName); }
