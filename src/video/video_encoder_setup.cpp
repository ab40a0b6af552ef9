// Frame buffer and compressed video stream of a recording.
#include "video/video_encoder_setup.h"

#include "avifile/avi_file.h"
#include "framework/user_notice.h"
#include "res/encoded_texts.h"

#include <cstring>

namespace {

// Quality asked of the codec (of 10000).
constexpr DWORD kCodecQuality = 7500;

void TellNoVideo() {
    TellUser(encoded_text::kVideoEncoderFailed);
}

} // namespace

// Shorter names are padded with spaces and longer ones cut after four characters, so "AB" gives
// 'A', 'B', ' ', ' '.
DWORD CodecFourCC(const std::string& codecName) {
    char code[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < codecName.size(); ++i) {
        code[i] = codecName[i];
    }
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

// The members change only after every check has passed, so a failed call leaves an earlier buffer
// in place; layout may be partly filled by then.
bool FrameBuffer::PrepareFrameBuffer(int32_t width, int32_t height, FrameBufferLayout* layout) {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    // This is the display's own depth, not the buffer's, whose pixels have kFrameBitsPerPixel.
    layout->bitsPerPixel = static_cast<int32_t>(mode.dmBitsPerPel);
    // Worked out in 64 bits so that the limit is tested on the true product. At 32 bits per pixel,
    // 1920x1080 gives rows of 7680 bytes and slots of 8294400.
    int64_t rowBytes = static_cast<int64_t>(width) * (kFrameBitsPerPixel / 8);
    int64_t frameBytes = rowBytes * height;
    // Both slots and every size must stay within signed 32 bits.
    if (rowBytes <= 0 || frameBytes <= 0 || frameBytes > INT32_MAX / 2) {
        return false;
    }
    layout->rowBytes = static_cast<int32_t>(rowBytes);
    // Bottom-up rows of twice the capture height: a grab into picture row dibTop lands in its slot.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = 2 * height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kFrameBitsPerPixel;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        return false;
    }
    m_frameBitmap.reset(bitmap.release());
    // The pixels belong to the DIB section: this pointer is good only while m_frameBitmap holds
    // it.
    m_frameBuffer = static_cast<uint8_t*>(bits);
    m_frameBytes = static_cast<int32_t>(frameBytes);
    m_height = height;
    return true;
}

// Index must be 0 or 1. Bottom-up memory starts with the lowest picture row, so slot 0, first in
// memory, is the lower half of the picture: with a height of 1080 its dibTop is 1080, and that of
// slot 1 is 0.
FrameSlot FrameBuffer::Slot(int32_t index) const {
    return FrameSlot{m_frameBuffer + static_cast<size_t>(index) * static_cast<size_t>(m_frameBytes),
                     static_cast<size_t>(m_frameBytes), m_frameBitmap.get(), (1 - index) * m_height};
}

// The compressed stream goes before the raw one it was made from. Clearing the pointers keeps a
// second call from releasing the same streams again.
void VideoStreams::Release() {
    AviStreamRelease(videoStream);
    AviStreamRelease(rawVideoStream);
    videoStream = nullptr;
    rawVideoStream = nullptr;
}

// Describes the frames, reads the codec's state, then creates a raw stream in the file and wraps
// it in a compressing one. The stream pointers in streams are set only on success, though
// videoFormat and codecState may have been written before a failure.
bool OpenVideoStream(const VideoStreamRequest& request, VideoStreams* streams) {
    BITMAPINFOHEADER& format = streams->videoFormat;
    format = BITMAPINFOHEADER{};
    format.biSize = sizeof(BITMAPINFOHEADER);
    format.biWidth = request.width;
    format.biHeight = request.height; // positive: rows bottom-up
    format.biPlanes = 1;
    format.biBitCount = kFrameBitsPerPixel;
    format.biCompression = BI_RGB;
    // Rows of 4-byte pixels already end on the 4-byte boundary that a DIB asks for, so no padding
    // is added.
    format.biSizeImage = static_cast<DWORD>(request.width) * static_cast<DWORD>(request.height) * 4;

    // Installed before the codec is first asked for its state; both failure exits below remove it
    // again.
    InstallCodecDriver();
    DWORD codecFourCC = CodecFourCC(request.codecName);
    if (ReadCodecState(codecFourCC, &streams->codecState) != CodecStateResult::ok) {
        RemoveCodecDriver();
        TellNoVideo();
        return false;
    }

    AVICOMPRESSOPTIONS options;
    std::memset(&options, 0, sizeof(options));
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = codecFourCC;
    options.dwKeyFrameEvery = static_cast<DWORD>(request.framesPerSecond); // one key frame a second
    options.dwQuality = kCodecQuality;
    options.dwBytesPerSecond = 0;
    options.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
    options.lpFormat = nullptr;
    options.cbFormat = 0;
    // Borrowed, not copied here: the block stays owned by streams->codecState.
    options.lpParms = streams->codecState.block.get();
    options.cbParms = static_cast<DWORD>(streams->codecState.size);
    options.dwInterleaveEvery = 0;

    AVISTREAMINFOA info;
    std::memset(&info, 0, sizeof(info));
    info.fccType = streamtypeVIDEO;
    info.fccHandler = codecFourCC;
    info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
    // Rate over scale is the frame rate, so a stream position counts frames: at 25 frames a
    // second, position 75 lies at 3 seconds.
    info.dwScale = 1;
    info.dwRate = static_cast<DWORD>(request.framesPerSecond);
    info.dwSuggestedBufferSize = format.biSizeImage;
    info.rcFrame.left = 0;
    info.rcFrame.top = 0;
    info.rcFrame.right = format.biWidth;
    info.rcFrame.bottom = format.biHeight;

    AviStream* raw = nullptr;
    AviStream* compressed = nullptr;
    // Each step needs the one before it, and the chain stops at the first failure; the pointer of
    // a stream not reached is still null in the clean-up.
    bool ok = AviFileCreateStream(request.file, &raw, &info) == AVIERR_OK &&
              AviMakeCompressedStream(&compressed, raw, &options) == AVIERR_OK &&
              AviStreamSetFormat(compressed, 0, &format, sizeof(format)) == AVIERR_OK;
    if (!ok) {
        AviStreamRelease(compressed);
        AviStreamRelease(raw);
        RemoveCodecDriver();
        TellNoVideo();
        return false;
    }
    // From here the caller's VideoStreams holds both streams. The codec driver stays installed,
    // and Release does not remove it.
    streams->videoStream = compressed;
    streams->rawVideoStream = raw;
    return true;
}
