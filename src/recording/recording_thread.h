// The thread that carries one recording from the creation of its file to its release.
#pragma once

#include <windows.h>

#include <string>

// Posted to the control window as the recording thread's last act; wParam is the number the
// thread was started with. Any program can post this id: the window takes it only when
// RecordingHasEnded says the recording thread itself sent it.
constexpr UINT WM_RECORDING_ENDED = WM_APP + 2;

// True once the recording thread of recording `number` has told the window of its end.
bool RecordingHasEnded(uintptr_t number);

// Thread procedure, started by Start once per recording; its parameter is the recording's
// number (a uintptr_t), handed back in WM_RECORDING_ENDED.
UINT __cdecl RecordingThread(LPVOID number);

// The file name of a recording that begins now: the local date and time as
// "YYYY-MM-DD hh-mm-ss", without extension.
std::string MakeRecordingName();
