// Visible clicks in a recording: a soft highlight under the pointer and, for a short moment after
// each button press, a ring that widens and fades. Drawn into the recorded frame only. Pure: the
// drawing works on a 32-bit BGRA image, the tracker on what was seen of the buttons.
#pragma once

#include <cstdint>

namespace click_highlight {
// Radius of the highlight: about a finger tip at desktop sizes.
constexpr int32_t kHighlightRadius = 22;
// Strongest cover of the highlight, at the pointer; it falls off to nothing at the edge.
constexpr int32_t kHighlightAlpha = 110; // of 255
// The ring lasts this long after a press: several frames at 15 frames per second.
constexpr uint32_t kRingMs = 400;
// It widens from the first radius to the last over that time, kRingWidth pixels wide.
constexpr int32_t kRingFirstRadius = 12;
constexpr int32_t kRingLastRadius = 34;
constexpr int32_t kRingWidth = 4;
// Half the side of the square that drawing can touch around the pointer.
constexpr int32_t kReach = kRingLastRadius + kRingWidth;
} // namespace click_highlight

// Rows top-down, 4 bytes per pixel in the order blue, green, red, unused.
struct BgraImage {
    uint8_t* pixels;
    int32_t stride;
    int32_t width;
    int32_t height;
};

// Draws the highlight at (x, y) of image, and the ring when a press was msSincePress ago and
// that is less than kRingMs. Parts outside the image are left out.
void DrawClickHighlight(const BgraImage& image, int32_t x, int32_t y, bool ringShown, uint32_t msSincePress);

// Follows the mouse buttons from one look to the next (a look per frame): a press between two
// looks, short clicks included, counts at the look that sees it.
class ClickTracker {
public:
    // One look at `now` (milliseconds, wrapping): down = a button is held; pressedSince = the
    // system says a button went down since the last look.
    void Look(uint32_t now, bool down, bool pressedSince);
    // True when the ring of the last press is to be shown at `now`; its age goes to msSincePress.
    bool Ring(uint32_t now, uint32_t* msSincePress) const;

private:
    bool m_wasDown = false;
    bool m_pressed = false;
    uint32_t m_pressTime = 0;
};
