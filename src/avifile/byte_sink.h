// Where the AVI writer puts its bytes: positional writes into one growing file. The Windows
// service passes a sink over a file handle (win32_file_sink.h); the tests pass one in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avi {

struct ByteSpan {
    const void* data;
    size_t bytes;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes the spans back to back at offset. True only if every byte reached the file; on false
    // the bytes at offset.. may be partly written.
    virtual bool WriteAt(uint64_t offset, const ByteSpan* spans, size_t count) = 0;

    // Cuts the file to size (the end of a finished file, past a write that failed half-way).
    virtual bool Truncate(uint64_t size) = 0;

    bool WriteAt(uint64_t offset, const void* data, size_t bytes) {
        ByteSpan span{data, bytes};
        return WriteAt(offset, &span, 1);
    }
};

} // namespace avi
