// Fallback browser path.
#include "app/browser_path.h"

#include <cstring>

bool MakeFallbackBrowserPath(const char* programFiles, char* out, size_t size) {
    if (programFiles == nullptr || programFiles[0] == '\0' || out == nullptr) {
        return false;
    }
    const size_t folderLength = std::strlen(programFiles);
    const size_t tailLength = sizeof(kFallbackBrowserTail) - 1;
    if (folderLength + tailLength + 1 > size) {
        return false;
    }
    std::memmove(out, programFiles, folderLength);
    std::memcpy(out + folderLength, kFallbackBrowserTail, tailLength + 1);
    return true;
}
