// Pause and resume from the control window's side: Ctrl+F11, the system menu's item and the
// remote "pause" all toggle here. While paused the Start button shows the recorded time standing
// still with a mark, and the tray shows the idle icon with the mark in its tip.
#pragma once

#include <windows.h>

// Toggles a running recording between recording and paused; nothing while idle.
void TogglePause(HWND window);
// The machine's suspend during a recording pauses it as the user's pause does; the resume after
// it ends only that pause. Nothing while idle, and nothing for a second suspend or resume.
void PauseForSuspend(HWND window);
void ResumeAfterSuspend(HWND window);
// At a Stop, once isIdle is set: ends an open pause (the file closes at the pause's moment) and
// puts the menu item back.
void EndPauseForStop(HWND window);
// True while paused: the elapsed-time timer then leaves the count and caption as they are.
bool ElapsedTimeStands();
