// Cursor overlay: the cursor image with its mask, hotspot on the pointer position.
#include "video/cursor_overlay.h"

#include "video/click_overlay.h"

namespace {

// The hotspot of the last cursor drawn. GetIconInfo hands out copies of the cursor's bitmaps,
// which cost more than the drawing itself when made every frame; a cursor handle's hotspot does
// not change. Used under the grabber lock only.
struct Hotspot {
    HCURSOR cursor = nullptr;
    POINT at{0, 0};
};
Hotspot lastHotspot;

POINT HotspotOf(HCURSOR cursor) {
    if (cursor != nullptr && cursor == lastHotspot.cursor) {
        return lastHotspot.at;
    }
    POINT at{0, 0};
    ICONINFO icon{};
    if (GetIconInfo(cursor, &icon)) {
        at.x = static_cast<LONG>(icon.xHotspot);
        at.y = static_cast<LONG>(icon.yHotspot);
        if (icon.hbmMask != nullptr) {
            DeleteObject(icon.hbmMask);
        }
        if (icon.hbmColor != nullptr) {
            DeleteObject(icon.hbmColor);
        }
        lastHotspot = Hotspot{cursor, at};
    }
    return at;
}

} // namespace

BOOL DrawCursorOverlay(HDC dc) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    // A failed query leaves the record unset: nothing to draw from it.
    if (!GetCursorInfo(&cursor)) {
        return FALSE;
    }
    POINT hotspot = HotspotOf(cursor.hCursor);
    // Under the cursor image, which stays on top.
    DrawClickOverlay(dc, cursor.ptScreenPos);
    return DrawIcon(dc, cursor.ptScreenPos.x - hotspot.x, cursor.ptScreenPos.y - hotspot.y, cursor.hCursor);
}
