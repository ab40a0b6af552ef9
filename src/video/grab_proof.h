// The arithmetic of the proof grab that a screen grabber must pass before a recording uses it.
// A grabber can report success without reading the screen: under Wine Direct3D 9 copies only
// its own swap chain and leaves the rest of the surface as it was, and DirectDraw with a window
// writes black. So a grabber must (1) replace a sentinel in every pixel it is asked for, and
// (2) agree with a GDI copy of the same area, where that copy shows enough variety to tell a
// real read from a constant output. Pure.
#pragma once

#include "video/frame_rows.h"

#include <cstdint>

// The two sentinels, as colours: unlikely on a screen, and far apart.
struct SentinelColour {
    uint8_t blue, green, red;
};
constexpr SentinelColour kFirstSentinel{0x18, 0xC4, 0x38};
constexpr SentinelColour kSecondSentinel{0xE0, 0x20, 0xC8};

// A sentinel's raw value in a layout, as CopySurfaceToSlot turns it into BGRA (low 24 bits).
uint32_t SentinelAfterCopy(const PixelLayout& layout, uint32_t raw);

// Counts the pixels of two slots of `pixels` BGRA pixels each that still hold the first
// sentinel in the first slot and the second in the second: both grabs left them unread.
int64_t CountUnreadPixels(const uint8_t* firstSlot, const uint8_t* secondSlot, int64_t pixels, uint32_t first,
                          uint32_t second);

// Colour difference allowed per channel between a grab and the GDI reference (a 16-bit
// display's conversions differ by a few steps).
constexpr int kReferenceTolerance = 16;
// Share of pixels that must agree with the reference, over all and over the telling pixels.
constexpr double kReferenceAgreement = 0.9;
// The telling pixels are those unlike the reference's commonest colour: a grabber with a
// constant output can agree only with the others. Fewer than this share (or 64 pixels) of them,
// as on a blank screen, prove nothing, and the grabber is not taken.
constexpr double kMinTellingShare = 0.001;

// The commonest colour of a BGRA slot (sampled on a grid of about 4096 points), as
// blue | green << 8 | red << 16.
uint32_t DominantColour(const uint8_t* slot, int64_t pixels);

struct ReferenceComparison {
    int64_t agreeing;        // pixels within kReferenceTolerance of the reference
    int64_t telling;         // reference pixels unlike its commonest colour
    int64_t tellingAgreeing; // of those, the ones the grab agrees with
};

ReferenceComparison CompareWithReference(const uint8_t* grab, const uint8_t* reference, int64_t pixels);

// Whether a grab agrees with the reference closely enough, on enough telling pixels.
bool AgreesWithReference(const uint8_t* grab, const uint8_t* reference, int64_t pixels);
