// The encoder's MP3 bytes cut into chunks of whole frames. A reader that starts decoding at a
// chunk (after a seek) needs a frame header there, and a player's sound clock after a seek
// follows the chunk it lands in, so chunks hold a fixed number of whole frames: eight frames of
// 1152 samples at 44.1 kHz are 209 ms. Pure logic, header only, tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp3 {

// The length in bytes of the MPEG audio Layer III frame whose header starts at `h` (four bytes),
// or 0 when these bytes are no such header.
inline size_t FrameBytes(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) {
        return 0; // no sync, or not Layer III
    }
    const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return 0;
    }
    static const int kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (h[2] >> 1) & 1;
    return size_t((mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding);
}

class Chunker {
public:
    explicit Chunker(size_t framesPerChunk = 8) : m_framesPerChunk(framesPerChunk ? framesPerChunk : 1) {}

    // Takes the next encoded bytes; they may end in the middle of a frame.
    void Add(const uint8_t* data, size_t bytes) { m_pending.insert(m_pending.end(), data, data + bytes); }

    // The next chunk of framesPerChunk whole frames into `chunk`; false while fewer are pending.
    // Bytes that are no frame (none come from the encoder) stay with the frame before them.
    bool Next(std::vector<uint8_t>& chunk) { return Take(chunk, false); }

    // At the end of the track: what is left, whole frames and any cut one; false when nothing is.
    bool Rest(std::vector<uint8_t>& chunk) { return Take(chunk, true); }

    size_t Pending() const { return m_pending.size() - m_start; }

private:
    bool Take(std::vector<uint8_t>& chunk, bool all) {
        size_t pos = m_start;
        size_t frames = 0;
        while (frames < m_framesPerChunk && pos + 4 <= m_pending.size()) {
            const size_t n = FrameBytes(&m_pending[pos]);
            if (n == 0) {
                ++pos; // not a header: joins the chunk, the search goes on
                continue;
            }
            if (pos + n > m_pending.size()) {
                break;
            }
            pos += n;
            ++frames;
        }
        if (frames < m_framesPerChunk) {
            if (!all) {
                return false;
            }
            pos = m_pending.size();
        }
        if (pos == m_start) {
            return false;
        }
        chunk.assign(m_pending.begin() + long(m_start), m_pending.begin() + long(pos));
        m_start = pos;
        // What is left moves to the front once it is the smaller part, so the buffer stays the
        // size of about a second of sound instead of growing with the track.
        if (m_start > m_pending.size() / 2) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + long(m_start));
            m_start = 0;
        }
        return true;
    }

    size_t m_framesPerChunk;
    std::vector<uint8_t> m_pending;
    size_t m_start = 0;
};

} // namespace mp3
