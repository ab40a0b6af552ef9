// One open instance of the x264vfw driver: its settings, the formats agreed at compress-begin
// and the running encoder. DriverProc hands each ICM_ message of an instance to it; instances
// share nothing, so several compress at once.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <vector>

#include "codec/bgr_to_i420.h"
#include "codec/codec_settings.h"
#include "codec/frame_format.h"
#include "codec/parallel_conversion.h"
#include "codec/sps_timing.h"
#include "codec/x264_encoder.h"

class CodecInstance {
public:
    CodecInstance();

    LRESULT GetInfo(ICINFO* info, DWORD bytes) const;
    LRESULT GetState(void* block, DWORD bytes) const;
    LRESULT SetState(const void* block, DWORD bytes);
    LRESULT CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
    LRESULT CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
    LRESULT CompressGetSize(const BITMAPINFOHEADER* in) const;
    LRESULT CompressFramesInfo(const ICCOMPRESSFRAMES* info);
    LRESULT CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    LRESULT Compress(const ICCOMPRESS* job);
    LRESULT CompressEnd();

private:
    CodecSettings m_settings;
    DWORD m_rate = 15; // frames per second as rate / scale, until ICM_COMPRESS_FRAMES_INFO says
    DWORD m_scale = 1;
    bool m_begun = false;
    FrameLayout m_layout{};
    uint32_t m_capacity = 0;
    std::vector<uint8_t> m_retimed; // the coded frame with its parameter sets retimed
    ColourFactors m_colours{};
    X264Encoder m_encoder;
    ParallelConversion m_conversion;
};
