// The pauses of one recording on the millisecond clock, and what they make of time and of the
// sound device's samples: the recorded time stands still while paused, and the samples the device
// took during a pause are left out, so that picture and sound both go from the moment of a pause
// straight to the moment of its resume. A sleep of the machine is a pause too: the millisecond
// clock counts on through it while the sound device counts nothing, so the ledger keeps how long
// each pause slept and reads the device's samples on its awake time. Pure.
#pragma once

#include "framework/recorded_clock.h"

#include <cstdint>
#include <vector>

class PauseLedger {
public:
    void Clear() {
        m_spans.clear();
        m_wakes = 0;
        m_looked = false;
        m_told = false;
    }
    // False when already paused (or not paused, for Resume): nothing changes then.
    bool Pause(uint32_t now);
    bool Resume(uint32_t now);
    bool Paused() const { return !m_spans.empty() && m_spans.back().open; }
    // A pause the machine's suspend made: false when paused already, by the user or a suspend.
    // Either way the suspend was told, until the next Wake.
    bool Suspend(uint32_t now);
    // Resumes only a pause Suspend made; a user's pause stays.
    bool Wake(uint32_t now);
    // The machine slept asleepMs of the time from `from` to now: inside the open pause when there
    // is one; otherwise (a sleep nobody announced) as a pause of its own from `from` to now.
    void Slept(uint32_t from, uint32_t now, uint32_t asleepMs);
    int32_t Count() const { return static_cast<int32_t>(m_spans.size()); }
    // Wakes told (whether or not they ended a pause) and sleeps found: the devices are looked at
    // after each.
    uint32_t Wakes() const { return m_wakes; }

    // A look at the two clocks: `tick` the millisecond clock, `awakeMs` one that stands while the
    // machine sleeps (the unbiased interrupt time). Where the first moved on further than the
    // second since the last look (by kToldSleepFoundMs after a suspend was told, kSleepFoundMs
    // otherwise), the machine slept that long between the looks: entered as Slept. Returns tick.
    uint32_t Look(uint32_t tick, uint64_t awakeMs);

    // Milliseconds spent paused up to now, an open pause counted up to now.
    uint32_t PausedMs(uint32_t now) const;
    // The clock of the recording: now less the pauses; it stands still while paused.
    uint32_t RecordedTime(uint32_t now) const { return now - PausedMs(now); }
    // Milliseconds from `from` to `to` the machine was awake: what a sound device counted.
    uint32_t AwakeMs(uint32_t from, uint32_t to) const;

    // Of the samples [first, first + count) of sound on the picture's clock (44.1 kHz) that
    // started at startTime, the pieces outside every pause; an open pause leaves out everything from its start on.
    std::vector<SamplePiece> KeptSamples(uint32_t startTime, int64_t first, int64_t count) const;

private:
    struct Span {
        uint32_t begin;
        uint32_t end;
        bool open;
        bool suspend; // made by the machine's suspend
        uint32_t asleep;
    };
    // Sleep the machine took in the pauses begun after `from` and before `to`.
    uint32_t AsleepMs(uint32_t from, uint32_t to) const;
    std::vector<Span> m_spans;
    bool m_looked = false;
    bool m_told = false;
    uint32_t m_wakes = 0;
    uint32_t m_lookedTick = 0;
    uint64_t m_lookedAwake = 0;
};

// A difference between the two clocks shorter than this, after a suspend was told, is their
// rounding or a stale reading of the unbiased clock (Wine reads it from a page its server
// updates), not a sleep: no machine sleeps and wakes again within a second.
constexpr uint32_t kToldSleepFoundMs = 1000;
// Untold, a difference is taken for a sleep only from this length: a stale reading must never cut
// a recording, and a shorter sleep nobody told leaves a gap no longer than this.
constexpr uint32_t kSleepFoundMs = 60000;
