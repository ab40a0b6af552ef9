// The start-up worker: checks the built-in configuration record, keeps the fields other parts
// need, and then lets Start act; last it proves the screen grabbers ahead of the first recording.
#pragma once

#include "app/config_record.h"

#include <windows.h>

UINT __cdecl StartupWorker(LPVOID parameter);

// The worker's steps on a given record text: on a bad marker or a newer version it shows the
// message (and for a newer version opens the home page) and returns the failed check without
// ending the process; on success it fills the shared strings and sets startupReady.
ConfigRecord::Check ApplyConfigRecord(const char* text);
