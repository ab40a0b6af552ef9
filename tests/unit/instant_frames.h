// Sound whose every frame carries the instant it was taken, so that a test can read where each
// part of a track came from, also after the drift resampler's interpolation. Shared by the sound
// tests that put a simulated card through the sound side.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A frame's instant, u nominal samples (1/44.1 ms) after the device's start, written into both
// channels so that it survives the resampler's interpolation: the left channel a ramp of 8 per
// sample that starts again every 4096 samples, the right one the count of such runs.
constexpr double kInstantRun = 4096.0;
inline void EncodeInstant(double u, int16_t* frame) {
    double run = std::floor(u / kInstantRun);
    frame[0] = static_cast<int16_t>(std::lround((u - run * kInstantRun - kInstantRun / 2) * 8.0));
    frame[1] = static_cast<int16_t>(run - 32768.0);
}
// The instant of frame k of the track, or a negative value near a restart of the ramp (or a
// join), where the interpolation mixes two runs.
inline double DecodeInstant(const std::vector<int16_t>& track, int64_t k) {
    double inRun = track[2 * k] / 8.0 + kInstantRun / 2;
    if (inRun < 32 || inRun > kInstantRun - 32) {
        return -1;
    }
    return (track[2 * k + 1] + 32768.0) * kInstantRun + inRun;
}
