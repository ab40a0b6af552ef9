// Tells the user about a problem of the sound side without holding up the recording: the
// message box runs on a thread of its own.
#pragma once

// encodedText: one of the program's stored texts (encoded_texts.h); it lives for the process.
void ShowSoundNotice(const char* encodedText);
