// In-memory files for the AVI writer's tests: a plain one that can run out of space or fail a
// chosen write, a sparse one for files past 4 GiB, and a log that replays the file as it stood
// after any number of writes (the file a killed process leaves).
#pragma once

#include "recording/byte_sink.h"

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

// Keeps the bytes of spans up to kKept bytes; longer spans (frame payloads) are taken as written
// but read back as zeros, so a test can write gigabytes without holding them.
class SparseFile : public avi::ByteSink, public FileView {
public:
    using avi::ByteSink::WriteAt;
    static constexpr size_t kKept = 1 << 16;
    static constexpr uint64_t kPage = 4096;

    bool WriteAt(uint64_t offset, const avi::ByteSpan* spans, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(spans[i].data);
            size_t n = spans[i].bytes;
            if (n <= kKept) {
                for (size_t done = 0; done < n;) {
                    uint64_t at = offset + done;
                    auto& page = m_pages[at / kPage];
                    if (page.empty()) {
                        page.resize(kPage, 0);
                    }
                    size_t take = std::min<size_t>(n - done, size_t(kPage - at % kPage));
                    std::memcpy(page.data() + at % kPage, p + done, take);
                    done += take;
                }
            } else {
                m_pages.erase(m_pages.lower_bound((offset + kPage - 1) / kPage),
                              m_pages.lower_bound((offset + n) / kPage));
            }
            offset += n;
            m_size = std::max(m_size, offset);
        }
        return true;
    }
    bool Truncate(uint64_t size) override {
        m_size = size;
        return true;
    }
    uint64_t Size() const override { return m_size; }
    void Read(uint64_t offset, void* out, size_t n) const override {
        auto* o = static_cast<uint8_t*>(out);
        std::memset(o, 0, n);
        for (size_t done = 0; done < n;) {
            uint64_t at = offset + done;
            size_t take = std::min<size_t>(n - done, size_t(kPage - at % kPage));
            auto it = m_pages.find(at / kPage);
            if (it != m_pages.end() && at < m_size) {
                std::memcpy(o + done, it->second.data() + at % kPage, take);
            }
            done += take;
        }
    }

private:
    std::map<uint64_t, std::vector<uint8_t>> m_pages;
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
