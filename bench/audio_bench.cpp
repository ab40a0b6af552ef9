// Encoding cost of the sound side: the program's MP3 encoder set-up and EncodeSound on
// one-second buffers of a two-tone signal with noise, as the sound thread calls them. Prints the
// processor time per second of sound and the bytes produced per second; then the clock-drift
// resampler's time per second of sound on the same buffers at a 0.3% drift.
#include "audio/audio_thread.h"
#include "audio/clock_drift.h"
#include "audio/sound_timeline.h"

#include <windows.h>

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSeconds = 120;
constexpr double kTwoPi = 6.283185307179586;

double ThreadCpuMs() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : kSeconds;
    static short pcm[44100 * 2];
    uint32_t noise = 12345;
    std::vector<uint8_t> mp3(kMp3BufferBytes);
    lame_global_flags* encoder = lame_init();
    lame_set_in_samplerate(encoder, 44100);
    lame_set_num_channels(encoder, 2);
    lame_set_bWriteVbrTag(encoder, 0);
    lame_init_params(encoder);

    double cpu = 0, worst = 0, encodeWall = 0;
    int64_t bytes = 0;
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    for (int s = 0; s < seconds; ++s) {
        for (int n = 0; n < 44100; ++n) {
            double t = (s * 44100.0 + n) / 44100.0;
            noise = noise * 1664525u + 1013904223u;
            double hiss = (static_cast<int32_t>(noise) / 2147483648.0) * 0.03;
            pcm[2 * n] = static_cast<short>(12000 * std::sin(kTwoPi * 437 * t) + 32767 * hiss);
            pcm[2 * n + 1] = static_cast<short>(12000 * std::sin(kTwoPi * 1283 * t) + 32767 * hiss);
        }
        double before = ThreadCpuMs();
        LARGE_INTEGER wallBefore, wallAfter;
        QueryPerformanceCounter(&wallBefore);
        int32_t encoded = EncodeSound(encoder, mp3.data(), sizeof(pcm), pcm);
        QueryPerformanceCounter(&wallAfter);
        encodeWall += (wallAfter.QuadPart - wallBefore.QuadPart) * 1000.0 / frequency.QuadPart;
        double spent = ThreadCpuMs() - before;
        cpu += spent;
        worst = spent > worst ? spent : worst;
        bytes += encoded > 0 ? encoded : 0;
    }
    QueryPerformanceCounter(&end);
    std::printf("encode: %d s of 44.1 kHz stereo, %.1f ms CPU per second of sound (worst second %.1f ms), "
                "%.0f bytes per second\n",
                seconds, cpu / seconds, worst, static_cast<double>(bytes) / seconds);
    std::printf("encode: %.1f ms wall per second of sound in the encode calls (the CPU clock above counts in "
                "the system's ticks)\n",
                encodeWall / seconds);
    std::printf("encode: whole run %.0f ms wall including the signal's synthesis\n",
                (end.QuadPart - begin.QuadPart) * 1000.0 / frequency.QuadPart);

    DriftResampler resampler;
    std::vector<int16_t> corrected;
    corrected.reserve(2 * 44100 * 101 / 100 + 16);
    double resampleWall = 0;
    for (int s = 0; s < seconds; ++s) {
        corrected.clear();
        LARGE_INTEGER wallBefore, wallAfter;
        QueryPerformanceCounter(&wallBefore);
        resampler.Process(pcm, 44100, 1.003, corrected);
        QueryPerformanceCounter(&wallAfter);
        resampleWall += (wallAfter.QuadPart - wallBefore.QuadPart) * 1000.0 / frequency.QuadPart;
    }
    std::printf("drift resampler: %.2f ms wall per second of sound at a ratio of 1.003 (%lld frames out)\n",
                resampleWall / seconds, static_cast<long long>(resampler.Produced()));
    lame_close(encoder);
    return 0;
}
