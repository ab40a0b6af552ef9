// Keyboard hot keys of the control window: Ctrl+F9 starts and Ctrl+F10 stops a recording. Their
// ids are the values of the start and stop atoms, so that OnHotKey serves the keys and the
// remote interface (a WM_HOTKEY posted with an atom's value) alike.
#pragma once

#include <windows.h>

// The start and stop atoms, added on every call and never deleted.
ATOM AddStartAtom();
ATOM AddStopAtom();
ATOM AddPauseAtom();

// Registers both keys for window. A key that another program holds stays unregistered; the user
// is told once in a message box on a thread of its own, so the control window works on.
void RegisterRecordingHotKeys(HWND window);
// Gives back the keys that RegisterRecordingHotKeys took.
void UnregisterRecordingHotKeys(HWND window);

// True when a WM_HOTKEY's lParam comes from the pause key itself (the system puts the key and its
// modifiers there), not from a program that posted the pause atom.
inline bool FromPauseKey(LPARAM lParam) {
    return HIWORD(lParam) == VK_F11;
}
