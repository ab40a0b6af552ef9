// Drives the x264 compressor through the system's codec interface (ICOpen, ICSendMessage,
// ICCompress) in the order the system's AVI service uses, for the codec tests and benchmark.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct CodecOutput {
    std::vector<uint8_t> bytes;
    DWORD flags = 0; // AVIIF_KEYFRAME or 0
    LRESULT result = ICERR_OK;
};

class CodecSession {
public:
    CodecSession() = default;
    ~CodecSession() { Close(); }
    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    HIC handle() const { return hic_; }
    const BITMAPINFOHEADER& output_format() const { return out_; }
    DWORD capacity() const { return capacity_; }

    // Open, state, info, frame rate, output format, begin, output size. state may be null.
    bool Start(const BITMAPINFOHEADER& in, const std::vector<uint8_t>* state, DWORD rate = 15, DWORD scale = 1) {
        Close();
        in_ = in;
        hic_ = ICOpen(ICTYPE_VIDEO, mmioFOURCC('X', '2', '6', '4'), ICMODE_COMPRESS);
        if (hic_ == nullptr) {
            return false;
        }
        if (state != nullptr) {
            ICSendMessage(hic_, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(state->data()), state->size());
        }
        ICINFO info{};
        info.dwSize = sizeof info;
        if (ICGetInfo(hic_, &info, sizeof info) == 0) {
            return false;
        }
        if (info.dwFlags & VIDCF_COMPRESSFRAMES) {
            ICCOMPRESSFRAMES frames{};
            frames.lpbiInput = &in_;
            frames.lpbiOutput = &out_;
            frames.lQuality = 7500;
            frames.lKeyRate = 15;
            frames.dwRate = rate;
            frames.dwScale = scale;
            ICSendMessage(hic_, ICM_COMPRESS_FRAMES_INFO, reinterpret_cast<DWORD_PTR>(&frames), sizeof frames);
        }
        const LRESULT formatBytes = ICCompressGetFormatSize(hic_, &in_);
        if (formatBytes != sizeof(BITMAPINFOHEADER)) {
            return false;
        }
        if (ICCompressGetFormat(hic_, &in_, &out_) != ICERR_OK) {
            return false;
        }
        if (ICCompressBegin(hic_, &in_, &out_) != ICERR_OK) {
            return false;
        }
        begun_ = true;
        capacity_ = ICCompressGetSize(hic_, &in_, &out_);
        buffer_.assign(capacity_ + kGuard, kSentinel);
        return capacity_ > 0;
    }

    // Compresses one frame. With wrotePast, the buffer is filled with a marker first and checked
    // untouched beyond the size the driver reports.
    CodecOutput Compress(const void* frame, LONG frameNumber, bool key, bool* wrotePast = nullptr) {
        CodecOutput result;
        std::vector<uint8_t>& buffer = buffer_;
        if (wrotePast != nullptr) {
            std::fill(buffer.begin(), buffer.end(), kSentinel);
        }
        BITMAPINFOHEADER out = out_;
        DWORD ckid = 0;
        DWORD flags = 0;
        result.result = ICCompress(hic_, key ? ICCOMPRESS_KEYFRAME : 0, &out, buffer.data(), &in_,
                                   const_cast<void*>(frame), &ckid, &flags, frameNumber, 0, 7500, nullptr, nullptr);
        result.flags = flags;
        if (result.result == ICERR_OK && out.biSizeImage <= capacity_) {
            result.bytes.assign(buffer.begin(), buffer.begin() + out.biSizeImage);
        }
        if (wrotePast != nullptr) {
            *wrotePast = false;
            for (size_t i = out.biSizeImage; i < buffer.size(); ++i) {
                if (buffer[i] != kSentinel) {
                    *wrotePast = true;
                    break;
                }
            }
        }
        return result;
    }

    void Close() {
        if (hic_ != nullptr) {
            if (begun_) {
                ICCompressEnd(hic_);
            }
            ICClose(hic_);
        }
        hic_ = nullptr;
        begun_ = false;
    }

private:
    static constexpr size_t kGuard = 4096;
    static constexpr uint8_t kSentinel = 0xA5;
    HIC hic_ = nullptr;
    bool begun_ = false;
    BITMAPINFOHEADER in_{};
    BITMAPINFOHEADER out_{};
    DWORD capacity_ = 0;
    std::vector<uint8_t> buffer_;
};

inline BITMAPINFOHEADER FrameHeader(int width, int height, int bitsPerPixel, bool bottomUp) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = bottomUp ? height : -height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD((width * bitsPerPixel + 31) / 32 * 4 * height);
    return h;
}

// NAL unit types of an Annex-B access unit, in order.
inline std::vector<int> NalTypes(const std::vector<uint8_t>& au) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(au[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}
