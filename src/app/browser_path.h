// The fallback browser's path: the Program Files folder joined with Internet Explorer's program,
// in a fixed-size buffer of wide characters (the folder may have characters that the system's
// 8-bit code page lacks). Pure, so the limits are tested natively.
#pragma once

#include <cstddef>

// What follows the Program Files folder.
constexpr const wchar_t kFallbackBrowserTail[] = L"\\Internet Explorer\\iexplore.exe";

// Writes programFiles followed by kFallbackBrowserTail, with its terminator, into out (size
// characters). False, with nothing written, when programFiles is empty or null or the whole would
// not fit.
bool MakeFallbackBrowserPath(const wchar_t* programFiles, wchar_t* out, size_t size);
