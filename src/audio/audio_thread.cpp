// The sound thread: the MP3 stream of the recording's file, one encode and one write per
// delivered buffer (of two devices, per buffer's worth of their mix), and the end of the track:
// the sound up to the stop, the encoder's last frames, the devices closed, the stream released,
// then the session marked finished.
#include "audio/audio_thread.h"

#include "audio/clock_drift.h"
#include "audio/lost_device.h"
#include "audio/mp3_chunks.h"
#include "audio/mp3_format.h"
#include "audio/picture_clock_sound.h"
#include "audio/sound_capture.h"
#include "audio/sound_mix.h"
#include "audio/sound_notice.h"
#include "audio/sound_timeline.h"
#include "audio/wave_in_device.h"
#include "avifile/avi_file.h"
#include "res/encoded_texts.h"

#include <mmreg.h>

#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == sizeof(Mp3FormatRecord), "MP3 format record");
// Room LAME asks for to flush its last frames.
constexpr int kFlushBytes = 7200;
// The loop's pause between two looks at the queue; one buffer arrives per second.
constexpr DWORD kLoopSleepMs = 10;
// While the device is being opened the thread looks this often whether Start gave up.
constexpr DWORD kDeviceDecisionLookMs = 1000;
// After the stop: how long the device may take to hand back its headers. It returns them at
// once; with the sound server gone they never come.
constexpr DWORD kHeaderReturnLimitMs = 2000;
// The picture can end a frame and a half after the stop request, and a loaded machine delays the
// sound: waiting for the device to record that far is bounded by this.
constexpr DWORD kEndWaitLimitMs = 1000;

// One device's way into the track: its delivered buffers on the picture's clock, and the part of
// them that belongs in the track. Its figures go to its own session's report. After a wake of the
// machine the device is watched; one that was lost is opened again and goes on from where the
// track stands.
class DeviceLane {
public:
    // offset: samples from the first device's start to this one's (0 for the first); position:
    // the track position of its first kept sample.
    DeviceLane(SoundSession& device, int64_t offset, int64_t lead, int64_t position)
        : m_device(device), m_sound(offset, lead, position) {}

    SoundSession& Device() { return m_device; }

    // The part of a delivered buffer that belongs in the track: false when none does.
    bool Take(const WAVEHDR& header, const int16_t** samples, uint32_t* frames) {
        SoundCaptureReport& report = m_device.report;
        DWORD now = GetTickCount();
        if (report.deliveries > 0 && now - m_lastDelivery > report.longestGapMs) {
            report.longestGapMs = now - m_lastDelivery;
        }
        m_lastDelivery = now;
        m_watch.Delivered(timeGetTime());
        report.deliveries += 1;
        uint32_t delivered = FramesInBytes(header.dwBytesRecorded);
        report.deliveredSamples += delivered;
        // What the device took while paused is left out: the track joins pause and resume. The
        // rest goes on the picture's clock: as many samples as timeGetTime says passed (pauses
        // aside), whatever the card's crystal makes of a second.
        uint32_t first = 0;
        uint32_t kept = m_sound.Take(reinterpret_cast<const int16_t*>(header.lpData), delivered, *m_device.clock,
                                     m_device.startTime.load(), &first);
        const DriftTracker& tracker = m_sound.Tracker();
        report.driftRatio = tracker.Ratio();
        report.driftEstimate = tracker.Estimate();
        report.driftEngaged = tracker.Engaged() ? 1 : 0;
        report.driftLost = m_lostBefore + tracker.Lost();
        report.driftJumps = m_jumpsBefore + tracker.Jumps();
        report.gapSilence = m_gapSilenceBefore + m_sound.Gaps().Filled();
        report.gaps = m_gapsBefore + m_sound.Gaps().Gaps();
        // How late this buffer's last sound came, by the clock: what the stop waits for.
        const RecordedClock& clock = *m_device.clock;
        int64_t lag = SampleAtTime(clock.RecordedAt(m_device.startTime.load()), clock.Now()) - m_sound.Delivered();
        if (lag > m_deliveryLag) {
            m_deliveryLag = lag;
            report.deliveryLag = lag;
        }
        if (kept == 0) {
            return false;
        }
        *samples = m_sound.Kept() + static_cast<size_t>(first) * 2;
        *frames = kept;
        return true;
    }

    // One reading of the device's position against the clock, while it records.
    void ObserveDevice() {
        MMTIME position{};
        position.wType = TIME_SAMPLES;
        MMRESULT result = waveInGetPosition(m_device.device, &position, sizeof(position));
        if (result != MMSYSERR_NOERROR) {
            Failed(result);
        } else if (position.wType == TIME_SAMPLES) {
            // On the device's own time: a sleep of the machine is no sound the device lost.
            m_sound.ObserveCount(m_device.clock->AwakeMs(m_device.startTime.load(), timeGetTime()), position.u.sample);
        }
    }

    // A call on the device failed with `result`.
    void Failed(MMRESULT result) {
        m_device.report.failedCalls += 1;
        m_device.report.lastFailure = static_cast<int32_t>(result);
        m_watch.Failed();
    }

    LostDeviceWatch& Watch() { return m_watch; }

    // The device was opened again (its session holds the new run): where the new run goes.
    RunJoin Restart() {
        const RecordedClock& clock = *m_device.clock;
        int64_t offset = SampleAtTime(clock.RecordedAt(m_trackStart), clock.RecordedAt(m_device.startTime.load()));
        // The figures of the run before go on being reported; the new run's tracker counts afresh.
        m_lostBefore += m_sound.Tracker().Lost();
        m_jumpsBefore += m_sound.Tracker().Jumps();
        m_gapSilenceBefore += m_sound.Gaps().Filled();
        m_gapsBefore += m_sound.Gaps().Gaps();
        m_watch.Reopened(timeGetTime());
        m_device.report.reopens += 1;
        return m_sound.Restart(offset);
    }
    // The millisecond clock at the first device's start, which track position 0 is placed by.
    void SetTrackStart(uint32_t trackStart) { m_trackStart = trackStart; }

    int64_t Cursor() const { return m_sound.Cursor(); }

    // The track ends at the first device's sample `end`.
    void SetEnd(int64_t end) { m_sound.SetEnd(end); }
    bool HasEnd() const { return m_sound.HasEnd(); }
    // The end on the first device's samples.
    int64_t End() const { return m_sound.TrackEnd(); }

    // True once the device has recorded past the track's end (and the delay its sound showed).
    bool EndRecorded() const {
        // Both on the recorded clock: a pause during set-up may lie before the device's start.
        const RecordedClock& clock = *m_device.clock;
        return SampleAtTime(clock.RecordedAt(m_device.startTime.load()), clock.Now()) >=
               m_sound.End() + EndWaitSamples(m_deliveryLag);
    }

private:
    SoundSession& m_device;
    DWORD m_lastDelivery = 0;
    uint32_t m_trackStart = 0;
    LaneSound m_sound;
    LostDeviceWatch m_watch;
    int64_t m_lostBefore = 0;
    int32_t m_jumpsBefore = 0;
    int64_t m_gapSilenceBefore = 0;
    int32_t m_gapsBefore = 0;
    // The most, in samples, by which a delivered buffer's sound trailed the clock.
    int64_t m_deliveryLag = 0;
};

// The MP3 stream of the recording and the devices that feed it: one device's sound is encoded as
// it comes; two devices' are lined up by track position and mixed first.
class AudioTrack {
public:
    explicit AudioTrack(SoundSession& session) : m_session(session) {}

    bool Create() {
        AudioStreamValues values = MakeAudioStreamValues();
        AVISTREAMINFOA info{};
        info.fccType = values.fccType;
        info.dwFlags = values.flags;
        info.dwScale = values.scale;
        info.dwRate = values.rate;
        info.dwQuality = values.quality;
        info.dwSampleSize = values.sampleSize;
        if (AviFileCreateStream(m_session.file, &m_stream, &info) != AVIERR_OK || m_stream == nullptr) {
            m_stream = nullptr;
            return false;
        }
        Mp3FormatRecord format = MakeMp3FormatRecord();
        AviStreamSetFormat(m_stream, 0, &format, sizeof(format));
        return true;
    }

    // Once the devices record: the first device's lane, and the second's placed by its start.
    void AddLanes() {
        m_lanes.reserve(sound_mix::kLanes);
        m_lanes.emplace_back(m_session, 0, sound_timeline::kDecoderLeadSamples, 0);
        if (SoundSession* partner = m_session.partner.get()) {
            int64_t offset = SampleAtTime(m_session.startTime.load(), partner->startTime.load());
            LanePlacement placed = PlaceLane(offset, sound_timeline::kDecoderLeadSamples);
            m_lanes.emplace_back(*partner, offset, placed.lead, placed.position);
            m_mix.Place(1, placed.position);
        }
        for (DeviceLane& lane : m_lanes) {
            lane.SetTrackStart(m_session.startTime.load());
        }
        m_session.report.mixedDevices = static_cast<int32_t>(m_lanes.size());
        m_wakesSeen = m_session.clock->Wakes();
    }

    size_t Lanes() const { return m_lanes.size(); }
    DeviceLane& Lane(size_t index) { return m_lanes[index]; }

    // The lane of a delivered buffer's device; -1 for a message that delivers none of ours.
    int LaneOf(const MSG& message, WAVEHDR** header) {
        for (size_t i = 0; i < m_lanes.size(); ++i) {
            if ((*header = TakeDeliveredHeader(m_lanes[i].Device(), message)) != nullptr) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The part of a delivered buffer that belongs in the track, encoded and written (after the
    // mix, when there are two devices).
    void WriteDelivered(int lane, const WAVEHDR& header) {
        const int16_t* samples = nullptr;
        uint32_t frames = 0;
        if (!m_lanes[lane].Take(header, &samples, &frames)) {
            return;
        }
        if (m_lanes.size() == 1) {
            Encode(samples, frames);
            return;
        }
        m_mix.Add(lane, samples, frames);
        m_mixed.clear();
        m_mix.Take(m_mixed);
        Encode(m_mixed.data(), static_cast<uint32_t>(m_mixed.size() / 2));
    }

    void ObserveDevices() {
        for (DeviceLane& lane : m_lanes) {
            if (!lane.Watch().GivenUp()) {
                lane.ObserveDevice();
            }
        }
    }

    // After a wake of the machine, each device is watched: one that was lost is opened again and
    // goes on where the track stands, the sound it could not deliver silence in the track; one
    // that cannot be had back is told once and the recording goes on without it.
    void WatchDevices() {
        uint32_t wakes = m_session.clock->Wakes();
        if (wakes != m_wakesSeen) {
            m_wakesSeen = wakes;
            for (DeviceLane& lane : m_lanes) {
                lane.Watch().Wake(timeGetTime());
            }
        }
        for (size_t i = 0; i < m_lanes.size(); ++i) {
            if (m_lanes[i].Watch().Lost(timeGetTime())) {
                Reopen(i);
            }
        }
    }

    // A device of two that has stopped delivering, not yet told: told once, by its name; the
    // other goes on in the mix. One watched after a wake is the watch's to tell.
    void TellStoppedDevices() {
        for (size_t i = 0; i < m_lanes.size() && m_lanes.size() > 1; ++i) {
            uint32_t bit = 1u << i;
            if ((m_stopped & bit) == 0 && !m_lanes[i].Watch().Watching() && m_mix.LeftBehind(static_cast<int>(i))) {
                m_stopped |= bit;
                m_session.report.stoppedDevices = static_cast<int32_t>(m_stopped);
                ShowSoundNoticeAbout(encoded_text::kSoundPairDeviceStopped, m_lanes[i].Device().deviceName);
            }
        }
    }

    // The stop, when first seen: the track ends where the capture loop's last frame ends.
    void NoteStop() {
        if (m_lanes.empty() || m_lanes[0].HasEnd() || m_session.stopRequested.load() == 0) {
            return;
        }
        int64_t end = TrackEndForPicture(m_session.pictureEnd.load(), m_session.framesPerSecond);
        for (DeviceLane& lane : m_lanes) {
            lane.SetEnd(end);
        }
    }

    int64_t End() const { return m_lanes.empty() ? 0 : m_lanes[0].End(); }

    // Every device still delivering has recorded past the track's end.
    bool EndRecorded() {
        for (size_t i = 0; i < m_lanes.size(); ++i) {
            if ((m_stopped & (1u << i)) == 0 && !m_lanes[i].EndRecorded()) {
                return false;
            }
        }
        return true;
    }

    // The rest of the mix, silence for a track the devices fell a little short of, then the
    // encoder's last frames.
    void Flush() {
        if (m_lanes.size() > 1) {
            m_mixed.clear();
            m_mix.Drain(m_mixed);
            if (!m_mixed.empty()) {
                Encode(m_mixed.data(), static_cast<uint32_t>(m_mixed.size() / 2));
            }
            m_session.report.limitedSamples = m_mix.Limiter().LimitedFrames();
        }
        if (!m_lanes.empty() && m_lanes[0].HasEnd()) {
            // The track's position 0 is the first device's sample after the decoder's lead.
            int64_t end = m_lanes[0].End() - sound_timeline::kDecoderLeadSamples;
            if (m_lanes.size() == 1 && m_lanes[0].Watch().GivenUp()) {
                // The device that could not be had back: the track still lasts as long as the picture.
                EncodeSilence(end - m_lanes[0].Cursor());
            } else {
                // A track the devices fell a little short of at the stop (sound_timeline.h).
                int64_t fill = TailFillSamples(m_encoded, end);
                m_session.report.tailFillSamples = fill;
                EncodeSilence(fill);
            }
        }
        m_session.mp3ByteCount = lame_encode_flush(m_session.encoder, m_session.mp3Buffer, kFlushBytes);
        Write();
        while (m_chunks.Rest(m_chunk)) {
            WriteChunk();
        }
    }

    void Release() {
        if (m_stream != nullptr) {
            AviStreamRelease(m_stream);
            m_stream = nullptr;
        }
    }

private:
    void Reopen(size_t index) {
        DeviceLane& lane = m_lanes[index];
        SoundSession& device = lane.Device();
        char line[256];
        if (!lane.Watch().ReopenedSinceWake() && ReopenSoundDevice(device, GetCurrentThreadId())) {
            RunJoin join = lane.Restart();
            if (m_lanes.size() == 1) {
                EncodeSilence(join.silence);
            } else {
                m_mix.Place(static_cast<int>(index), join.position);
            }
            std::snprintf(line, sizeof(line),
                          "vant sound: %s lost after a wake (%d failed calls, last %d), opened again: %lld "
                          "samples of silence\n",
                          device.deviceName.c_str(), device.report.failedCalls, device.report.lastFailure,
                          static_cast<long long>(join.silence));
            OutputDebugStringA(line);
            return;
        }
        lane.Watch().GiveUp();
        m_stopped |= 1u << index;
        m_session.report.stoppedDevices = static_cast<int32_t>(m_stopped);
        std::snprintf(line, sizeof(line), "vant sound: %s lost after a wake, could not be opened again\n",
                      device.deviceName.c_str());
        OutputDebugStringA(line);
        if (m_lanes.size() == 1) {
            ShowSoundNotice(encoded_text::kSoundDeviceFailed);
        } else {
            m_mix.End(static_cast<int>(index));
            ShowSoundNoticeAbout(encoded_text::kSoundPairOpenFailed, device.deviceName);
        }
    }

    // Silence of `frames` samples into a track of one device, a second at a time.
    void EncodeSilence(int64_t frames) {
        if (frames <= 0) {
            return;
        }
        std::vector<int16_t> silence(static_cast<size_t>(sound_timeline::kSampleRate) * 2, 0);
        while (frames > 0) {
            uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(frames, sound_timeline::kSampleRate));
            Encode(silence.data(), piece);
            frames -= piece;
        }
    }

    void Encode(const int16_t* samples, uint32_t frames) {
        m_encoded += frames;
        m_session.mp3ByteCount =
            EncodeSound(m_session.encoder, m_session.mp3Buffer, frames * sound_timeline::kBytesPerFrame, samples);
        Write();
    }

    // The encoder's bytes go into the track in chunks of whole frames, each written as soon as
    // it is complete: the file's writer lays them beside their picture.
    void Write() {
        StreamWrite write = StreamWriteFor(m_session.mp3ByteCount);
        if (!write.write) {
            return;
        }
        m_chunks.Add(m_session.mp3Buffer, static_cast<size_t>(write.bytes));
        while (m_chunks.Next(m_chunk)) {
            WriteChunk();
        }
    }

    void WriteChunk() {
        StreamWrite write = StreamWriteFor(static_cast<int32_t>(m_chunk.size()));
        AviStreamWrite(m_stream, StreamWriteStart(m_position, kAviStreamEnd), write.samples, m_chunk.data(),
                       write.bytes, 0, nullptr, nullptr);
        m_position += write.samples;
    }

    SoundSession& m_session;
    AviStream* m_stream = nullptr;
    int64_t m_position = 0; // outgrows a LONG after 74.6 h
    int64_t m_encoded = 0;  // samples handed to the encoder
    std::vector<DeviceLane> m_lanes;
    SoundMix m_mix;
    // Lanes told as stopped, one bit each.
    uint32_t m_stopped = 0;
    // The clock's wakes the devices were last watched for.
    uint32_t m_wakesSeen = 0;
    // What the mix hands out for one delivered buffer, on its way to the encoder.
    std::vector<int16_t> m_mixed;
    mp3::Chunker m_chunks;
    std::vector<uint8_t> m_chunk;
};

// For a debugger and the tests: how the sound of the recording went (the gaps of both devices).
void ReportSound(const SoundSession& session) {
    const SoundCaptureReport& r = session.report;
    int64_t gapSilence = r.gapSilence;
    int gaps = r.gaps;
    if (session.partner) {
        gapSilence += session.partner->report.gapSilence;
        gaps += session.partner->report.gaps;
    }
    char text[360];
    std::snprintf(text, sizeof text,
                  "vant sound: %d buffers, at most %u ms apart, %lld samples late at most, %lld samples lost and "
                  "made up, %lld samples of silence at the end, %u ms from the stop to the end, %lld samples of "
                  "silence in %d gaps\n",
                  static_cast<int>(r.deliveries), static_cast<unsigned>(r.longestGapMs),
                  static_cast<long long>(r.deliveryLag), static_cast<long long>(r.driftLost),
                  static_cast<long long>(r.tailFillSamples), static_cast<unsigned>(r.stopToEndMs),
                  static_cast<long long>(gapSilence), gaps);
    OutputDebugStringA(text);
}

// One look at the queue: a delivered buffer is written, and handed back unless the stop was asked for.
void TakeOneMessage(AudioTrack& track, bool requeue) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        return;
    }
    WAVEHDR* header = nullptr;
    int lane = track.LaneOf(message, &header);
    if (lane < 0) {
        return;
    }
    track.NoteStop();
    track.WriteDelivered(lane, *header);
    DeviceLane& owner = track.Lane(static_cast<size_t>(lane));
    if (requeue && !RequeueSoundBuffer(owner.Device(), header)) {
        owner.Failed(MMSYSERR_ERROR);
    }
}

int HeadersAtDevices(AudioTrack& track) {
    int count = 0;
    for (size_t i = 0; i < track.Lanes(); ++i) {
        count += HeadersAtDevice(track.Lane(i).Device());
    }
    return count;
}

// After the stop request: the devices' last headers, the partial ones with the sound up to the stop.
void TakeBackHeaders(AudioTrack& track) {
    for (size_t i = 0; i < track.Lanes(); ++i) {
        StopSoundDevice(track.Lane(i).Device());
    }
    DWORD lastProgress = GetTickCount();
    int atDevice = HeadersAtDevices(track);
    while (atDevice > 0 && GetTickCount() - lastProgress < kHeaderReturnLimitMs) {
        TakeOneMessage(track, false);
        int now = HeadersAtDevices(track);
        if (now < atDevice) {
            atDevice = now;
            lastProgress = GetTickCount();
        } else {
            Sleep(kLoopSleepMs);
        }
    }
    // A header that came with its message still in the queue.
    MSG message;
    while (PeekMessageA(&message, nullptr, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE)) {
        WAVEHDR* header = nullptr;
        int lane = track.LaneOf(message, &header);
        if (lane >= 0) {
            track.WriteDelivered(lane, *header);
        }
    }
}

// The thread's part of the session: from the handshake to the end of the track.
void RunSoundThread(SoundSession& session) {
    // The device posts to this thread's queue: make it before anyone learns the thread's id.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    AudioTrack track(session);
    if (!track.Create()) {
        session.MoveStart(AudioStart::starting, AudioStart::failed);
        return;
    }
    if (!session.MoveStart(AudioStart::starting, AudioStart::ready)) {
        track.Release();
        return;
    }
    // SoundCapture::Start opens and starts the devices, or gives up.
    while (session.start.load() == AudioStart::ready) {
        session.leftReady.Wait(kDeviceDecisionLookMs);
    }
    if (session.start.load() != AudioStart::deviceStarted) {
        track.Release();
        return;
    }
    track.AddLanes();

    // The stop is looked for on every pass, not only with a delivered buffer: a device that
    // stopped delivering (removed, sound server gone) must not hold the recording up.
    while (session.stopRequested.load() == 0) {
        TakeOneMessage(track, true);
        track.ObserveDevices();
        track.WatchDevices();
        track.TellStoppedDevices();
        Sleep(kLoopSleepMs);
    }
    DWORD stopSeen = GetTickCount();
    track.NoteStop();
    // The picture may end a little after the request: keep the devices recording until then.
    DWORD waitBegin = GetTickCount();
    while (!track.EndRecorded() && GetTickCount() - waitBegin < kEndWaitLimitMs) {
        TakeOneMessage(track, true);
        // A device that stalled shortly before the stop: its gap is still found.
        track.ObserveDevices();
        Sleep(kLoopSleepMs);
    }
    TakeBackHeaders(track);
    for (size_t i = 0; i < track.Lanes(); ++i) {
        CloseSoundDevice(track.Lane(i).Device());
    }
    track.Flush();
    track.Release();
    session.report.trackEndSample = track.End();
    session.report.stopToEndMs = GetTickCount() - stopSeen;
    ReportSound(session);
}

} // namespace

UINT __cdecl AudioThread(LPVOID parameter) {
    // The thread's own hold: the session's objects outlive it only as long as someone else holds them.
    std::shared_ptr<SoundSession> session;
    {
        auto* handed = static_cast<std::shared_ptr<SoundSession>*>(parameter);
        session = std::move(*handed);
        delete handed;
    }
    RunSoundThread(*session);
    session->finished.store(1);
    return 0;
}

int32_t EncodeSound(lame_global_struct* encoder, uint8_t* mp3Buffer, uint32_t byteCount, const void* samples) {
    uint32_t frames = FramesInBytes(byteCount);
    return lame_encode_buffer_interleaved(encoder, static_cast<short*>(const_cast<void*>(samples)),
                                          static_cast<int>(frames), mp3Buffer, EncodeCapacity(frames));
}
