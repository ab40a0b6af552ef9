// Pause spans, the recorded clock and the device samples kept around the pauses.
#include "recording/pause_ledger.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kSampleRate = 44100;

// The device position at `time`, from the wrapping clock's signed difference; 0 before the start.
int64_t SampleAt(uint32_t startTime, uint32_t time) {
    int32_t elapsed = static_cast<int32_t>(time - startTime);
    return elapsed <= 0 ? 0 : static_cast<int64_t>(elapsed) * kSampleRate / 1000;
}

} // namespace

bool PauseLedger::Pause(uint32_t now) {
    if (Paused()) {
        return false;
    }
    m_spans.push_back(Span{now, now, true});
    return true;
}

bool PauseLedger::Resume(uint32_t now) {
    if (!Paused()) {
        return false;
    }
    m_spans.back().end = now;
    m_spans.back().open = false;
    return true;
}

uint32_t PauseLedger::PausedMs(uint32_t now) const {
    uint32_t total = 0;
    // Only the part of each pause before now: the clock can be read for an earlier instant.
    for (const Span& span : m_spans) {
        if (static_cast<int32_t>(now - span.begin) <= 0) {
            continue;
        }
        bool endedBefore = !span.open && static_cast<int32_t>(now - span.end) > 0;
        total += (endedBefore ? span.end : now) - span.begin;
    }
    return total;
}

std::vector<SamplePiece> PauseLedger::KeptSamples(uint32_t startTime, int64_t first, int64_t count) const {
    std::vector<SamplePiece> kept;
    int64_t at = first;
    int64_t end = first + count;
    // The spans come in time order, and so do their sample runs.
    for (const Span& span : m_spans) {
        if (at >= end) {
            break;
        }
        int64_t cutBegin = SampleAt(startTime, span.begin);
        int64_t cutEnd = span.open ? std::numeric_limits<int64_t>::max() : SampleAt(startTime, span.end);
        if (cutEnd <= at) {
            continue;
        }
        if (cutBegin > at) {
            int64_t to = std::min(cutBegin, end);
            kept.push_back(SamplePiece{at, to - at});
        }
        at = std::max(at, cutEnd);
    }
    if (at < end) {
        kept.push_back(SamplePiece{at, end - at});
    }
    return kept;
}
