// A file on disk read back whole with the Win32 calls, for the readers of the AVI tests; also
// while a writer still holds it open. A file that cannot be opened reads as empty.
#pragma once

#include "avi_test_reader.h"

#include <windows.h>

#include <memory>
#include <string>

namespace avitest {

inline std::unique_ptr<MemoryFile> Load(const std::string& path) {
    auto file = std::make_unique<MemoryFile>();
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return file;
    }
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    file->bytes.resize(size_t(size.QuadPart));
    DWORD done = 0;
    ReadFile(h, file->bytes.data(), DWORD(file->bytes.size()), &done, nullptr);
    CloseHandle(h);
    return file;
}

} // namespace avitest
