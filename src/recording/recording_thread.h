// The thread that carries one recording from the creation of its file to its release.
#pragma once

#include <windows.h>

UINT __cdecl RecordingThread(LPVOID parameter);
