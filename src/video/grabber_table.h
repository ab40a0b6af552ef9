// The screen grabbers as rows of one table of operations (open, prove, grab, close), best first:
// the recording takes the first row that opens and proves that it reads the screen, and a test
// can put a row of its own in front (a grabber that fails after N frames). Pure.
#pragma once

#include "video/capture_rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What every grab of a recording needs: the capture rectangle and the display it lies on.
struct GrabGeometry {
    ScreenRect capture;
    ScreenRect display;
};

// One frame slot: capture.height bottom-up rows of capture.width * 4 bytes. When the slot lies in
// a bottom-up 32-bit DIB section of the capture width (the recording's frame buffer), dibSection
// is its HBITMAP and dibTop the slot's top picture row in it, so a GDI grab can copy the screen
// straight into the slot.
struct FrameSlot {
    uint8_t* bytes;
    size_t size;
    void* dibSection = nullptr;
    int32_t dibTop = 0;
};

// One way to read the screen. Close is called after every Open, also after one that failed, and
// leaves nothing behind; Prove and Grab are called only between a successful Open and Close.
class Grabber {
public:
    virtual ~Grabber() = default;
    virtual const char* Name() const = 0;
    virtual bool Open(const GrabGeometry& geometry) = 0;
    // The proof grab: whether the opened grabber really reads the screen (it may use both slots).
    virtual bool Prove(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) = 0;
    // One frame into slot, without the cursor (the recording draws it into the slot after the
    // copy, the same way for every row); false when the screen was not read (the slot then holds
    // no frame).
    virtual bool Grab(const GrabGeometry& geometry, FrameSlot slot) = 0;
    virtual void Close() = 0;
    // Whether the recording draws the cursor into this row's frames even when not asked to.
    virtual bool PointerInEveryFrame() const { return false; }
};

using GrabberTable = std::vector<Grabber*>;

constexpr size_t kNoGrabber = static_cast<size_t>(-1);

// Opens and proves the rows from `from` on; each that fails is closed. The index of the first
// that proved (left open), or kNoGrabber.
size_t OpenFirstProved(const GrabberTable& table, size_t from, const GrabGeometry& geometry, FrameSlot first,
                       FrameSlot second);
