// Cursor overlay: the cursor image with its mask, hotspot on the pointer position.
#include "video/cursor_overlay.h"

#include "video/click_overlay.h"

BOOL DrawCursorOverlay(HDC dc) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    // A failed query leaves the record unset: nothing to draw from it.
    if (!GetCursorInfo(&cursor)) {
        return FALSE;
    }
    int x = cursor.ptScreenPos.x;
    int y = cursor.ptScreenPos.y;
    ICONINFO icon{};
    if (GetIconInfo(cursor.hCursor, &icon)) {
        x -= static_cast<int>(icon.xHotspot);
        y -= static_cast<int>(icon.yHotspot);
        // The query hands out copies of both bitmaps; freed here so nothing builds up per frame.
        if (icon.hbmMask != nullptr) {
            DeleteObject(icon.hbmMask);
        }
        if (icon.hbmColor != nullptr) {
            DeleteObject(icon.hbmColor);
        }
    }
    // Under the cursor image, which stays on top.
    DrawClickOverlay(dc, cursor.ptScreenPos);
    return DrawIcon(dc, x, y, cursor.hCursor);
}
