// The compressor messages of one x264vfw instance: format checks and negotiation, the state
// block, and the frame-by-frame compression through BGR(A)-to-I420 conversion and libx264.
#include "codec/codec_instance.h"

#include <cstring>

namespace {

bool Describe(const BITMAPINFOHEADER* h, FrameLayout* layout) {
    if (h == nullptr) {
        return false;
    }
    const FrameFormat f{h->biSize, h->biWidth, h->biHeight, h->biBitCount, h->biCompression};
    return DescribeFrame(f, layout);
}

bool IsOurOutput(const BITMAPINFOHEADER* out, const FrameLayout& in) {
    return out->biSize >= sizeof(BITMAPINFOHEADER) &&
           (out->biCompression == kFourCCX264 || out->biCompression == kFourCCx264) && out->biWidth == in.width &&
           (out->biHeight == in.height || out->biHeight == -in.height);
}

void CopyWide(WCHAR* to, size_t capacity, const char* from) {
    size_t i = 0;
    for (; i + 1 < capacity && from[i] != 0; ++i) {
        to[i] = WCHAR(from[i]);
    }
    to[i] = 0;
}

} // namespace

CodecInstance::CodecInstance() : m_settings(DefaultCodecSettings()) {}

LRESULT CodecInstance::GetInfo(ICINFO* info, DWORD bytes) const {
    if (info == nullptr || bytes < sizeof(ICINFO)) {
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = kFourCCX264;
    // Temporal, but every frame codes without the previous one being handed back, so the
    // system need not decompress each frame for us (it does when FASTTEMPORALC is missing).
    info->dwFlags = VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC | VIDCF_COMPRESSFRAMES;
    info->dwVersion = 164;
    info->dwVersionICM = ICVERSION;
    CopyWide(info->szName, 16, "x264vfw");
    CopyWide(info->szDescription, 128, "x264 H.264 encoder (libx264 core 164)");
    return sizeof *info;
}

LRESULT CodecInstance::GetState(void* block, DWORD bytes) const {
    if (block == nullptr) {
        return kStateBlockBytes;
    }
    if (bytes < kStateBlockBytes) {
        return ICERR_BADSIZE;
    }
    WriteStateBlock(m_settings, static_cast<uint8_t*>(block));
    return ICERR_OK;
}

LRESULT CodecInstance::SetState(const void* block, DWORD bytes) {
    // No block, or one that is not ours: the defaults, and nothing of the block is used.
    if (block == nullptr || !ReadStateBlock(static_cast<const uint8_t*>(block), bytes, &m_settings)) {
        m_settings = DefaultCodecSettings();
        return 0;
    }
    return kStateBlockBytes;
}

LRESULT CodecInstance::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
    FrameLayout layout;
    if (!Describe(in, &layout)) {
        return ICERR_BADFORMAT;
    }
    if (out != nullptr && !IsOurOutput(out, layout)) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

LRESULT CodecInstance::CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
    FrameLayout layout;
    if (!Describe(in, &layout)) {
        return ICERR_BADFORMAT;
    }
    if (out == nullptr) {
        return sizeof(BITMAPINFOHEADER);
    }
    std::memset(out, 0, sizeof *out);
    out->biSize = sizeof *out;
    out->biWidth = layout.width;
    out->biHeight = layout.height;
    out->biPlanes = 1;
    out->biBitCount = 24; // what players expect of a compressed colour format
    out->biCompression = kFourCCX264;
    out->biSizeImage = CompressedFrameCapacity(layout.width, layout.height);
    return ICERR_OK;
}

LRESULT CodecInstance::CompressGetSize(const BITMAPINFOHEADER* in) const {
    FrameLayout layout;
    if (!Describe(in, &layout)) {
        return 0;
    }
    return CompressedFrameCapacity(layout.width, layout.height);
}

LRESULT CodecInstance::CompressFramesInfo(const ICCOMPRESSFRAMES* info) {
    if (info == nullptr) {
        return ICERR_BADPARAM;
    }
    if (info->dwRate != 0 && info->dwScale != 0) {
        m_rate = info->dwRate;
        m_scale = info->dwScale;
    }
    return ICERR_OK;
}

LRESULT CodecInstance::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    FrameLayout layout;
    if (!Describe(in, &layout) || (out != nullptr && !IsOurOutput(out, layout))) {
        return ICERR_BADFORMAT;
    }
    CompressEnd();
    // The encoder takes still marks only where the bands will make them, so that smaller frames
    // code as they always did.
    m_conversion.Start(layout.width, layout.height);
    if (!m_encoder.Open(m_settings, layout.width, layout.height, m_rate, m_scale, m_conversion.Banded())) {
        m_conversion.Stop();
        return ICERR_INTERNAL;
    }
    m_layout = layout;
    m_capacity = CompressedFrameCapacity(layout.width, layout.height);
    m_colours = MakeColourFactors(m_settings.matrix, m_settings.fullRange);
    m_begun = true;
    return ICERR_OK;
}

LRESULT CodecInstance::Compress(const ICCOMPRESS* job) {
    if (!m_begun) {
        return ICERR_ERROR;
    }
    if (job == nullptr || job->lpInput == nullptr || job->lpOutput == nullptr || job->lpbiOutput == nullptr) {
        return ICERR_BADPARAM;
    }
    FrameLayout layout;
    if (!Describe(job->lpbiInput, &layout) || layout.width != m_layout.width || layout.height != m_layout.height ||
        layout.bytesPerPixel != m_layout.bytesPerPixel) {
        return ICERR_BADFORMAT;
    }
    const BgrFrame frame{static_cast<const uint8_t*>(job->lpInput),
                         layout.rowBytes,
                         layout.bytesPerPixel,
                         layout.bottomUp,
                         layout.width,
                         layout.height};
    // Blocks that stand still since the frame before are marked while the bands convert; a key
    // frame codes every block anyway. Frames converted on one thread (1080p and less) are not
    // compared: there the comparison cost about what x264 saved (recording_bench encode at
    // 1920x1080, 30 fps: 10.1, 10.3 and 7.8 ms a frame without, 11.5, 10.9 and 8.0 with).
    const bool key = (job->dwFlags & ICCOMPRESS_KEYFRAME) != 0;
    StillMarking marking{};
    const bool compare = !key && m_conversion.Banded() && m_encoder.PreviousPlanes(&marking.before);
    if (compare) {
        marking.still = X264Encoder::StillValue();
        marking.flags = m_encoder.StillFlags();
    }
    m_conversion.Convert(frame, m_encoder.InputPlanes(), m_colours, compare ? &marking : nullptr);

    // dwQuality and dwFrameSize are not used: quality and rate come from the state block, which
    // the recorder chose for its screens.
    EncodedFrame coded;
    if (!m_encoder.Encode(key, compare, &coded)) {
        return ICERR_INTERNAL;
    }
    ClearFixedFrameRate(coded.data, size_t(coded.bytes), m_retimed);
    if (m_retimed.size() > m_capacity) {
        return ICERR_INTERNAL; // never past what ICM_COMPRESS_GET_SIZE promised
    }
    std::memcpy(job->lpOutput, m_retimed.data(), m_retimed.size());
    job->lpbiOutput->biSizeImage = DWORD(m_retimed.size());
    if (job->lpdwFlags != nullptr) {
        *job->lpdwFlags = coded.idr ? AVIIF_KEYFRAME : 0;
    }
    if (job->lpckid != nullptr) {
        *job->lpckid = aviTWOCC('d', 'c');
    }
    return ICERR_OK;
}

LRESULT CodecInstance::CompressEnd() {
    m_conversion.Stop();
    m_encoder.Close();
    m_begun = false;
    return ICERR_OK;
}
