// The thread that carries one recording from the creation of its file to its release.
#pragma once

#include <windows.h>

#include <string>

// Thread procedure, started by Start once per recording; its parameter is unused.
UINT __cdecl RecordingThread(LPVOID parameter);

// The file name of a recording that begins now: the local date and time as
// "YYYY-MM-DD hh-mm-ss", without extension.
std::string MakeRecordingName();
