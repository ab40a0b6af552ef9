// The AVI writer's byte sink over a Windows file handle: positional, unbuffered writes, so that
// whatever a write reported done is in the operating system's hands and survives the process.
#pragma once

#include "avifile/byte_sink.h"

#include <windows.h>

#include <vector>

class Win32FileSink : public avi::ByteSink {
public:
    Win32FileSink() = default;
    ~Win32FileSink() override { Close(); }
    Win32FileSink(const Win32FileSink&) = delete;
    Win32FileSink& operator=(const Win32FileSink&) = delete;

    // Creates path anew; others may read the file while it is written. Without replace a file
    // of that name is left alone and the call fails (GetLastError: ERROR_FILE_EXISTS).
    bool Create(const char* path, bool replace);
    void Close();

    using avi::ByteSink::WriteAt;
    bool WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) override;
    bool Truncate(uint64_t size) override;

private:
    bool WriteOne(uint64_t offset, const void* data, size_t bytes);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint64_t m_position = UINT64_MAX; // of the file pointer
    std::vector<uint8_t> m_scratch;
};
