// The hollow, always-on-top frame that marks the recorded region: a green band of 5 pixels whose
// edges the user drags one at a time. Lives on the user-interface thread; the recording thread
// finds it by class and title, stops its timer 1 and reads its rectangle.
#pragma once

#include <windows.h>

// Class and title of the frame window.
constexpr const char kRegionFrameName[] = "selectvantwd";
// The frame's edge-tracking timer and its period.
constexpr UINT_PTR kRegionFrameTimer = 1;
constexpr UINT kRegionFramePeriodMs = 10;

// Registers the class when needed, creates and shows the frame at (100, 100), 600 x 400, and starts
// its timer. The caller makes sure no frame exists yet.
void CreateRegionFrame();
// The frame window, or null when there is none.
inline HWND FindRegionFrame() {
    return FindWindowA(kRegionFrameName, kRegionFrameName);
}

LRESULT CALLBACK RegionFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
