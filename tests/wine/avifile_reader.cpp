// Reads a recording through the system's own AVIFile library (avifil32), as Windows programs
// that read AVI through Video for Windows do: opens the file, prints each stream's information,
// reads samples at its start, middle and end and walks its key frames. One line per fact, for
// tests/support/players.py; exit code 0 when every call succeeded.
#include <windows.h>

#include <vfw.h>

#include <cstdio>

namespace {

void PrintFourCC(const char* label, DWORD fcc) {
    char text[5] = {char(fcc & 0xFF), char((fcc >> 8) & 0xFF), char((fcc >> 16) & 0xFF), char(fcc >> 24), 0};
    for (char& c : text) {
        if (c != 0 && (c < 32 || c > 126)) {
            c = '?';
        }
    }
    std::printf(" %s=%s", label, text);
}

// Samples read at `position`: one video frame (its size asked first, as players do), or what a
// 4 KiB buffer holds of a sound stream; false when the library refused them.
bool ReadAt(PAVISTREAM stream, bool sampled, int index, LONG position, const char* where) {
    static BYTE buffer[4 << 20];
    LONG bytes = 0;
    LONG samples = 0;
    LONG wanted = 4096;
    HRESULT hr = AVIERR_OK;
    if (!sampled) {
        hr = AVIStreamRead(stream, position, 1, nullptr, 0, &bytes, &samples);
        wanted = bytes > LONG(sizeof(buffer)) ? LONG(sizeof(buffer)) : bytes;
    }
    if (hr == AVIERR_OK) {
        hr = AVIStreamRead(stream, position, sampled ? AVISTREAMREAD_CONVENIENT : 1, buffer, wanted, &bytes, &samples);
    }
    std::printf("read %d %s position=%ld bytes=%ld samples=%ld hr=0x%08lx\n", index, where, position,
                static_cast<long>(bytes), static_cast<long>(samples), static_cast<long>(hr));
    return hr == AVIERR_OK;
}

// The last position the library holds in its index, at most `last`: a reader of AVI 1.0 sees
// only the first RIFF of a longer file. FindSample refuses positions past its index.
LONG LastIndexed(PAVISTREAM stream, LONG first, LONG last) {
    if (AVIStreamFindSample(stream, first, FIND_KEY | FIND_PREV) < 0 &&
        AVIStreamFindSample(stream, first, FIND_KEY | FIND_NEXT) < 0) {
        return first - 1;
    }
    LONG low = first;
    LONG high = last;
    while (low < high) {
        LONG mid = low + (high - low + 1) / 2;
        bool held = AVIStreamFindSample(stream, mid, FIND_KEY | FIND_PREV) >= 0;
        if (held) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: avifile_reader FILE.avi\n");
        return 2;
    }
    AVIFileInit();
    PAVIFILE file = nullptr;
    HRESULT hr = AVIFileOpenA(&file, argv[1], OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    std::printf("open hr=0x%08lx\n", static_cast<long>(hr));
    std::fflush(stdout);
    if (hr != AVIERR_OK) {
        AVIFileExit();
        return 1;
    }
    bool ok = true;
    AVIFILEINFOA info{};
    hr = AVIFileInfoA(file, &info, sizeof(info));
    std::printf("file hr=0x%08lx streams=%lu length=%lu rate=%lu scale=%lu width=%lu height=%lu flags=0x%lx\n",
                static_cast<long>(hr), info.dwStreams, info.dwLength, info.dwRate, info.dwScale, info.dwWidth,
                info.dwHeight, info.dwFlags);
    ok = ok && hr == AVIERR_OK;
    for (DWORD i = 0; i < info.dwStreams; ++i) {
        PAVISTREAM stream = nullptr;
        hr = AVIFileGetStream(file, &stream, 0, LONG(i));
        if (hr != AVIERR_OK || stream == nullptr) {
            std::printf("stream %lu get-hr=0x%08lx\n", i, static_cast<long>(hr));
            ok = false;
            continue;
        }
        AVISTREAMINFOA s{};
        hr = AVIStreamInfoA(stream, &s, sizeof(s));
        std::printf("stream %lu hr=0x%08lx", i, static_cast<long>(hr));
        PrintFourCC("type", s.fccType);
        PrintFourCC("handler", s.fccHandler);
        std::printf(" rate=%lu scale=%lu start=%lu length=%lu samplesize=%lu flags=0x%lx\n", s.dwRate, s.dwScale,
                    s.dwStart, s.dwLength, s.dwSampleSize, s.dwFlags);
        ok = ok && hr == AVIERR_OK;
        LONG formatBytes = 0;
        hr = AVIStreamReadFormat(stream, 0, nullptr, &formatBytes);
        // A sound stream's bytes per second, by which a client times a stream of bytes.
        BYTE format[256] = {};
        LONG formatRoom = sizeof(format);
        DWORD bytesPerSecond = 0;
        if (s.fccType == streamtypeAUDIO && formatBytes >= LONG(sizeof(WAVEFORMATEX)) - 2 &&
            AVIStreamReadFormat(stream, 0, format, &formatRoom) == AVIERR_OK) {
            bytesPerSecond = reinterpret_cast<const WAVEFORMATEX*>(format)->nAvgBytesPerSec;
        }
        std::printf("format %lu hr=0x%08lx bytes=%ld bytespersecond=%lu\n", i, static_cast<long>(hr),
                    static_cast<long>(formatBytes), bytesPerSecond);
        ok = ok && hr == AVIERR_OK && formatBytes > 0;
        const LONG first = AVIStreamStart(stream);
        const LONG length = AVIStreamLength(stream);
        if (length > 0) {
            const bool sampled = s.dwSampleSize != 0;
            const LONG last = LastIndexed(stream, first, first + length - 1);
            std::printf("indexed %lu through=%ld of=%ld\n", i, static_cast<long>(last - first + 1),
                        static_cast<long>(length));
            const LONG tail = sampled ? 4096 : 1;
            ok = ReadAt(stream, sampled, int(i), first, "first") && ok;
            ok = ReadAt(stream, sampled, int(i), first + (last - first) / 2, "middle") && ok;
            ok = ReadAt(stream, sampled, int(i), last - tail + 1 > first ? last - tail + 1 : first, "last") && ok;
        }
        if (s.fccType == streamtypeVIDEO) {
            // Every key frame, walked forward, and the key frame at or before position 46.
            LONG keys = 0;
            LONG firstKey = -1;
            for (LONG p = AVIStreamFindSample(stream, first, FIND_KEY | FIND_NEXT); p >= 0 && p < first + length;
                 p = AVIStreamFindSample(stream, p + 1, FIND_KEY | FIND_NEXT)) {
                if (firstKey < 0) {
                    firstKey = p;
                }
                ++keys;
            }
            std::printf("keys %lu count=%ld first=%ld prev46=%ld\n", i, static_cast<long>(keys),
                        static_cast<long>(firstKey),
                        static_cast<long>(AVIStreamFindSample(stream, 46, FIND_KEY | FIND_PREV)));
        }
        AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
    AVIFileExit();
    std::printf("done ok=%d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
