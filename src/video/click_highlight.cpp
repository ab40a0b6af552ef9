// The highlight and ring blended into a BGRA image, and the button tracker.
#include "video/click_highlight.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

using namespace click_highlight;

struct Colour {
    int32_t blue, green, red;
};
// A warm yellow under the pointer, a red ring: both stand out on light and dark screens.
constexpr Colour kHighlightColour{0, 215, 255};
constexpr Colour kRingColour{40, 40, 230};

void Blend(uint8_t* pixel, const Colour& colour, int32_t alpha) {
    if (alpha <= 0) {
        return;
    }
    alpha = std::min(alpha, 255);
    pixel[0] = static_cast<uint8_t>((pixel[0] * (255 - alpha) + colour.blue * alpha + 127) / 255);
    pixel[1] = static_cast<uint8_t>((pixel[1] * (255 - alpha) + colour.green * alpha + 127) / 255);
    pixel[2] = static_cast<uint8_t>((pixel[2] * (255 - alpha) + colour.red * alpha + 127) / 255);
}

} // namespace

void DrawClickHighlight(const BgraImage& image, int32_t x, int32_t y, bool ringShown, uint32_t msSincePress) {
    bool ring = ringShown && msSincePress < kRingMs;
    double progress = ring ? static_cast<double>(msSincePress) / kRingMs : 0.0;
    double ringRadius = kRingFirstRadius + (kRingLastRadius - kRingFirstRadius) * progress;
    // Strong at the press, gone at the end.
    int32_t ringAlpha = static_cast<int32_t>(230 * (1.0 - progress));
    int32_t reach = ring ? kReach : kHighlightRadius;

    int32_t top = std::max(0, y - reach);
    int32_t bottom = std::min(image.height - 1, y + reach);
    int32_t left = std::max(0, x - reach);
    int32_t right = std::min(image.width - 1, x + reach);
    for (int32_t row = top; row <= bottom; ++row) {
        uint8_t* line = image.pixels + static_cast<ptrdiff_t>(row) * image.stride;
        for (int32_t column = left; column <= right; ++column) {
            double dx = column - x;
            double dy = row - y;
            double distance = std::sqrt(dx * dx + dy * dy);
            uint8_t* pixel = line + static_cast<ptrdiff_t>(column) * 4;
            if (distance < kHighlightRadius) {
                double fall = distance / kHighlightRadius;
                Blend(pixel, kHighlightColour, static_cast<int32_t>(kHighlightAlpha * (1.0 - fall * fall)));
            }
            if (ring) {
                // Full inside the band, a one-pixel soft edge on either side.
                double fromBand = std::fabs(distance - ringRadius) - kRingWidth / 2.0;
                double cover = std::clamp(1.0 - fromBand, 0.0, 1.0);
                Blend(pixel, kRingColour, static_cast<int32_t>(ringAlpha * cover));
            }
        }
    }
}

void ClickTracker::Look(uint32_t now, bool down, bool pressedSince) {
    // Held on from the last look is no new press, unless the system saw it go down again.
    if ((down && !m_wasDown) || pressedSince) {
        m_pressed = true;
        m_pressTime = now;
    }
    m_wasDown = down;
}

bool ClickTracker::Ring(uint32_t now, uint32_t* msSincePress) const {
    if (!m_pressed) {
        return false;
    }
    uint32_t age = now - m_pressTime;
    if (age >= click_highlight::kRingMs) {
        return false;
    }
    *msSincePress = age;
    return true;
}
