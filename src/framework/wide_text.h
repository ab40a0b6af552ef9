// The program's texts as the system's wide (UTF-16) functions take them. The stored texts are
// code page 936 bytes; handed to an 8-bit function they read right only where the system's code
// page is 936, so they are converted once from 936 and shown through the wide functions on every
// system (Western 1252, Japanese 932, Traditional Chinese 950, the UTF-8 option 65001).
#pragma once

#include <windows.h>

#include <string>

// The code page the stored texts are kept in.
constexpr UINT kStoredTextCodePage = 936;

// Bytes of a code page as UTF-16; a byte sequence the code page lacks becomes U+FFFD or "?".
std::wstring WideFromCodePage(const std::string& bytes, UINT codePage);
// UTF-16 as bytes of a code page; what the code page cannot hold becomes "?".
std::string CodePageFromWide(const std::wstring& text, UINT codePage);

// A stored text (encoded_texts.h), decoded and converted.
std::wstring StoredText(const char* encoded);
// Decoded stored-text bytes (a format filled in, say), converted.
inline std::wstring WideFromStored(const std::string& bytes) {
    return WideFromCodePage(bytes, kStoredTextCodePage);
}
// Text of the system's code page (what the 8-bit functions give), converted.
inline std::wstring WideFromSystem(const std::string& bytes) {
    return WideFromCodePage(bytes, CP_ACP);
}
