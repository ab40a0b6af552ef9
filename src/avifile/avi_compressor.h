// The codec side of a compressed video stream: drives a Video for Windows compressor through
// ICOpen and ICSendMessage in the order the drivers expect, decides which frames are asked to be
// key frames, and hands back each compressed frame with the key flag the codec gave it.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <vector>

class VideoCompressor {
public:
    VideoCompressor() = default;
    ~VideoCompressor();
    VideoCompressor(const VideoCompressor&) = delete;
    VideoCompressor& operator=(const VideoCompressor&) = delete;

    // ICOpen, then the options' state (ICM_SETSTATE) and ICM_GETINFO. rate/scale: the stream's.
    HRESULT Open(const AVICOMPRESSOPTIONS& options, DWORD rate, DWORD scale);
    // ICM_COMPRESS_FRAMES_INFO (when the codec wants it), ICM_COMPRESS_GET_FORMAT (size, then
    // the format), ICM_COMPRESS_BEGIN, ICM_COMPRESS_GET_SIZE.
    HRESULT SetInputFormat(const void* format, LONG bytes);
    bool HasFormat() const { return m_begun; }
    const std::vector<BYTE>& OutputFormat() const { return m_outputFormat; }

    // One ICM_COMPRESS; a key frame is asked for at the first frame and whenever position has
    // moved on by the options' key frame distance since the last key frame.
    HRESULT Compress(LONG position, const void* data, LONG bytes, const void** out, DWORD* outBytes, bool* keyFrame);
    // Whether Compress would ask for a key frame at position.
    bool KeyFrameDue(LONG position) const;
    // The frame just compressed was not stored: the next one must not depend on it.
    void RequestKeyFrame() { m_keyFrameWanted = true; }

private:
    HIC m_codec = nullptr;
    ICINFO m_info{};
    AVICOMPRESSOPTIONS m_options{};
    DWORD m_rate = 0;
    DWORD m_scale = 1;
    bool m_begun = false;
    std::vector<BYTE> m_inputFormat;
    std::vector<BYTE> m_outputFormat;
    std::vector<BYTE> m_frameHeader; // the output format the codec fills in per frame
    std::vector<BYTE> m_output;
    DWORD m_inputBytes = 0;
    LONG m_lastKeyFrame = -1;
    bool m_keyFrameWanted = true;
};
