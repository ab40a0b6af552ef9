// The framework's message box: the program's title as caption, an OK button by default.
#pragma once

#include <windows.h>

// Shown through the wide function, so that it reads right whatever the system's code page.
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpContext = 0);
// A text in the system's code page (short technical messages in plain ASCII).
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpContext = 0);
