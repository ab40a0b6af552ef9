// Positional writes: the file pointer is moved only when a write does not continue the last. A chunk's
// header, data and pad byte usually arrive as separate spans: small ones are gathered into one
// system call, large payloads go out directly rather than being copied.
#include "avifile/win32_file_sink.h"

#include <cstring>

namespace {

// Spans up to this are gathered into one system call. Larger payloads are written in place: a
// second WriteFile of 8 bytes cost nothing measurable under Wine (18 us for a 20 KB frame either
// way), while copying the frame first did.
constexpr size_t kGatherBytes = 4096;

} // namespace

bool Win32FileSink::Create(const char* path, bool replace) {
    Close();
    m_file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_position = 0;
    return m_file != INVALID_HANDLE_VALUE;
}

void Win32FileSink::Close() {
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

bool Win32FileSink::WriteOne(uint64_t offset, const void* data, size_t bytes) {
    // Under Wine a WriteFile with an OVERLAPPED offset costs a server round trip (80-100 us
    // against 18 us measured for 20 KB writes); moving the file pointer costs nothing extra.
    if (offset != m_position) {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(offset);
        if (!SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN)) {
            m_position = UINT64_MAX;
            return false;
        }
        m_position = offset;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        DWORD chunk = DWORD(bytes > (1u << 30) ? (1u << 30) : bytes);
        DWORD done = 0;
        BOOL ok = WriteFile(m_file, p, chunk, &done, nullptr);
        m_position += done;
        if (!ok || done == 0) {
            m_position = UINT64_MAX; // not known after a failure: seek next time
            return false;
        }
        p += done;
        bytes -= done;
    }
    return true;
}

bool Win32FileSink::WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) {
    if (m_file == INVALID_HANDLE_VALUE) {
        return false;
    }
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += spans[i].bytes;
    }
    if (count > 1 && total <= kGatherBytes) {
        m_scratch.resize(total);
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            if (spans[i].bytes > 0) {
                std::memcpy(m_scratch.data() + at, spans[i].data, spans[i].bytes);
                at += spans[i].bytes;
            }
        }
        return WriteOne(offset, m_scratch.data(), total);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!WriteOne(offset, spans[i].data, spans[i].bytes)) {
            return false;
        }
        offset += spans[i].bytes;
    }
    return true;
}

bool Win32FileSink::Truncate(uint64_t size) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(size);
    m_position = UINT64_MAX;
    return m_file != INVALID_HANDLE_VALUE && SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN) && SetEndOfFile(m_file);
}
