// The choice of a recording's screen grabber, with the proof grab, and the per-frame dispatch
// to the chosen one. Direct3D 9 and DirectDraw can report success without reading the screen
// (under Wine the first copies only its own swap chain, the second writes black when given a
// window), so each grabber must first prove that it reads the screen (grab_proof.h).
#include "video/screen_grabber.h"

#include "app/encoded_texts.h"
#include "app/tell_user.h"
#include "recording/recorder_state.h"

#include <cstring>

namespace {

using FillProc = bool (*)(const GrabGeometry&, const SentinelColour&, uint32_t*);
using GrabProc = bool (*)(const GrabGeometry&, FrameSlot, bool);

// Two grabs, each over a surface filled with its own sentinel. A pixel that holds the first
// sentinel after the first grab and the second after the second was never read.
bool ProveWith(FillProc fill, GrabProc grab, const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    uint32_t firstAfter = 0;
    uint32_t secondAfter = 0;
    if (!fill(geometry, kFirstSentinel, &firstAfter) || !grab(geometry, first, false)) {
        return false;
    }
    if (!fill(geometry, kSecondSentinel, &secondAfter) || !grab(geometry, second, false)) {
        return false;
    }
    int64_t pixels = static_cast<int64_t>(geometry.capture.width) * geometry.capture.height;
    return CountUnreadPixels(first.bytes, second.bytes, pixels, firstAfter, secondAfter) == 0;
}

// A grab taken right after a GDI copy of the same area agrees with it.
bool MatchesReference(GrabProc grab, const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    int64_t pixels = static_cast<int64_t>(geometry.capture.width) * geometry.capture.height;
    return GrabGdiReference(geometry, second) && grab(geometry, first, false) &&
           AgreesWithReference(first.bytes, second.bytes, pixels);
}

// Grabbers that were made but failed their proof on the current display mode. Under Wine they
// always fail, and making and releasing a Direct3D 9 device or DirectDraw surfaces there costs
// 0.7 and 2.7 MB of memory that is never returned, and most of a second: later recordings on
// the same display go straight to the grabber that worked.
struct UnprovedGrabbers {
    ScreenRect display{0, 0, 0, 0};
    bool direct3D9 = false;
    bool directDraw = false;
};
UnprovedGrabbers unproved;

void ScreenCannotBeRead() {
    TellUserFatal(encoded_text::kScreenUnreadable, 1);
}

} // namespace

bool ProveGrabber(GrabberPath path, const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    switch (path) {
    case GrabberPath::direct3D9:
        return ProveWith(FillDirect3D9Surface, GrabDirect3D9Frame, geometry, first, second) &&
               MatchesReference(GrabDirect3D9Frame, geometry, first, second);
    case GrabberPath::directDraw:
        return ProveWith(FillDirectDrawSurface, GrabDirectDrawFrame, geometry, first, second) &&
               MatchesReference(GrabDirectDrawFrame, geometry, first, second);
    case GrabberPath::gdi:
        return ProveWith(FillGdiSurface, GrabGdiFrame, geometry, first, second);
    case GrabberPath::none:
        break;
    }
    return false;
}

GrabberPath OpenScreenGrabber(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    const ScreenRect& d = geometry.display;
    if (unproved.display.width != d.width || unproved.display.height != d.height) {
        unproved = UnprovedGrabbers{d};
    }
    if (!unproved.direct3D9 && InitDirect3D9()) {
        if (!CreateDirect3DSurface()) {
            ReleaseDirect3D9();
            return GrabberPath::none;
        }
        if (ProveGrabber(GrabberPath::direct3D9, geometry, first, second)) {
            return GrabberPath::direct3D9;
        }
        ReleaseDirect3D9();
        // A device that does not read the screen counts as none: on to DirectDraw.
        unproved.direct3D9 = true;
    }
    if (!unproved.directDraw && InitDirectDraw()) {
        std::memset(&recorderState.ddLockDesc, 0, sizeof(recorderState.ddLockDesc));
        recorderState.ddLockDesc.dwSize = sizeof(recorderState.ddLockDesc);
        if (ProveGrabber(GrabberPath::directDraw, geometry, first, second)) {
            return GrabberPath::directDraw;
        }
        unproved.directDraw = true;
    }
    ReleaseDirectDraw();
    if (InitGdiGrabber(geometry) && ProveGrabber(GrabberPath::gdi, geometry, first, second)) {
        return GrabberPath::gdi;
    }
    ReleaseGdiGrabber();
    ScreenCannotBeRead();
    return GrabberPath::none;
}

bool GrabFrame(GrabberPath path, const GrabGeometry& geometry, FrameSlot slot, bool withCursor) {
    switch (path) {
    case GrabberPath::direct3D9:
        return GrabDirect3D9Frame(geometry, slot, true);
    case GrabberPath::directDraw:
        return GrabDirectDrawFrame(geometry, slot, withCursor);
    case GrabberPath::gdi:
        return GrabGdiFrame(geometry, slot, withCursor);
    case GrabberPath::none:
        break;
    }
    return false;
}

void ReleaseScreenGrabber(GrabberPath path) {
    switch (path) {
    case GrabberPath::direct3D9:
        ReleaseDirect3D9();
        break;
    case GrabberPath::directDraw:
        ReleaseDirectDraw();
        break;
    case GrabberPath::gdi:
        ReleaseGdiGrabber();
        break;
    case GrabberPath::none:
        break;
    }
}
