// Tells the user about a problem of the sound side without holding up the recording: the
// message box runs on a thread of its own.
#pragma once

#include <string>

// encodedText: one of the program's stored texts (encoded_texts.h); it lives for the process.
void ShowSoundNotice(const char* encodedText);
// The same for a stored text with one %s, filled with a device's name (in the system's code page).
void ShowSoundNoticeAbout(const char* encodedText, const std::string& name);
