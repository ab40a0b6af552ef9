// The pauses of one recording on the millisecond clock, and what they make of time and of the
// sound device's samples: the recorded time stands still while paused, and the samples the device
// took during a pause are left out, so that picture and sound both go from the moment of a pause
// straight to the moment of its resume. Pure.
#pragma once

#include "framework/recorded_clock.h"

#include <cstdint>
#include <vector>

class PauseLedger {
public:
    void Clear() { m_spans.clear(); }
    // False when already paused (or not paused, for Resume): nothing changes then.
    bool Pause(uint32_t now);
    bool Resume(uint32_t now);
    bool Paused() const { return !m_spans.empty() && m_spans.back().open; }
    int32_t Count() const { return static_cast<int32_t>(m_spans.size()); }

    // Milliseconds spent paused up to now, an open pause counted up to now.
    uint32_t PausedMs(uint32_t now) const;
    // The clock of the recording: now less the pauses; it stands still while paused.
    uint32_t RecordedTime(uint32_t now) const { return now - PausedMs(now); }

    // Of the samples [first, first + count) of sound on the picture's clock (44.1 kHz) that
    // started at startTime, the pieces outside every pause; an open pause leaves out everything from its start on.
    std::vector<SamplePiece> KeptSamples(uint32_t startTime, int64_t first, int64_t count) const;

private:
    struct Span {
        uint32_t begin;
        uint32_t end;
        bool open;
    };
    std::vector<Span> m_spans;
};
