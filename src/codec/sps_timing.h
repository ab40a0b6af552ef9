// The timing of the H.264 sequence parameter sets in a coded frame. x264 marks its streams as of
// a fixed frame rate whenever its input is not of variable rate, and variable-rate input costs a
// frame of delay, which a compressor that returns each frame from its own call cannot have. The
// recorder stores unchanged frames as empty chunks, so the coded stream alone does not run at a
// fixed rate: the flag is cleared in each parameter set as it leaves the encoder. Pure logic,
// tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a sequence parameter set says of timing.
struct SpsTiming {
    bool parsed = false; // false: not a parameter set this code understands
    bool timingInfo = false;
    uint32_t unitsInTick = 0;
    uint32_t timeScale = 0;
    bool fixedFrameRate = false;
};

// Reads the timing of one sequence parameter set NAL unit (its header byte first, no start code,
// emulation prevention bytes in place).
SpsTiming ReadSpsTiming(const uint8_t* nal, size_t bytes);

// Copies an Annex B access unit to `out` with the fixed-frame-rate flag of every sequence
// parameter set cleared; everything else stays as it was. Returns false, leaving `out` a plain
// copy, when a parameter set could not be read.
bool ClearFixedFrameRate(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);
