// Pause spans, the recorded clock and the device samples kept around the pauses.
#include "recording/pause_ledger.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t kSampleRate = 44100;

// The device position after `awakeMs` of its counting; 0 before the start.
int64_t SampleAt(int32_t awakeMs) {
    return awakeMs <= 0 ? 0 : static_cast<int64_t>(awakeMs) * kSampleRate / 1000;
}

} // namespace

bool PauseLedger::Pause(uint32_t now) {
    if (Paused()) {
        return false;
    }
    m_spans.push_back(Span{now, now, true, false, 0});
    return true;
}

bool PauseLedger::Suspend(uint32_t now) {
    m_told = true;
    if (!Pause(now)) {
        return false;
    }
    m_spans.back().suspend = true;
    return true;
}

bool PauseLedger::Wake(uint32_t now) {
    m_told = false;
    ++m_wakes;
    if (!Paused() || !m_spans.back().suspend) {
        return false;
    }
    return Resume(now);
}

void PauseLedger::Slept(uint32_t from, uint32_t now, uint32_t asleepMs) {
    ++m_wakes;
    if (Paused()) {
        m_spans.back().asleep += asleepMs;
        return;
    }
    m_spans.push_back(Span{from, now, false, true, std::min(asleepMs, now - from)});
}

uint32_t PauseLedger::Look(uint32_t tick, uint64_t awakeMs) {
    if (m_looked) {
        uint32_t passed = tick - m_lookedTick;
        uint64_t awake = awakeMs - m_lookedAwake;
        uint32_t found = m_told ? kToldSleepFoundMs : kSleepFoundMs;
        if (static_cast<int32_t>(passed) > 0 && passed > awake && passed - awake >= found) {
            Slept(m_lookedTick, tick, static_cast<uint32_t>(passed - awake));
        }
    }
    m_looked = true;
    m_lookedTick = tick;
    m_lookedAwake = awakeMs;
    return tick;
}

uint32_t PauseLedger::AsleepMs(uint32_t from, uint32_t to) const {
    uint32_t total = 0;
    // A pause's sleep is placed at its start: inside a pause the device's count is never read
    // for the track, and from its end on the whole sleep lies behind.
    for (const Span& span : m_spans) {
        if (static_cast<int32_t>(span.begin - from) >= 0 && static_cast<int32_t>(to - span.begin) > 0) {
            total += span.asleep;
        }
    }
    return total;
}

uint32_t PauseLedger::AwakeMs(uint32_t from, uint32_t to) const {
    uint32_t asleep = AsleepMs(from, to);
    uint32_t length = to - from;
    return static_cast<int32_t>(length) <= 0 ? length : length - std::min(asleep, length);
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
        int64_t cutBegin = SampleAt(static_cast<int32_t>(AwakeMs(startTime, span.begin)));
        int64_t cutEnd = span.open ? std::numeric_limits<int64_t>::max()
                                   : SampleAt(static_cast<int32_t>(AwakeMs(startTime, span.end)));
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
