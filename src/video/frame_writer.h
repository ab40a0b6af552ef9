// The frame writer: one long-lived thread per recording, woken once per frame, that writes one
// slot of the frame buffer at its position into the compressed video stream while the capture
// loop grabs the next frame into the other slot. It is made with the stream, the frame buffer and
// the pending count it works on. At most one write is in flight (pendingWrites is 0 or 1); a
// frame that shows what the frame before it showed costs no coding.
#pragma once

#include <windows.h>

#include "framework/afx_thread.h"
#include "video/paced_passes.h"

#include <atomic>
#include <cstdint>
#include <memory>

// How the frames of one recording went; read after Stop.
struct FrameWriterCounts {
    int32_t coded = 0;     // frames through the codec
    int32_t unchanged = 0; // frames stored as empty frames: nothing had changed on the screen
    int32_t failed = 0;    // writes that the stream refused
};

// The first positions of a recording are all coded, even when nothing changed: ffmpeg guesses a
// file's frame rate from the time steps between its first 20 or so packets, and an empty frame
// is no packet to it, so a recording that begins on a still screen read as 8 or 3 frames a second
// (and was transcoded at that rate). Two seconds at 15 fps; a still frame codes in a few ms.
constexpr int32_t kCodedLeadPositions = 30;

struct AviStream;
class FrameBuffer;

class FrameWriter {
public:
    // Writes the slots of frames into stream, lowering pendingWrites after each write.
    FrameWriter(AviStream* stream, const FrameBuffer& frames, std::atomic<int32_t>& pendingWrites,
                int32_t codedLead = kCodedLeadPositions)
        : m_stream(stream), m_frames(frames), m_pendingWrites(pendingWrites), m_codedLead(codedLead) {}
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Starts the thread; false when it cannot be made (then no frame can be handed).
    bool Start();
    // Hands the job's slot to the thread; the caller has raised pendingWrites, which the thread
    // lowers when the write is done. unchanged: the slot holds the same pixels as the frame
    // written before it. False when no thread runs.
    bool Hand(const FrameJob& job, bool unchanged);
    // Ends the thread once it is idle (after pendingWrites is 0).
    void Stop();
    // Waits at most milliseconds for the end of a write (one that ended since the last wait
    // counts too). The capture loop would otherwise find the end only at its next look, up to
    // a poll period late: at 30 fps a third of a frame's time.
    void AwaitWrite(DWORD milliseconds);

    FrameWriterCounts Counts() const;

private:
    static UINT __cdecl ThreadProc(LPVOID self);
    void Run();
    void Write(const FrameJob& job, bool unchanged);
    void CloseEvents();

    AviStream* const m_stream;
    const FrameBuffer& m_frames;
    std::atomic<int32_t>& m_pendingWrites;
    const int32_t m_codedLead; // positions before this are coded whatever they show
    HANDLE m_wake = nullptr;   // auto-reset: one wake per handed frame, or the stop
    HANDLE m_done = nullptr;   // auto-reset: set after each write, once pendingWrites is lowered
    std::unique_ptr<CWinThread> m_thread;
    std::atomic<bool> m_stop{false};
    // Set by Hand before the wake, read by the thread after it: the event orders the two.
    FrameJob m_job{0, 0};
    bool m_unchanged = false;
    bool m_lastStored = false; // the thread's own: the last frame handed was stored
    std::atomic<int32_t> m_coded{0};
    std::atomic<int32_t> m_unchangedCount{0};
    std::atomic<int32_t> m_failed{0};
};
