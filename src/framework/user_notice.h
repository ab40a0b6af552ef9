// The one way the program tells the user something: a stored text in a message box. The fatal
// variant then hands the end of the program to the window that was named as the program's own,
// whose thread finishes the recording, removes the tray icon and the hot keys and ends with the
// exit code; a worker thread never ends the process itself. Every layer tells the user through
// here, so none of them needs to know the control window.
#pragma once

#include <windows.h>

// Posted to the program's window: the program must end; wParam is the exit code. Any program can
// post this id: the window takes it only from TakeFatalEnd, which only this process can arm.
constexpr UINT WM_FATAL_END = WM_APP + 1;

// The window that carries out a fatal end (the control window, once it exists); null in the
// test programs that record without one.
void SetNoticeWindow(HWND window);
HWND NoticeWindow();

// Shows one of the stored texts (encoded_texts.h) with an OK button; returns when it is closed.
void TellUser(const char* encodedText);

// TellUser, then EndProgramAfterFatal(exitCode). On a worker thread it returns once the end is
// handed over: the caller unwinds (a recording thread finishes its file), it does not go on.
void TellUserFatal(const char* encodedText, int exitCode);

// Hands the end of the program to the user-interface thread, for a caller that has shown its
// message itself. On that thread the end is carried out before this returns.
void EndProgramAfterFatal(int exitCode);

// For the control window's WM_FATAL_END: true, with the exit code of the first fatal end handed
// over, when EndProgramAfterFatal has been called in this process; false for a message that
// came from anywhere else.
bool TakeFatalEnd(int* exitCode);
