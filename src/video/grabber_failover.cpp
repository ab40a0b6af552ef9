// Failed grabs counted by time, the grabber reopened and, failing that, the next rows tried.
#include "video/grabber_failover.h"

#include <new>
#include <vector>

GrabberFailover::GrabberFailover(const GrabberTable& table, size_t current, const GrabGeometry& geometry)
    : m_table(table), m_current(current), m_lost(current), m_geometry(geometry) {}

GrabberFailover::~GrabberFailover() {
    Close();
}

void GrabberFailover::Close() {
    if (m_current != kNoGrabber) {
        m_table[m_current]->Close();
        m_current = kNoGrabber;
    }
}

bool GrabberFailover::Grab(uint32_t now, FrameSlot slot) {
    if (m_current == kNoGrabber) {
        if (m_lost != kNoGrabber && now - m_lastAttempt >= kRetryOpenMs) {
            Reopen(now);
        }
        return false;
    }
    if (m_table[m_current]->Grab(m_geometry, slot)) {
        m_failing = false;
        return true;
    }
    ++m_counts.failedGrabs;
    if (!m_failing) {
        m_failing = true;
        m_failingSince = now;
    }
    if (now - m_failingSince >= kReopenAfterMs) {
        m_lost = m_current;
        Close();
        Reopen(now);
    }
    // The grid point of this grab has gone by while reopening: its position stays empty.
    return false;
}

void GrabberFailover::Reopen(uint32_t now) {
    ++m_counts.reopenings;
    size_t bytes = static_cast<size_t>(m_geometry.capture.width) * static_cast<size_t>(m_geometry.capture.height) * 4;
    m_failing = false;
    m_lastAttempt = now;
    // The proof grabs' own slots (the recording's may be in a frame writer's hands), made only
    // for the attempt: a long recording keeps no extra frames.
    std::vector<uint8_t> proofSlots;
    try {
        proofSlots.resize(2 * bytes);
    } catch (const std::bad_alloc&) {
        return; // no room just now: the next attempt comes after kRetryOpenMs
    }
    FrameSlot first{proofSlots.data(), bytes};
    FrameSlot second{proofSlots.data() + bytes, bytes};
    m_current = OpenFirstProved(m_table, m_lost, m_geometry, first, second);
    if (m_current != kNoGrabber && m_current != m_lost) {
        ++m_counts.switches;
    }
}
