// Processor cost per recorded second of the sound side with one device against two mixed: one
// device's second is its drift correction and the MP3 encode; two devices' is both corrections
// (one card 0.3% fast, the other 0.3% slow), the mix with its limiter, and the one encode. The
// encoder is set up as the program sets it up. Prints the time per second of sound of each part.
#include "audio/clock_drift.h"
#include "audio/sound_mix.h"

#include <windows.h>

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSeconds = 120;
constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;
// LAME's worst case for a second of sound: 1.25 bytes per sample and 7200.
constexpr int kMp3Room = 7200 + kRate * 5 / 4;

double Now(const LARGE_INTEGER& frequency) {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000.0 / frequency.QuadPart;
}

double ThreadCpuMs() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

lame_global_struct* MakeEncoder() {
    lame_global_struct* encoder = lame_init();
    lame_set_in_samplerate(encoder, kRate);
    lame_set_num_channels(encoder, 2);
    lame_set_bWriteVbrTag(encoder, 0);
    lame_init_params(encoder);
    return encoder;
}

// One second of a device's sound: a tone pair with some hiss, as a microphone or a player gives it.
void Synthesise(std::vector<int16_t>& pcm, int second, double left, double right, double amplitude, uint32_t& noise) {
    for (int n = 0; n < kRate; ++n) {
        double t = (second * static_cast<double>(kRate) + n) / kRate;
        noise = noise * 1664525u + 1013904223u;
        double hiss = (static_cast<int32_t>(noise) / 2147483648.0) * 0.03;
        pcm[2 * n] = static_cast<int16_t>(amplitude * std::sin(kTwoPi * left * t) + 32767 * hiss);
        pcm[2 * n + 1] = static_cast<int16_t>(amplitude * std::sin(kTwoPi * right * t) + 32767 * hiss);
    }
}

struct Figures {
    double correctMs = 0;
    double mixMs = 0;
    double encodeMs = 0;
    double cpuMs = 0;
};

Figures Run(int seconds, bool both, double amplitude) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    lame_global_struct* encoder = MakeEncoder();
    std::vector<unsigned char> mp3(kMp3Room * 2);
    std::vector<int16_t> microphone(2 * kRate), computer(2 * kRate);
    std::vector<int16_t> correctedMicrophone, correctedComputer, mixed;
    for (auto* v : {&correctedMicrophone, &correctedComputer, &mixed}) {
        v->reserve(2 * kRate * 101 / 100 + 16);
    }
    DriftResampler fast, slow;
    SoundMix mix;
    uint32_t noise = 12345;
    Figures figures;
    for (int s = 0; s < seconds; ++s) {
        Synthesise(microphone, s, 437, 1283, amplitude, noise);
        Synthesise(computer, s, 733, 1877, amplitude, noise);
        double cpuBefore = ThreadCpuMs();
        double t0 = Now(frequency);
        correctedMicrophone.clear();
        fast.Process(microphone.data(), kRate, 1.003, correctedMicrophone);
        if (both) {
            correctedComputer.clear();
            slow.Process(computer.data(), kRate, 0.997, correctedComputer);
        }
        double t1 = Now(frequency);
        const std::vector<int16_t>* track = &correctedMicrophone;
        if (both) {
            mixed.clear();
            mix.Add(0, correctedMicrophone.data(), static_cast<uint32_t>(correctedMicrophone.size() / 2));
            mix.Add(1, correctedComputer.data(), static_cast<uint32_t>(correctedComputer.size() / 2));
            mix.Take(mixed);
            track = &mixed;
        }
        double t2 = Now(frequency);
        int frames = static_cast<int>(track->size() / 2);
        lame_encode_buffer_interleaved(encoder, const_cast<short*>(track->data()), frames, mp3.data(),
                                       static_cast<int>(mp3.size()));
        double t3 = Now(frequency);
        figures.correctMs += t1 - t0;
        figures.mixMs += t2 - t1;
        figures.encodeMs += t3 - t2;
        figures.cpuMs += ThreadCpuMs() - cpuBefore;
    }
    lame_close(encoder);
    figures.correctMs /= seconds;
    figures.mixMs /= seconds;
    figures.encodeMs /= seconds;
    figures.cpuMs /= seconds;
    return figures;
}

void Print(const char* name, const Figures& f) {
    std::printf("%-34s drift correction %6.2f ms, mix %5.2f ms, encode %6.2f ms, in all %6.2f ms wall "
                "(%6.2f ms thread CPU) per second of sound\n",
                name, f.correctMs, f.mixMs, f.encodeMs, f.correctMs + f.mixMs + f.encodeMs, f.cpuMs);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : kSeconds;
    std::printf("%d s of 44.1 kHz stereo per run\n", seconds);
    Figures one = Run(seconds, false, 12000);
    Figures two = Run(seconds, true, 12000);
    // Both at full scale: the limiter works on every peak.
    Figures loud = Run(seconds, true, 32000);
    Print("one device:", one);
    Print("two devices mixed:", two);
    Print("two devices mixed, both near full:", loud);
    double oneAll = one.correctMs + one.mixMs + one.encodeMs;
    double twoAll = two.correctMs + two.mixMs + two.encodeMs;
    std::printf("two devices cost %.2f ms more per second of sound than one (%.2fx); the mix alone %.2f ms, "
                "%.3f%% of a second\n",
                twoAll - oneAll, twoAll / oneAll, two.mixMs, two.mixMs / 10.0);
    return 0;
}
