// The fallback browser's path: the Program Files folder joined with Internet Explorer's program,
// in a fixed-size buffer. Pure, so the limits are tested natively.
#pragma once

#include <cstddef>

// What follows the Program Files folder.
constexpr const char kFallbackBrowserTail[] = "\\Internet Explorer\\iexplore.exe";

// Writes programFiles followed by kFallbackBrowserTail, with its terminator, into out (size
// bytes). False, with nothing written, when programFiles is empty or null or the whole would not fit.
bool MakeFallbackBrowserPath(const char* programFiles, char* out, size_t size);
