// Write throughput of the AVI file service against plain sequential WriteFile calls of the same
// bytes to the same disk, and the longest single AviStreamWrite call. Two loads: a recording
// (compressed-size frames with a sound chunk each second) and large uncompressed frames.
//   avi_write_bench [folder]
#include "avifile/avi_file.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Load {
    const char* name;
    std::vector<DWORD> frameSizes;
    int framesPerSoundChunk;
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(frequency.QuadPart);
}

const DWORD kSoundChunk = 16000;

double PlainWrites(const std::string& path, const Load& load, const std::vector<BYTE>& data, double* longest) {
    double start = Now();
    *longest = 0;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    for (size_t i = 0; i < load.frameSizes.size(); ++i) {
        if (i % size_t(load.framesPerSoundChunk) == 0) {
            WriteFile(f, data.data(), kSoundChunk, &done, nullptr);
        }
        double t = Now();
        WriteFile(f, data.data(), load.frameSizes[i], &done, nullptr);
        *longest = std::max(*longest, Now() - t);
    }
    CloseHandle(f);
    return Now() - start;
}

double ServiceWrites(const std::string& path, const Load& load, const std::vector<BYTE>& data, double* longest) {
    double start = Now();
    AviFile* file = nullptr;
    AviFileOpen(&file, path.c_str());
    AVISTREAMINFOA vinfo{};
    vinfo.fccType = streamtypeVIDEO;
    vinfo.fccHandler = mmioFOURCC('X', '2', '6', '4');
    vinfo.dwScale = 1;
    vinfo.dwRate = 15;
    AVISTREAMINFOA ainfo{};
    ainfo.fccType = streamtypeAUDIO;
    ainfo.dwScale = 1;
    ainfo.dwRate = 16000;
    ainfo.dwSampleSize = 1;
    AviStream* video = nullptr;
    AviStream* sound = nullptr;
    AviFileCreateStream(file, &video, &vinfo);
    AviFileCreateStream(file, &sound, &ainfo);
    BITMAPINFOHEADER format{};
    format.biSize = 40;
    format.biWidth = 1366;
    format.biHeight = 768;
    format.biPlanes = 1;
    format.biBitCount = 32;
    format.biCompression = mmioFOURCC('H', '2', '6', '4');
    AviStreamSetFormat(video, 0, &format, 40);
    const BYTE mp3[30] = {0x55, 0,  2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0,    0,
                          0,    12, 0, 1, 0,    2,    0, 0, 0,    0xAB, 1, 1, 0, 0x71, 5};
    AviStreamSetFormat(sound, 0, mp3, 30);
    LONG soundPos = 0;
    *longest = 0;
    for (size_t i = 0; i < load.frameSizes.size(); ++i) {
        if (i % size_t(load.framesPerSoundChunk) == 0) {
            double t = Now();
            AviStreamWrite(sound, soundPos, kSoundChunk / 2, data.data(), kSoundChunk, 0, nullptr, nullptr);
            *longest = std::max(*longest, Now() - t);
            soundPos += kSoundChunk / 2;
        }
        double t = Now();
        AviStreamWrite(video, LONG(i), 1, data.data(), LONG(load.frameSizes[i]), AVIIF_KEYFRAME, nullptr, nullptr);
        *longest = std::max(*longest, Now() - t);
    }
    AviStreamRelease(video);
    AviStreamRelease(sound);
    AviFileRelease(file);
    return Now() - start;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    Load recording{"recording (15 fps, 4-60 KB frames, 16000 B sound/s)", {}, 15};
    unsigned x = 12345;
    for (int i = 0; i < 9000; ++i) { // ten minutes
        x = x * 1103515245 + 12345;
        recording.frameSizes.push_back(i % 15 == 0 ? 60000 : 4000 + (x >> 8) % 30000);
    }
    Load raw{"uncompressed 1366x768x32 frames", std::vector<DWORD>(150, 1366 * 768 * 4), 15};
    std::vector<BYTE> data(1366 * 768 * 4, 0x5A);
    AviFileInit();
    for (const Load* load : {&recording, &raw}) {
        double bytes = double(load->frameSizes.size() / size_t(load->framesPerSoundChunk) + 1) * kSoundChunk;
        for (DWORD s : load->frameSizes) {
            bytes += s;
        }
        double bestPlain = 1e9, bestService = 1e9, longest = 0, longestPlain = 0;
        for (int round = 0; round < 5; ++round) { // best of five: the page cache makes single runs noisy
            double l = 0, lp = 0;
            bestPlain = std::min(bestPlain, PlainWrites(folder + "\\bench-plain.bin", *load, data, &lp));
            bestService = std::min(bestService, ServiceWrites(folder + "\\bench-service.avi", *load, data, &l));
            longest = std::max(longest, l);
            longestPlain = std::max(longestPlain, lp);
        }
        printf("%s: %.0f MB\n", load->name, bytes / 1e6);
        printf("  plain WriteFile  %8.1f MB/s\n", bytes / 1e6 / bestPlain);
        printf("  AVI service      %8.1f MB/s\n", bytes / 1e6 / bestService);
        printf("  ratio            %8.2f (service / plain)\n", bestPlain / bestService);
        printf("  longest AviStreamWrite call %.2f ms (longest plain frame WriteFile %.2f ms)\n", longest * 1000,
               longestPlain * 1000);
    }
    DeleteFileA((folder + "\\bench-plain.bin").c_str());
    DeleteFileA((folder + "\\bench-service.avi").c_str());
    AviFileExit();
    return 0;
}
