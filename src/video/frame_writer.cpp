// Frame writer thread: woken by an event for each frame, writes it into the compressed video
// stream, lowers pendingWrites. A thread started per frame cost about 2 ms of a frame under Wine
// (bench/frame_profile.py).
#include "video/frame_writer.h"

#include "avifile/avi_file.h"
#include "video/video_encoder_setup.h"

#include <initializer_list>

namespace {

// pendingWrites goes back to 0 however the write ends, or the capture loop would wait for ever.
struct PendingWriteDone {
    std::atomic<int32_t>& pending;
    ~PendingWriteDone() { pending.fetch_sub(1); }
};

// The thread is idle when Stop is called (the loop has seen pendingWrites at 0); the limit only
// keeps a writer stuck in the file service from holding the recording for ever.
constexpr DWORD kStopWaitMs = 10000;

} // namespace

FrameWriter::~FrameWriter() {
    Stop();
}

bool FrameWriter::Start() {
    m_stop.store(false);
    m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (m_wake != nullptr && m_done != nullptr) {
        m_thread = AfxBeginThread(ThreadProc, this);
    }
    if (!m_thread) {
        CloseEvents();
        return false;
    }
    return true;
}

bool FrameWriter::Hand(const FrameJob& job, bool unchanged) {
    if (!m_thread) {
        return false;
    }
    m_job = job;
    m_unchanged = unchanged;
    return SetEvent(m_wake) != 0;
}

void FrameWriter::Stop() {
    if (m_thread) {
        m_stop.store(true);
        SetEvent(m_wake);
        m_thread->Wait(kStopWaitMs);
        m_thread.reset();
    }
    CloseEvents();
}

void FrameWriter::CloseEvents() {
    for (HANDLE* event : {&m_wake, &m_done}) {
        if (*event != nullptr) {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
}

void FrameWriter::AwaitWrite(DWORD milliseconds) {
    if (m_done == nullptr) {
        Sleep(milliseconds);
        return;
    }
    WaitForSingleObject(m_done, milliseconds);
}

FrameWriterCounts FrameWriter::Counts() const {
    FrameWriterCounts c;
    c.coded = m_coded.load();
    c.unchanged = m_unchangedCount.load();
    c.failed = m_failed.load();
    return c;
}

UINT __cdecl FrameWriter::ThreadProc(LPVOID self) {
    static_cast<FrameWriter*>(self)->Run();
    return 0;
}

void FrameWriter::Run() {
    while (WaitForSingleObject(m_wake, INFINITE) == WAIT_OBJECT_0 && !m_stop.load()) {
        FrameJob job = m_job;
        bool unchanged = m_unchanged;
        {
            PendingWriteDone done{m_pendingWrites};
            try {
                Write(job, unchanged);
            } catch (...) {
                m_failed.fetch_add(1);
            }
        }
        SetEvent(m_done);
    }
}

void FrameWriter::Write(const FrameJob& job, bool unchanged) {
    // An empty frame shows the last frame stored again: after a frame that was not stored, the
    // same pixels must be coded.
    if (unchanged && m_lastStored && job.frameNumber >= m_codedLead) {
        HRESULT hr = AviStreamWriteRepeat(m_stream, job.frameNumber);
        if (hr == AVIERR_OK) {
            m_unchangedCount.fetch_add(1);
            return;
        }
        if (hr != S_FALSE) {
            m_failed.fetch_add(1);
            return;
        }
        // A key frame is due at this position: coded in full like any other.
    }
    m_lastStored = false;
    FrameSlot slot = m_frames.Slot(job.slot);
    HRESULT hr = AviStreamWrite(m_stream, job.frameNumber, 1, slot.bytes, static_cast<LONG>(slot.size), AVIIF_KEYFRAME,
                                nullptr, nullptr);
    if (hr == AVIERR_OK) {
        m_lastStored = true;
        m_coded.fetch_add(1);
    } else {
        m_failed.fetch_add(1);
    }
}
