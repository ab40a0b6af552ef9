// Frame buffer and compressed video stream of a recording.
#include "video/video_encoder_setup.h"

#include "res/encoded_texts.h"
#include "app/tell_user.h"
#include "recording/avi_file.h"
#include "recording/recorder_state.h"

#include <cstring>

namespace {

// Quality asked of the codec (of 10000).
constexpr DWORD kCodecQuality = 7500;

void TellNoVideo() {
    TellUser(encoded_text::kVideoEncoderFailed);
}

} // namespace

DWORD CodecFourCC(const std::string& codecName) {
    char code[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < codecName.size(); ++i) {
        code[i] = codecName[i];
    }
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

bool PrepareFrameBuffer(FrameBufferLayout* layout) {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    layout->bitsPerPixel = static_cast<int32_t>(mode.dmBitsPerPel);
    int64_t rowBytes = static_cast<int64_t>(recorderState.captureWidth) * (kFrameBitsPerPixel / 8);
    int64_t frameBytes = rowBytes * recorderState.captureHeight;
    recorderState.writeSlot = 0;
    recorderState.pendingWrites.store(0);
    recorderState.frameBuffer = nullptr;
    // Both slots and every size must stay within signed 32 bits.
    if (rowBytes <= 0 || frameBytes <= 0 || frameBytes > INT32_MAX / 2) {
        recorderState.frameBytes = 0;
        return false;
    }
    layout->rowBytes = static_cast<int32_t>(rowBytes);
    recorderState.frameBytes = static_cast<int32_t>(frameBytes);
    // Bottom-up rows of twice the capture height: memory holds slot 0's rows, then slot 1's, each
    // bottom-up as the frames are, and a grab into picture row dibTop lands in its slot.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = recorderState.captureWidth;
    info.bmiHeader.biHeight = 2 * recorderState.captureHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kFrameBitsPerPixel;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    recorderState.frameBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (recorderState.frameBitmap == nullptr || bits == nullptr) {
        FreeFrameBuffer();
        return false;
    }
    recorderState.frameBuffer = static_cast<uint8_t*>(bits);
    return true;
}

void FreeFrameBuffer() {
    if (recorderState.frameBitmap != nullptr) {
        DeleteObject(recorderState.frameBitmap);
    }
    recorderState.frameBitmap = nullptr;
    recorderState.frameBuffer = nullptr;
}

FrameSlot FrameBufferSlot(int32_t index) {
    return FrameSlot{recorderState.frameBuffer + static_cast<size_t>(index) * recorderState.frameBytes,
                     static_cast<size_t>(recorderState.frameBytes), recorderState.frameBitmap,
                     (1 - index) * recorderState.captureHeight};
}

bool OpenVideoStream(VideoStreams* streams) {
    BITMAPINFOHEADER& format = recorderState.videoFormat;
    format = BITMAPINFOHEADER{};
    format.biSize = sizeof(BITMAPINFOHEADER);
    format.biWidth = recorderState.captureWidth;
    format.biHeight = recorderState.captureHeight; // positive: rows bottom-up
    format.biPlanes = 1;
    format.biBitCount = kFrameBitsPerPixel;
    format.biCompression = BI_RGB;
    format.biSizeImage = static_cast<DWORD>(recorderState.frameBytes);

    InstallCodecDriver();
    DWORD codecFourCC = CodecFourCC(recorderState.codecName);
    if (ReadCodecState(codecFourCC, &streams->codecState) != CodecStateResult::ok) {
        RemoveCodecDriver();
        TellNoVideo();
        return false;
    }

    AVICOMPRESSOPTIONS options;
    std::memset(&options, 0, sizeof(options));
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = codecFourCC;
    options.dwKeyFrameEvery = static_cast<DWORD>(recorderState.framesPerSecond); // one key frame a second
    options.dwQuality = kCodecQuality;
    options.dwBytesPerSecond = 0;
    options.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
    options.lpFormat = nullptr;
    options.cbFormat = 0;
    options.lpParms = streams->codecState.block.get();
    options.cbParms = static_cast<DWORD>(streams->codecState.size);
    options.dwInterleaveEvery = 0;

    AVISTREAMINFOA info;
    std::memset(&info, 0, sizeof(info));
    info.fccType = streamtypeVIDEO;
    info.fccHandler = codecFourCC;
    info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
    info.dwScale = 1;
    info.dwRate = static_cast<DWORD>(recorderState.framesPerSecond);
    info.dwSuggestedBufferSize = format.biSizeImage;
    info.rcFrame.left = 0;
    info.rcFrame.top = 0;
    info.rcFrame.right = format.biWidth;
    info.rcFrame.bottom = format.biHeight;

    AviStream* raw = nullptr;
    AviStream* compressed = nullptr;
    bool ok = AviFileCreateStream(recorderState.aviFile, &raw, &info) == AVIERR_OK &&
              AviMakeCompressedStream(&compressed, raw, &options) == AVIERR_OK &&
              AviStreamSetFormat(compressed, 0, &format, sizeof(format)) == AVIERR_OK;
    if (!ok) {
        AviStreamRelease(compressed);
        AviStreamRelease(raw);
        RemoveCodecDriver();
        TellNoVideo();
        return false;
    }
    recorderState.videoStream = compressed;
    streams->rawVideoStream = raw;
    return true;
}
