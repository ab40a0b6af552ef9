// A recording that never ends, for the kill test: uncompressed video frames and one second of
// real MP3 every 15 frames, through the AVI file service, until the process is killed. After
// each write it appends "v <position> <ms>" or "a <sound bytes so far> <ms>" to a log, unbuffered,
// so the killer knows what the file must hold.
//   avi_kill_writer out.avi log.txt paced|busy|commit|fill
// paced: 15 frames a second and the service's own commit period; busy: no pauses, a commit
// every millisecond and 1 MiB RIFFs, so that kills land in index writes and RIFF switches;
// commit: as busy with a commit after every write, and "c <microseconds in commits> <in writes>"
// in the log every 100 frames, so that most kills land inside a commit;
// fill: as busy until a write fails (the checker caps the file size), then logs "f <error>
// <file status>", releases the file and ends.
#include "avifile/avi_file.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

HANDLE g_log = INVALID_HANDLE_VALUE;

void Log(char kind, unsigned long long value) {
    char line[64];
    int n = snprintf(line, sizeof(line), "%c %llu %lu\n", kind, value, GetTickCount());
    DWORD done = 0;
    WriteFile(g_log, line, DWORD(n), &done, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: avi_kill_writer out.avi log.txt paced|busy\n");
        return 2;
    }
    const bool fill = strcmp(argv[3], "fill") == 0;
    const bool commitEach = strcmp(argv[3], "commit") == 0;
    const bool busy = fill || commitEach || strcmp(argv[3], "busy") == 0;
    g_log = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    AviFileInit();
    AviFileOptions options;
    if (busy) {
        options.commitPeriodMs = 1;
        options.limits.riffBytes = 1 << 20;
    }
    AviFile* file = nullptr;
    if (AviFileOpenWith(&file, argv[1], options) != AVIERR_OK) {
        return 1;
    }
    // Busy runs write small frames, so that seconds of them stay a modest file.
    const int width = busy ? 64 : 160, height = busy ? 48 : 120;
    AVISTREAMINFOA vinfo{};
    vinfo.fccType = streamtypeVIDEO;
    vinfo.dwScale = 1;
    vinfo.dwRate = 15;
    SetRect(&vinfo.rcFrame, 0, 0, width, height);
    AVISTREAMINFOA ainfo{};
    ainfo.fccType = streamtypeAUDIO;
    ainfo.dwFlags = AVISTREAMINFO_DISABLED;
    ainfo.dwScale = 1;
    ainfo.dwRate = 16000;
    ainfo.dwSampleSize = 1;
    AviStream* video = nullptr;
    AviStream* sound = nullptr;
    AviFileCreateStream(file, &video, &vinfo);
    AviFileCreateStream(file, &sound, &ainfo);
    BITMAPINFOHEADER format{};
    format.biSize = 40;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 32;
    format.biSizeImage = width * height * 4;
    AviStreamSetFormat(video, 0, &format, 40);
    const unsigned char mp3Format[30] = {0x55, 0,  2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0,    0,
                                         0,    12, 0, 1, 0,    2,    0, 0, 0,    0xAB, 1, 1, 0, 0x71, 5};
    AviStreamSetFormat(sound, 0, mp3Format, 30);

    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 2);
    lame_set_bWriteVbrTag(lame, 0);
    lame_init_params(lame);
    std::vector<short> pcm(44100 * 2);
    std::vector<unsigned char> mp3(7200 + 44100 * 5 / 4 + 1);
    std::vector<unsigned char> frame(format.biSizeImage);
    const DWORD start = GetTickCount();
    LARGE_INTEGER frequency, t0, t1, t2;
    QueryPerformanceFrequency(&frequency);
    double inCommits = 0, inWrites = 0;
    LONG soundPos = 0;
    unsigned long long soundBytes = 0;
    long t = 0;
    for (LONG pos = 0;; ++pos) {
        if (pos % 15 == 0) {
            for (int i = 0; i < 44100; ++i, ++t) {
                short v = short(8000 * std::sin(2 * 3.14159265 * 1234.5 * t / 44100.0));
                pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = v;
            }
            int n = lame_encode_buffer_interleaved(lame, pcm.data(), 44100, mp3.data(), int(mp3.size()));
            LONG k = (n >> 1) + (n & 1);
            if (n > 0 && AviStreamWrite(sound, soundPos, k, mp3.data(), n, 0, nullptr, nullptr) == AVIERR_OK) {
                soundPos += k;
                soundBytes += unsigned(n);
                Log('a', soundBytes);
            }
        }
        memset(frame.data(), pos & 0xFF, frame.size());
        QueryPerformanceCounter(&t0);
        HRESULT hr = AviStreamWrite(video, pos, 1, frame.data(), LONG(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr);
        QueryPerformanceCounter(&t1);
        if (commitEach) {
            AviFileCommit(file);
            QueryPerformanceCounter(&t2);
            inWrites += double(t1.QuadPart - t0.QuadPart) * 1e6 / double(frequency.QuadPart);
            inCommits += double(t2.QuadPart - t1.QuadPart) * 1e6 / double(frequency.QuadPart);
            if (pos % 100 == 99) {
                char line[80];
                int n = snprintf(line, sizeof(line), "c %.0f %.0f\n", inCommits, inWrites);
                DWORD done = 0;
                WriteFile(g_log, line, DWORD(n), &done, nullptr);
            }
        }
        if (hr == AVIERR_OK) {
            Log('v', unsigned(pos));
        } else if (fill) {
            Log('f', unsigned(hr));
            Log('s', unsigned(AviFileStatus(file)));
            AviStreamRelease(video);
            AviStreamRelease(sound);
            AviFileRelease(file);
            AviFileExit();
            Log('e', 0);
            return 0;
        }
        if (!busy) {
            LONG due = LONG(start + DWORD(pos + 1) * 1000 / 15 - GetTickCount());
            if (due > 0) {
                Sleep(DWORD(due));
            }
        }
    }
}
