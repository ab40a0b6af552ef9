// MP3 bytes cut into chunks of whole frames, however the encoder's output is split: frame
// lengths from the header (bit rates, sample rates, padding), chunks that begin with a header,
// everything kept in order and nothing lost at the end.
#include "audio/mp3_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A frame with a valid header and `bytes` in all, its body marked with its number.
std::vector<uint8_t> Frame(uint8_t b1, uint8_t b2, size_t bytes, uint8_t mark) {
    std::vector<uint8_t> f(bytes, mark);
    f[0] = 0xFF;
    f[1] = b1;
    f[2] = b2;
    f[3] = 0xC4;
    return f;
}

TEST(Mp3Chunks, FrameLengthsFollowTheHeader) {
    struct Case {
        const char* name;
        uint8_t h[4];
        size_t bytes;
    } cases[] = {
        {"128 kbit/s 44.1 kHz, as recorded", {0xFF, 0xFB, 0x90, 0xC4}, 417},
        {"the same with the padding byte", {0xFF, 0xFB, 0x92, 0xC4}, 418},
        {"320 kbit/s 48 kHz", {0xFF, 0xFB, 0xE4, 0x00}, 960},
        {"32 kbit/s 32 kHz", {0xFF, 0xFB, 0x18, 0x00}, 144},
        {"MPEG-2 64 kbit/s 22.05 kHz", {0xFF, 0xF3, 0x80, 0x00}, 208},
        {"MPEG-2.5 8 kbit/s 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, 72},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x00}, 0},
        {"free bit rate", {0xFF, 0xFB, 0x00, 0x00}, 0},
        {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x00}, 0},
        {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x00}, 0},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0},
        {"no sync", {0xFE, 0xFB, 0x90, 0x00}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mp3::FrameBytes(c.h), c.bytes) << c.name;
    }
}

TEST(Mp3Chunks, ChunksHoldWholeFramesHoweverTheBytesArrive) {
    // Frames of 417 and 418 bytes as LAME makes them, a second or a byte at a time.
    std::vector<uint8_t> stream;
    std::vector<size_t> frameStarts;
    for (int i = 0; i < 100; ++i) {
        frameStarts.push_back(stream.size());
        auto f = i % 3 == 0 ? Frame(0xFB, 0x92, 418, uint8_t(i)) : Frame(0xFB, 0x90, 417, uint8_t(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (size_t piece : {size_t(1), size_t(333), size_t(16000), stream.size()}) {
        SCOPED_TRACE(piece);
        mp3::Chunker chunker(8);
        std::vector<uint8_t> out;
        std::vector<size_t> chunkSizes;
        std::vector<uint8_t> chunk;
        for (size_t at = 0; at < stream.size(); at += piece) {
            chunker.Add(stream.data() + at, std::min(piece, stream.size() - at));
            while (chunker.Next(chunk)) {
                EXPECT_EQ(mp3::FrameBytes(chunk.data()), chunk[1] == 0xFB && chunk[2] == 0x92 ? 418u : 417u);
                chunkSizes.push_back(chunk.size());
                out.insert(out.end(), chunk.begin(), chunk.end());
            }
        }
        EXPECT_EQ(chunkSizes.size(), 12u) << "100 frames: twelve chunks of eight";
        // Each chunk ends where a frame ends.
        size_t end = 0;
        for (size_t k = 0; k < chunkSizes.size(); ++k) {
            end += chunkSizes[k];
            EXPECT_EQ(frameStarts[(k + 1) * 8], end) << "chunk " << k;
        }
        ASSERT_TRUE(chunker.Rest(chunk));
        out.insert(out.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(out, stream);
        EXPECT_FALSE(chunker.Rest(chunk));
        EXPECT_EQ(chunker.Pending(), 0u);
    }
}

TEST(Mp3Chunks, ACutFrameAndBytesThatAreNoFrameAreKeptInOrder) {
    mp3::Chunker chunker(2);
    std::vector<uint8_t> stream = {0x00, 0x11}; // no frame: stays with what follows
    for (int i = 0; i < 3; ++i) {
        auto f = Frame(0xFB, 0x90, 417, uint8_t(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    stream.resize(stream.size() - 100); // the encoder's last frame cut short
    chunker.Add(stream.data(), stream.size());
    std::vector<uint8_t> first, rest;
    ASSERT_TRUE(chunker.Next(first));
    EXPECT_EQ(first.size(), 2u + 2 * 417);
    EXPECT_FALSE(chunker.Next(rest)) << "one cut frame is no chunk";
    ASSERT_TRUE(chunker.Rest(rest));
    EXPECT_EQ(rest.size(), 417u - 100);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, stream);
}

} // namespace
