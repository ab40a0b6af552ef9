// Message order measured with the drivers under Wine: state, info, frames info, format size and
// format, begin, output size; then one compress per frame; end and close at release.
#include "avifile/avi_compressor.h"

#include <cstring>

namespace {

// Largest format a codec may report; a BITMAPINFOHEADER with a palette or codec data is far less.
constexpr LRESULT kLargestFormat = 64 * 1024;

// An uncompressed header may leave biSizeImage at 0, so the size is then worked out from rows
// padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes. A negative height
// marks a top-down image and counts by its magnitude.
DWORD ImageBytes(const BITMAPINFOHEADER& h) {
    if (h.biSizeImage != 0) {
        return h.biSizeImage;
    }
    LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    DWORD stride = ((DWORD(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    return stride * DWORD(height);
}

} // namespace

// The end message is sent only if the begin succeeded, and before the close, because the handle is
// gone afterwards.
VideoCompressor::~VideoCompressor() {
    if (m_codec) {
        if (m_begun) {
            ICSendMessage(m_codec, ICM_COMPRESS_END, 0, 0);
        }
        ICClose(m_codec);
    }
}

HRESULT VideoCompressor::Open(const AVICOMPRESSOPTIONS& options, DWORD rate, DWORD scale) {
    m_options = options;
    m_rate = rate;
    m_scale = scale;
    DWORD type = options.fccType ? options.fccType : ICTYPE_VIDEO;
    m_codec = ICOpen(type, options.fccHandler, ICMODE_COMPRESS);
    if (!m_codec) {
        return AVIERR_NOCOMPRESSOR;
    }
    // The saved codec state goes in before any format is asked for, since a codec's settings can
    // change the output format it offers.
    if (options.lpParms && options.cbParms > 0) {
        ICSendMessage(m_codec, ICM_SETSTATE, DWORD_PTR(options.lpParms), options.cbParms);
    }
    m_info.dwSize = sizeof(m_info);
    ICSendMessage(m_codec, ICM_GETINFO, DWORD_PTR(&m_info), sizeof(m_info));
    return AVIERR_OK;
}

// Settles the input format once and prepares the codec for it. Compress refuses frames until this
// has succeeded.
HRESULT VideoCompressor::SetInputFormat(const void* format, LONG bytes) {
    if (!m_codec) {
        return AVIERR_NOCOMPRESSOR;
    }
    if (!format || bytes < LONG(sizeof(BITMAPINFOHEADER))) {
        return AVIERR_BADFORMAT;
    }
    // The codec has begun and the buffers are sized for the first format, so a later call passes
    // only with a byte-identical one.
    if (m_begun) {
        bool same = LONG(m_inputFormat.size()) == bytes && std::memcmp(m_inputFormat.data(), format, bytes) == 0;
        return same ? AVIERR_OK : AVIERR_UNSUPPORTED;
    }
    // A copy is kept because Compress hands this header to the codec with every frame, long after
    // the caller's memory may be gone.
    m_inputFormat.assign(static_cast<const BYTE*>(format), static_cast<const BYTE*>(format) + bytes);
    auto* input = reinterpret_cast<BITMAPINFOHEADER*>(m_inputFormat.data());
    if (input->biWidth <= 0 || input->biHeight == 0 || input->biBitCount == 0) {
        return AVIERR_BADFORMAT;
    }
    m_inputBytes = ImageBytes(*input);

    if (m_info.dwFlags & VIDCF_COMPRESSFRAMES) {
        // The output format is not known yet; the drivers read the rates and limits from this.
        ICCOMPRESSFRAMES frames{};
        frames.lpbiInput = input;
        frames.lpbiOutput = input;
        frames.lQuality = LONG(m_options.dwQuality);
        frames.lDataRate = LONG(m_options.dwBytesPerSecond);
        frames.lKeyRate = LONG(m_options.dwKeyFrameEvery);
        frames.dwRate = m_rate;
        frames.dwScale = m_scale;
        ICSendMessage(m_codec, ICM_COMPRESS_FRAMES_INFO, DWORD_PTR(&frames), sizeof(frames));
    }
    // With no output pointer the codec answers with the size of its format. That answer is checked
    // before it is used to allocate and before the header fields are relied on.
    LRESULT size = ICSendMessage(m_codec, ICM_COMPRESS_GET_FORMAT, DWORD_PTR(input), 0);
    if (size < LRESULT(sizeof(BITMAPINFOHEADER)) || size > kLargestFormat) {
        return AVIERR_BADFORMAT;
    }
    m_outputFormat.assign(size_t(size), 0);
    if (ICSendMessage(m_codec, ICM_COMPRESS_GET_FORMAT, DWORD_PTR(input), DWORD_PTR(m_outputFormat.data())) !=
        ICERR_OK) {
        return AVIERR_BADFORMAT;
    }
    if (ICSendMessage(m_codec, ICM_COMPRESS_BEGIN, DWORD_PTR(input), DWORD_PTR(m_outputFormat.data())) != ICERR_OK) {
        return AVIERR_BADFORMAT;
    }
    // Set only after the begin was accepted; the destructor pairs its end message with this flag.
    m_begun = true;
    LRESULT capacity =
        ICSendMessage(m_codec, ICM_COMPRESS_GET_SIZE, DWORD_PTR(input), DWORD_PTR(m_outputFormat.data()));
    // For 640 x 480 the fallback is 1,228,800 + 65,536 = 1,294,336 bytes.
    if (capacity <= 0) {
        // A codec that does not say: room for an uncompressed 32-bit frame and some.
        capacity = LRESULT(DWORD(input->biWidth) * DWORD(input->biHeight < 0 ? -input->biHeight : input->biHeight) * 4 +
                           65536);
    }
    m_output.assign(size_t(capacity), 0);
    m_frameHeader = m_outputFormat;
    return AVIERR_OK;
}

// A key frame is due on request, while none has been produced yet, or once the interval has
// passed: with an interval of 15 and the last key at 30, position 45 is due. Without the key frame
// flag or with an interval of 0, only the first two apply.
bool VideoCompressor::KeyFrameDue(LONG position) const {
    const LONG keyEvery = (m_options.dwFlags & AVICOMPRESSF_KEYFRAMES) ? LONG(m_options.dwKeyFrameEvery) : 0;
    return m_keyFrameWanted || m_lastKeyFrame < 0 || (keyEvery > 0 && position - m_lastKeyFrame >= keyEvery);
}

// On success `out` points into the compressor's own buffer, which the next call overwrites, so the
// caller must use or copy the data before then.
HRESULT VideoCompressor::Compress(LONG position, const void* data, LONG bytes, const void** out, DWORD* outBytes,
                                  bool* keyFrame) {
    if (!m_begun) {
        return AVIERR_BADFORMAT;
    }
    if (!data || bytes < 0 || DWORD(bytes) < m_inputBytes) {
        return AVIERR_BADSIZE;
    }
    const bool askKey = KeyFrameDue(position);

    // The header starts afresh from the agreed format for each frame, as the codec may write to
    // it. Its biSizeImage carries the buffer's capacity in and the compressed size out.
    m_frameHeader = m_outputFormat;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(m_frameHeader.data());
    header->biSizeImage = DWORD(m_output.size());
    DWORD chunkId = 0;
    DWORD flags = 0;
    ICCOMPRESS c{};
    c.dwFlags = askKey ? ICCOMPRESS_KEYFRAME : 0;
    c.lpbiOutput = header;
    c.lpOutput = m_output.data();
    c.lpbiInput = reinterpret_cast<BITMAPINFOHEADER*>(m_inputFormat.data());
    c.lpInput = const_cast<void*>(data);
    c.lpckid = &chunkId;
    c.lpdwFlags = &flags;
    c.lFrameNum = position;
    // The byte budget of one frame: 300,000 bytes a second at rate 15, scale 1 gives 20,000. The
    // product is taken in 64 bits because a large scale would overflow 32.
    if ((m_options.dwFlags & AVICOMPRESSF_DATARATE) && m_options.dwBytesPerSecond > 0 && m_rate > 0) {
        c.dwFrameSize = DWORD(ULONGLONG(m_options.dwBytesPerSecond) * m_scale / m_rate);
    }
    c.dwQuality = m_options.dwQuality;
    if (ICSendMessage(m_codec, ICM_COMPRESS, DWORD_PTR(&c), sizeof(c)) != ICERR_OK) {
        return AVIERR_COMPRESSOR;
    }
    // A reported size beyond the buffer fails the frame, so the caller is not given a length that
    // runs past the data.
    if (header->biSizeImage > m_output.size()) {
        return AVIERR_COMPRESSOR;
    }
    *out = m_output.data();
    *outBytes = header->biSizeImage;
    *keyFrame = (flags & AVIIF_KEYFRAME) != 0;
    // The codec's answer counts, not the request: if it returns a delta frame when a key was asked
    // for, the state stays as it was and the next frame asks again.
    if (*keyFrame) {
        m_lastKeyFrame = position;
        m_keyFrameWanted = false;
    }
    return AVIERR_OK;
}
