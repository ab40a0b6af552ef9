// The framework's message box: the program's title as caption, an OK button by default.
#pragma once

#include <windows.h>

int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpContext = 0);
