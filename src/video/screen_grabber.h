// The screen grabbers of this system as rows of the grabber table: Direct3D 9 first, DirectDraw
// next, GDI last (under Wine neither of the first two reads the screen). The proof of which row
// works on the current display mode is made ahead, at start-up and after a display change, so a
// recording finds a proved grabber at Start; the recording's grab goes through a failover that
// reopens a grabber whose surface went away.
#pragma once

#include "video/grab_proof.h"
#include "video/grabber_failover.h"
#include "video/grabber_table.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The proof grab that the three rows share: two grabs, each over the grabber's surface filled
// with its own sentinel first, must leave no pixel of the readable area with its sentinel in
// both; and, but for the GDI grabber itself, a third grab must agree with a GDI copy of the same
// area that is varied enough to tell a real read from a constant output.
class SurfaceGrabber : public Grabber {
public:
    bool Prove(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) override;

protected:
    // Fills the readable part of the grabber's surface with a sentinel; afterCopy: its value in
    // a slot.
    virtual bool FillSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy) = 0;
    // One grab, with or without the cursor as asked.
    virtual bool GrabInto(const GrabGeometry& geometry, FrameSlot slot, bool withCursor) = 0;
    virtual bool ComparedWithGdi() const { return true; }
};

// What the rows take from the program: the window that Direct3D 9 and DirectDraw attach to (the
// control window), and the DirectDraw library and its creation entry by name (from the
// configuration record). Set before the first proof; a test program that sets nothing gets no
// window and no DirectDraw.
struct GrabberSettings {
    HWND window = nullptr;
    std::string ddrawLibraryName;
    std::string ddrawEntryName;
};
void SetGrabberSettings(const GrabberSettings& settings);
GrabberSettings CurrentGrabberSettings();

// The rows. Each is one set of objects: used by one thread at a time (under the grabber lock of
// screen_grabber.cpp, but for the tests that use them directly).
Grabber& Direct3D9Grabber();
Grabber& DirectDrawGrabber();
Grabber& GdiGrabber();
// A one-off GDI copy of the capture rectangle without cursor: the proof grab's reference.
bool GrabGdiReference(const GrabGeometry& geometry, FrameSlot slot);

// The rows of this system, best first.
const GrabberTable& ScreenGrabbers();

// The display as it is now: (0, 0) and the current mode's size.
ScreenRect CurrentDisplay();

// Finds the first row that proves on the current display mode (capturing the whole display)
// and keeps its place for the recordings; does nothing when the mode was proved already. Waits
// while a recording uses the grabbers.
void ProveGrabbersAhead();
// ProveGrabbersAhead once the settings' window shows (or after at most a second): the proof
// takes most of a second of the machine under Wine, and the window comes first.
void ProveGrabbersAfterStartUp();
// Thread procedure around ProveGrabbersAhead, for a display change.
UINT __cdecl GrabberProofThread(LPVOID);

// The grabber of one recording, from Start to its end: opened from the row proved for this
// display mode (proving again first when the mode has changed), proved on the capture rectangle
// as at set-up, and behind a GrabberFailover. When no row reads the screen it tells the user and
// hands the end of the program (exit code 1) to the window's thread; then IsOpen is false and
// the recording unwinds.
class RecordingGrabber {
public:
    RecordingGrabber(const GrabGeometry& geometry, FrameSlot first, FrameSlot second);
    ~RecordingGrabber();
    RecordingGrabber(const RecordingGrabber&) = delete;
    RecordingGrabber& operator=(const RecordingGrabber&) = delete;

    bool Grab(uint32_t now, FrameSlot slot, bool withCursor) { return m_failover.Grab(now, slot, withCursor); }
    bool IsOpen() const { return m_failover.Current() != kNoGrabber; }
    // The row in use ("none" while no grabber reads the screen).
    const char* Name() const;

private:
    struct Held {
        Held();
        ~Held();
    } m_held; // the grabber lock, first member: taken before the grabber opens, let go after it closes
    GrabberFailover m_failover;
};
