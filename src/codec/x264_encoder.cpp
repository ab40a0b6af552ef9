// Set-up of libx264 for a Video for Windows compressor: one frame in, one frame out (no B-frames,
// no look-ahead, no frame threads), parameter sets before every IDR frame, key frames only where
// asked for or at the interval limit, colour description in the stream.
#include "codec/x264_encoder.h"

#include "codec/still_blocks.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <x264.h>
}

struct X264Encoder::Picture {
    x264_picture_t in[2];
    x264_picture_t out;
    bool allocated[2] = {false, false};
};

namespace {

void LogToDebugger(void*, int level, const char* format, va_list args) {
    char text[1024];
    const char* prefix = level == X264_LOG_ERROR     ? "x264vfw error: "
                         : level == X264_LOG_WARNING ? "x264vfw warning: "
                                                     : "x264vfw: ";
    const int n = std::snprintf(text, sizeof text, "%s", prefix);
    std::vsnprintf(text + n, sizeof text - n, format, args);
    OutputDebugStringA(text);
}

int X264LogLevel(uint8_t level) {
    switch (level) {
    case 0:
        return X264_LOG_NONE;
    case 1:
        return X264_LOG_ERROR;
    case 2:
        return X264_LOG_WARNING;
    default:
        return X264_LOG_INFO;
    }
}

// Applies "name=value:name=value"; a bad pair is skipped (and logged at the chosen level).
void ApplyExtraOptions(x264_param_t* param, const char* options) {
    std::string all(options, strnlen(options, sizeof CodecSettings::extraOptions));
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string pair = all.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        const size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? "1" : pair.substr(eq + 1);
        if (x264_param_parse(param, name.c_str(), value.c_str()) != 0 && param->pf_log &&
            param->i_log_level >= X264_LOG_WARNING) {
            char text[200];
            std::snprintf(text, sizeof text, "x264vfw warning: option %s ignored\n", pair.c_str());
            OutputDebugStringA(text);
        }
    }
}

// Beyond four slice threads a frame gained little time (with fifteen on a 15-core machine it lost
// time) while every further slice costs bitrate (bench/codec_bench.py).
int AutomaticThreads(int width, int height, uint32_t rate, uint32_t scale) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return ChooseSliceThreads(int(info.dwNumberOfProcessors), width, height, rate, scale);
}

} // namespace

X264Encoder::X264Encoder() : m_picture(new Picture) {}

X264Encoder::~X264Encoder() {
    Close();
    delete m_picture;
}

bool X264Encoder::Open(const CodecSettings& s, int width, int height, uint32_t rate, uint32_t scale, bool stillBlocks) {
    Close();
    x264_param_t param;
    const char* tune = s.zeroLatency ? "zerolatency" : nullptr;
    if (x264_param_default_preset(&param, x264_preset_names[s.preset], tune) != 0) {
        return false;
    }
    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_log_level = X264LogLevel(s.logLevel);
    param.pf_log = LogToDebugger;
    param.analyse.b_psnr = s.logLevel >= 3;
    param.analyse.b_ssim = s.logLevel >= 3;

    // A compressor returns each frame from the call that gave it: nothing may be held back.
    param.i_bframe = 0;
    param.rc.i_lookahead = 0;
    param.i_sync_lookahead = 0;
    param.rc.b_mb_tree = 0;
    param.b_sliced_threads = s.zeroLatency;
    param.i_threads = s.zeroLatency ? (s.threads ? s.threads : AutomaticThreads(width, height, rate, scale)) : 1;

    // Key frames where the caller asks and at the interval limit, never on scene cuts, so the
    // container's key frame marks are the caller's own.
    param.i_keyint_max = s.keyIntMax;
    param.i_keyint_min = 1;
    param.i_scenecut_threshold = 0;
    param.b_repeat_headers = 1;
    param.b_annexb = 1;

    param.b_vfr_input = 0;
    param.i_fps_num = rate ? rate : 15;
    param.i_fps_den = rate ? (scale ? scale : 1) : 1;

    param.vui.i_colorprim = s.matrix == ColourMatrix::bt709 ? 1 : 6; // BT.709 / SMPTE 170M
    param.vui.i_transfer = 13;                                       // sRGB: what a screen shows
    param.vui.i_colmatrix = s.matrix == ColourMatrix::bt709 ? 1 : 6;
    param.vui.b_fullrange = s.fullRange;
    param.vui.i_chroma_loc = 1; // centre: the 2x2 box filter of the conversion

    switch (s.rateControl) {
    case RateControl::constantQuality:
        param.rc.i_rc_method = X264_RC_CRF;
        param.rc.f_rf_constant = s.crfTenths / 10.0f;
        break;
    case RateControl::constantQp:
        param.rc.i_rc_method = X264_RC_CQP;
        param.rc.i_qp_constant = s.qp;
        break;
    case RateControl::averageBitrate:
        param.rc.i_rc_method = X264_RC_ABR;
        param.rc.i_bitrate = int(s.bitrateKbps);
        break;
    }
    if (s.vbvMaxKbps != 0) {
        param.rc.i_vbv_max_bitrate = int(s.vbvMaxKbps);
        param.rc.i_vbv_buffer_size = int(s.vbvBufferKbit ? s.vbvBufferKbit : s.vbvMaxKbps);
    }
    ApplyExtraOptions(&param, s.extraOptions);
    // Extra options may not undo what one-in-one-out needs.
    param.i_bframe = 0;
    param.rc.i_lookahead = 0;
    param.i_sync_lookahead = 0;
    if (!param.b_sliced_threads) {
        param.i_threads = 1;
    }
    param.b_repeat_headers = 1;
    param.b_annexb = 1;
    param.i_csp = X264_CSP_I420;
    param.i_width = width;
    param.i_height = height;
    // Still blocks are skipped on the caller's word (StillFlags), only where the block before is
    // the one in the frame just before and coded at no coarser quantiser.
    param.analyse.b_mb_info = stillBlocks ? 1 : 0;
    param.analyse.b_mb_info_update = 0;

    for (int i = 0; i < 2; ++i) {
        if (x264_picture_alloc(&m_picture->in[i], X264_CSP_I420, width, height) != 0) {
            Close();
            return false;
        }
        m_picture->allocated[i] = true;
    }
    m_encoder = x264_encoder_open(&param);
    if (m_encoder == nullptr) {
        Close();
        return false;
    }
    m_stillBlocks = stillBlocks;
    m_stillFlags.assign(stillBlocks ? size_t(BlocksAcross(width)) * size_t(BlocksDown(height)) : 0, 0);
    m_next = 0;
    m_hasPrevious = false;
    m_nextPts = 0;
    return true;
}

void X264Encoder::Close() {
    if (m_encoder != nullptr) {
        x264_encoder_close(m_encoder);
        m_encoder = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_picture->allocated[i]) {
            x264_picture_clean(&m_picture->in[i]);
            m_picture->allocated[i] = false;
        }
    }
    m_hasPrevious = false;
}

namespace {

I420Planes PlanesOf(const x264_picture_t& picture) {
    const x264_image_t& img = picture.img;
    return I420Planes{img.plane[0], img.plane[1], img.plane[2], img.i_stride[0], img.i_stride[1], img.i_stride[2]};
}

} // namespace

I420Planes X264Encoder::InputPlanes() const {
    return PlanesOf(m_picture->in[m_next]);
}

bool X264Encoder::PreviousPlanes(I420Planes* planes) const {
    if (!m_hasPrevious) {
        return false;
    }
    *planes = PlanesOf(m_picture->in[1 - m_next]);
    return true;
}

uint8_t X264Encoder::StillValue() {
    return X264_MBINFO_CONSTANT;
}

bool X264Encoder::Encode(bool forceIdr, bool withStill, EncodedFrame* out) {
    if (m_encoder == nullptr) {
        return false;
    }
    x264_picture_t& in = m_picture->in[m_next];
    in.i_type = forceIdr ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = m_nextPts++;
    // x264 reads the flags while it codes this picture, which it has done when the call returns
    // (no look-ahead, no frame threads): one array serves every frame.
    in.prop.mb_info = withStill && m_stillBlocks && m_hasPrevious && !forceIdr ? m_stillFlags.data() : nullptr;
    in.prop.mb_info_free = nullptr;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    const int bytes = x264_encoder_encode(m_encoder, &nals, &nalCount, &in, &m_picture->out);
    if (bytes <= 0 || nalCount <= 0) {
        // Whether x264 took the picture in is not known: the next one is not compared.
        m_hasPrevious = false;
        return false;
    }
    m_hasPrevious = true;
    m_next = 1 - m_next;
    // x264 lays the NAL units of one call out back to back.
    out->data = nals[0].p_payload;
    out->bytes = bytes;
    out->idr = m_picture->out.i_type == X264_TYPE_IDR;
    return true;
}
