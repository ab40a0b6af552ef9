// The few choices the program remembers for the user, under HKCU\Software\Vant Recorder: the
// sound source and whether clicks are shown. A value that is missing or of the wrong type reads
// as the fallback, so a first start behaves like the program always did.
#pragma once

#include <windows.h>

#include <string>

namespace user_setting {
// The wave-in device's name; empty for the system's default device.
constexpr const char kSoundSource[] = "SoundSource";
// 1: the recording shows the pointer's highlight and a ring after each button press.
constexpr const char kShowClicks[] = "ShowClicks";
} // namespace user_setting

std::string ReadUserString(const char* name, const std::string& fallback);
DWORD ReadUserNumber(const char* name, DWORD fallback);
// False when the key cannot be made or written; the choice then holds for this run only.
bool WriteUserString(const char* name, const std::string& value);
bool WriteUserNumber(const char* name, DWORD value);
