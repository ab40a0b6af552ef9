// Capture rectangle arithmetic: even sizes, the region interior, intersection.
#include "video/capture_rect.h"

#include <algorithm>
#include <cstdint>

int32_t EvenSize(int32_t size) {
    if (size <= 0) {
        return 0;
    }
    return size - (size & 1);
}

ScreenRect WholeDisplayRect(int32_t displayWidth, int32_t displayHeight) {
    return ScreenRect{0, 0, EvenSize(displayWidth), EvenSize(displayHeight)};
}

namespace {

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

ScreenRect RegionInteriorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int64_t width = static_cast<int64_t>(right) - left - 2 * kRegionFrameBand;
    int64_t height = static_cast<int64_t>(bottom) - top - 2 * kRegionFrameBand;
    return ScreenRect{Saturate(static_cast<int64_t>(left) + kRegionFrameBand),
                      Saturate(static_cast<int64_t>(top) + kRegionFrameBand), EvenSize(Saturate(width)),
                      EvenSize(Saturate(height))};
}

ScreenRect DisplayArea(const ScreenRect& virtualScreen, int32_t primaryWidth, int32_t primaryHeight) {
    if (virtualScreen.IsEmpty()) {
        return ScreenRect{0, 0, std::max(primaryWidth, 0), std::max(primaryHeight, 0)};
    }
    return virtualScreen;
}

ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
    int64_t left = std::max<int64_t>(a.left, b.left);
    int64_t top = std::max<int64_t>(a.top, b.top);
    int64_t right = std::min<int64_t>(static_cast<int64_t>(a.left) + std::max(a.width, 0),
                                      static_cast<int64_t>(b.left) + std::max(b.width, 0));
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.top) + std::max(a.height, 0),
                                       static_cast<int64_t>(b.top) + std::max(b.height, 0));
    if (right <= left || bottom <= top) {
        return ScreenRect{a.left, a.top, 0, 0};
    }
    return ScreenRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                      static_cast<int32_t>(bottom - top)};
}
