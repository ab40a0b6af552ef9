// In-memory files for the AVI writer's tests: a plain one that can run out of space or fail a
// chosen write, a sparse one for files past 4 GiB, and a log that replays the file as it stood
// after any number of writes (the file a killed process leaves).
#pragma once

#include "avifile/byte_sink.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace avitest {

class FileView {
public:
    virtual ~FileView() = default;
    virtual uint64_t Size() const = 0;
    // Bytes never written read as zeros.
    virtual void Read(uint64_t offset, void* out, size_t bytes) const = 0;
};

class MemoryFile : public avi::ByteSink, public FileView {
public:
    using avi::ByteSink::WriteAt;
    // Writes that would make the file larger than this fail, as on a full disk; writes inside
    // the file still succeed.
    uint64_t capacity = UINT64_MAX;
    // The write with this number (from 0) fails without touching the file.
    int failWrite = -1;
    int writes = 0;
    std::vector<uint8_t> bytes;

    bool WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) override {
        if (writes++ == failWrite) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(spans[i].data);
            size_t n = spans[i].bytes;
            if (offset + n > bytes.size()) {
                if (offset + n > capacity) {
                    // Fill what fits, as a disk does before it reports the failure.
                    if (capacity > offset) {
                        Place(offset, p, size_t(capacity - offset));
                    }
                    return false;
                }
            }
            Place(offset, p, n);
            offset += n;
        }
        return true;
    }
    bool Truncate(uint64_t size) override {
        bytes.resize(size_t(size));
        return true;
    }
    uint64_t Size() const override { return bytes.size(); }
    void Read(uint64_t offset, void* out, size_t n) const override {
        std::memset(out, 0, n);
        if (offset < bytes.size()) {
            std::memcpy(out, bytes.data() + offset, std::min<size_t>(n, bytes.size() - offset));
        }
    }

private:
    void Place(uint64_t offset, const uint8_t* p, size_t n) {
        if (n == 0) {
            return;
        }
        if (offset + n > bytes.size()) {
            bytes.resize(offset + n, 0);
        }
        std::memcpy(bytes.data() + offset, p, n);
    }
};

// Keeps the bytes of spans up to `kept` bytes long and not from the `dummy` buffer; the others
// (frame payloads) are taken as written but read back as zeros, so a test can write gigabytes, or
// hours of frames, without holding them. Kept bytes are stored as extents, each write replacing
// what it overlaps.
class SparseFile : public avi::ByteSink, public FileView {
public:
    using avi::ByteSink::WriteAt;
    explicit SparseFile(size_t kept = 1 << 16, const void* dummy = nullptr) : m_kept(kept), m_dummy(dummy) {}

    bool WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(spans[i].data);
            size_t n = spans[i].bytes;
            Cut(offset, offset + n);
            if (n > 0 && n <= m_kept && p != m_dummy) {
                m_extents.emplace(offset, std::vector<uint8_t>(p, p + n));
            }
            offset += n;
            m_size = std::max(m_size, offset);
        }
        return true;
    }
    bool Truncate(uint64_t size) override {
        Cut(size, UINT64_MAX);
        m_size = size;
        return true;
    }
    uint64_t Size() const override { return m_size; }
    void Read(uint64_t offset, void* out, size_t n) const override {
        auto* o = static_cast<uint8_t*>(out);
        std::memset(o, 0, n);
        auto it = m_extents.upper_bound(offset);
        if (it != m_extents.begin()) {
            --it;
        }
        for (; it != m_extents.end() && it->first < offset + n; ++it) {
            uint64_t from = std::max(offset, it->first);
            uint64_t to = std::min<uint64_t>(offset + n, it->first + it->second.size());
            if (from < to) {
                std::memcpy(o + (from - offset), it->second.data() + (from - it->first), size_t(to - from));
            }
        }
    }

private:
    // Removes [from, to) from the kept extents, keeping the parts outside.
    void Cut(uint64_t from, uint64_t to) {
        auto it = m_extents.upper_bound(from);
        if (it != m_extents.begin()) {
            --it;
        }
        while (it != m_extents.end() && it->first < to) {
            uint64_t start = it->first, end = start + it->second.size();
            if (end <= from) {
                ++it;
                continue;
            }
            std::vector<uint8_t> bytes = std::move(it->second);
            it = m_extents.erase(it);
            if (start < from) {
                m_extents.emplace(start, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (from - start)));
            }
            if (end > to) {
                it = m_extents.emplace(to, std::vector<uint8_t>(bytes.begin() + (to - start), bytes.end())).first;
                ++it;
            }
        }
    }

    size_t m_kept;
    const void* m_dummy;
    std::map<uint64_t, std::vector<uint8_t>> m_extents;
    uint64_t m_size = 0;
};

// Records every write; Replay(k) is the file after the first k writes.
class WriteLog : public avi::ByteSink {
public:
    using avi::ByteSink::WriteAt;
    struct Entry {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> log;

    bool WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) override {
        Entry e{offset, {}};
        for (size_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(spans[i].data);
            e.bytes.insert(e.bytes.end(), p, p + spans[i].bytes);
        }
        log.push_back(std::move(e));
        return true;
    }
    bool Truncate(uint64_t) override { return true; }
    // The file after `writes` whole writes and `partial` bytes of the next one.
    std::unique_ptr<MemoryFile> Replay(size_t writes, size_t partial = 0) const {
        auto file = std::make_unique<MemoryFile>();
        for (size_t i = 0; i < writes && i < log.size(); ++i) {
            file->WriteAt(log[i].offset, log[i].bytes.data(), log[i].bytes.size());
        }
        if (writes < log.size() && partial > 0) {
            const Entry& e = log[writes];
            file->WriteAt(e.offset, e.bytes.data(), std::min(partial, e.bytes.size()));
        }
        return file;
    }
};

} // namespace avitest
