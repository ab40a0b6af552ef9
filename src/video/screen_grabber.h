// The screen grabbers of a recording: Direct3D 9 first, DirectDraw when no Direct3D 9 device
// can be made, and GDI when neither of them proves that it reads the screen. Each grabber fills
// one frame slot per call; OpenScreenGrabber makes the choice for a recording.
#pragma once

#include "video/capture_rect.h"
#include "video/frame_rows.h"
#include "video/grab_proof.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// What every grab of a recording needs: the capture rectangle and the display it lies on.
struct GrabGeometry {
    ScreenRect capture;
    ScreenRect display;
};

// One frame slot: capture.height bottom-up rows of capture.width * 4 bytes.
struct FrameSlot {
    uint8_t* bytes;
    size_t size;
};

// Direct3D 9: the device on the default adapter, and a display-sized system-memory surface that
// receives its front buffer.
bool InitDirect3D9();
bool CreateDirect3DSurface();
bool FillDirect3D9Surface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy);
bool GrabDirect3D9Frame(const GrabGeometry& geometry, FrameSlot slot, bool withCursor);
void ReleaseDirect3D9();

// DirectDraw: the primary surface, blitted into an off-screen surface of the capture size.
bool InitDirectDraw();
bool FillDirectDrawSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy);
bool GrabDirectDrawFrame(const GrabGeometry& geometry, FrameSlot slot, bool withCursor);
void ReleaseDirectDraw();

// GDI: the screen's device context copied into a 32-bit DIB section of the capture size.
bool InitGdiGrabber(const GrabGeometry& geometry);
bool FillGdiSurface(const GrabGeometry& geometry, const SentinelColour& colour, uint32_t* afterCopy);
bool GrabGdiFrame(const GrabGeometry& geometry, FrameSlot slot, bool withCursor);
void ReleaseGdiGrabber();
// A one-off GDI copy of the capture rectangle without cursor: the proof grab's reference.
bool GrabGdiReference(const GrabGeometry& geometry, FrameSlot slot);

enum class GrabberPath {
    none, // no video for this recording (the Direct3D 9 surface could not be made)
    direct3D9,
    directDraw,
    gdi,
};

// The proof grab of an opened grabber: two grabs into the two slots, each over a surface filled
// with its own sentinel first, must leave no pixel of the readable area with its sentinel in
// both; and, but for the GDI grabber itself, a third grab must agree with a GDI copy of the same
// area that is varied enough to tell a real read from a constant output.
bool ProveGrabber(GrabberPath path, const GrabGeometry& geometry, FrameSlot first, FrameSlot second);

// Opens the grabber of this recording and proves it (ProveGrabber); one that fails is released
// and the next one tried. When no grabber can be opened, tells the user and
// ends the process with exit code 1.
GrabberPath OpenScreenGrabber(const GrabGeometry& geometry, FrameSlot first, FrameSlot second);

// One frame of the open grabber into slot, the cursor drawn at its place when withCursor (the
// Direct3D 9 path draws it always). False when the screen could not be read or the surface not
// locked: then the slot holds no frame.
bool GrabFrame(GrabberPath path, const GrabGeometry& geometry, FrameSlot slot, bool withCursor);

// Releases the grabber objects of the path.
void ReleaseScreenGrabber(GrabberPath path);
