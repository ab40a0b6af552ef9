// A device through a sleep, and its lane across a new run (see lost_device.h).
#include "audio/lost_device.h"

#include "audio/sound_mix.h"

#include <algorithm>

void LostDeviceWatch::Wake(uint32_t now) {
    if (m_givenUp) {
        return;
    }
    m_watching = true;
    m_failed = false;
    m_reopened = false;
    m_since = now;
    m_last = now;
}

void LostDeviceWatch::Delivered(uint32_t now) {
    if (!m_watching) {
        return;
    }
    m_last = now;
    if (static_cast<int32_t>(now - m_since) >= static_cast<int32_t>(lost_device::kProvedMs)) {
        m_watching = false;
    }
}

bool LostDeviceWatch::Lost(uint32_t now) const {
    if (!m_watching) {
        return false;
    }
    return m_failed || static_cast<int32_t>(now - m_last) >= static_cast<int32_t>(lost_device::kSilentLimitMs);
}

void LostDeviceWatch::Reopened(uint32_t now) {
    Wake(now);
    m_reopened = true;
}

RunJoin JoinRun(int64_t cursor, int64_t offsetFrames, int64_t leadFrames) {
    LanePlacement placed = PlaceLane(offsetFrames, leadFrames);
    if (placed.position >= cursor) {
        return {placed.lead, placed.position, placed.position - cursor};
    }
    // The track is already past the run's first frames (a run that started before the lane's
    // last sound ended): those are left out, nothing is shifted.
    return {placed.lead + (cursor - placed.position), cursor, 0};
}

uint32_t LaneSound::Take(const int16_t* pcm, uint32_t frames, const RecordedClock& clock, uint32_t startTime,
                         uint32_t* first) {
    m_corrected.clear();
    m_sound.Take(pcm, frames, clock, startTime, m_corrected);
    SoundTimeline::Span span = m_timeline.Take(static_cast<uint32_t>(m_corrected.size() / 2));
    *first = span.firstFrame;
    m_position += span.frames;
    return span.frames;
}

RunJoin LaneSound::Restart(int64_t offsetFrames) {
    RunJoin join = JoinRun(m_position, offsetFrames, sound_timeline::kDecoderLeadSamples);
    m_offset = offsetFrames;
    m_position = join.position;
    m_timeline = SoundTimeline(join.lead);
    m_sound = PictureClockSound();
    if (m_hasTrackEnd) {
        m_timeline.SetEnd(m_trackEnd - m_offset);
    }
    return join;
}

void LaneSound::SetEnd(int64_t end) {
    if (m_hasTrackEnd) {
        return;
    }
    m_hasTrackEnd = true;
    m_trackEnd = end;
    m_timeline.SetEnd(end - m_offset);
}
