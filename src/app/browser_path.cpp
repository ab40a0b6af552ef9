// Fallback browser path.
#include "app/browser_path.h"

#include <cwchar>

bool MakeFallbackBrowserPath(const wchar_t* programFiles, wchar_t* out, size_t size) {
    if (programFiles == nullptr || programFiles[0] == L'\0' || out == nullptr) {
        return false;
    }
    const size_t folderLength = std::wcslen(programFiles);
    const size_t tailLength = sizeof(kFallbackBrowserTail) / sizeof(kFallbackBrowserTail[0]) - 1;
    if (folderLength + tailLength + 1 > size) {
        return false;
    }
    std::wmemmove(out, programFiles, folderLength);
    std::wmemcpy(out + folderLength, kFallbackBrowserTail, tailLength + 1);
    return true;
}
