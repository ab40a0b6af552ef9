// The recorded clock of a simulated recording whose pauses are in a ledger: the time is set by
// the test, the rest is the ledger's. Shared by the sound tests that run on a simulated clock.
#pragma once

#include "framework/recorded_clock.h"
#include "recording/pause_ledger.h"

#include <cstdint>
#include <vector>

class LedgerClock : public RecordedClock {
public:
    explicit LedgerClock(const PauseLedger& ledger) : m_ledger(ledger) {}
    uint32_t Now() const override { return m_now; }
    uint32_t RecordedAt(uint32_t clockTime) const override { return m_ledger.RecordedTime(clockTime); }
    uint32_t AwakeMs(uint32_t from, uint32_t to) const override { return m_ledger.AwakeMs(from, to); }
    uint32_t Wakes() const override { return m_ledger.Wakes(); }
    bool StopRequested() const override { return false; }
    bool WaitWhilePaused() const override { return true; }
    std::vector<SamplePiece> KeptSamples(uint32_t startTime, int64_t first, int64_t count) const override {
        return m_ledger.KeptSamples(startTime, first, count);
    }
    void Set(uint32_t now) { m_now = now; }

private:
    const PauseLedger& m_ledger;
    uint32_t m_now = 0;
};
