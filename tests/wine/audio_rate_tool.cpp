// Measures the rate at which the default wave-in device delivers samples, against timeGetTime:
// opens it like the recorder does (44.1 kHz 16-bit stereo, one-second buffers), and for SECONDS
// notes every delivery. Prints one line per delivery, "delivery T SAMPLES" (T in ms since the
// start, SAMPLES in all so far), then "rate R" with R = samples per second of timeGetTime over
// the deliveries after the first SKIP seconds (the backlog of a device's first moments), as a
// least-squares slope. The rig's drift checks (audio_drift_check.py) read it. With "positions",
// the device's position is also read every 10 ms the way the sound thread reads it, and each new
// one printed as "position T SAMPLES": the series the drift estimate works from.
//
//   audio_rate_tool SECONDS [SKIP] [positions]
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBuffers = 8;
constexpr DWORD kBufferBytes = 176400;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: audio_rate_tool SECONDS [SKIP]\n");
        return 2;
    }
    DWORD seconds = static_cast<DWORD>(std::atoi(argv[1]));
    double skip = argc > 2 ? std::atof(argv[2]) : 10.0;
    bool positions = argc > 3 && std::strcmp(argv[3], "positions") == 0;
    timeBeginPeriod(1);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEIN device = nullptr;
    if (waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        std::printf("cannot open the wave-in device\n");
        return 1;
    }
    static char buffers[kBuffers][kBufferBytes];
    WAVEHDR headers[kBuffers] = {};
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].lpData = buffers[i];
        headers[i].dwBufferLength = kBufferBytes;
        waveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
        waveInAddBuffer(device, &headers[i], sizeof(WAVEHDR));
    }
    DWORD start = timeGetTime();
    waveInStart(device);
    std::vector<double> times, totals;
    double total = 0;
    int next = 0;
    DWORD lastPosition = 0;
    while (timeGetTime() - start < seconds * 1000) {
        WAVEHDR& header = headers[next];
        if (positions) {
            MMTIME position{};
            position.wType = TIME_SAMPLES;
            if (waveInGetPosition(device, &position, sizeof(position)) == MMSYSERR_NOERROR &&
                position.wType == TIME_SAMPLES && position.u.sample != lastPosition) {
                lastPosition = position.u.sample;
                std::printf("position %lu %lu\n", static_cast<unsigned long>(timeGetTime() - start),
                            static_cast<unsigned long>(lastPosition));
            }
        }
        if ((header.dwFlags & WHDR_DONE) == 0) {
            Sleep(positions ? 10 : 1);
            continue;
        }
        double t = static_cast<double>(timeGetTime() - start);
        total += header.dwBytesRecorded / 4;
        std::printf("delivery %.0f %.0f\n", t, total);
        std::fflush(stdout);
        if (t >= skip * 1000) {
            times.push_back(t / 1000);
            totals.push_back(total);
        }
        waveInUnprepareHeader(device, &header, sizeof(WAVEHDR));
        header.dwFlags = 0;
        header.dwBytesRecorded = 0;
        waveInPrepareHeader(device, &header, sizeof(WAVEHDR));
        waveInAddBuffer(device, &header, sizeof(WAVEHDR));
        next = (next + 1) % kBuffers;
    }
    waveInStop(device);
    waveInReset(device);
    for (auto& header : headers) {
        waveInUnprepareHeader(device, &header, sizeof(WAVEHDR));
    }
    waveInClose(device);
    timeEndPeriod(1);
    double n = static_cast<double>(times.size());
    if (n < 3) {
        std::printf("rate unknown: %zu deliveries after the backlog\n", times.size());
        return 1;
    }
    double mt = 0, ms = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        mt += times[i] / n;
        ms += totals[i] / n;
    }
    double stt = 0, sts = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        stt += (times[i] - mt) * (times[i] - mt);
        sts += (times[i] - mt) * (totals[i] - ms);
    }
    std::printf("rate %.3f over %.0f s\n", sts / stt, times.back() - times.front());
    return 0;
}
