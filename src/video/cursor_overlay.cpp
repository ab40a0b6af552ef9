// Cursor overlay: the cursor image with its mask at its own size, hotspot on the pointer
// position, animated cursors stepped with time.
#include "video/cursor_overlay.h"

#include "video/click_overlay.h"
#include "video/cursor_animation.h"

#include <mmsystem.h>

#include <vector>

namespace {

// What is known of the last cursor drawn. GetIconInfo hands out copies of the cursor's bitmaps,
// which cost more than the drawing itself when made every frame; a cursor handle's hotspot and
// steps do not change. Used by the recording thread only (under the grabber lock).
struct CursorFacts {
    HCURSOR cursor = nullptr;
    POINT hotspot{0, 0};
    std::vector<uint32_t> stepMs; // empty: not animated, or its rate is not known
};
CursorFacts lastCursor;
PointerAnimation animation;

// user32's GetCursorFrameInfo: not in the SDK, present on Windows since XP and in Wine. Gives an
// animated cursor's step count and each step's rate in jiffies; a still cursor has one step.
using CursorFrameInfoEntry = HCURSOR(WINAPI*)(HCURSOR, DWORD, DWORD, DWORD*, DWORD*);

CursorFrameInfoEntry FrameInfoEntry() {
    static CursorFrameInfoEntry entry = reinterpret_cast<CursorFrameInfoEntry>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetCursorFrameInfo")));
    return entry;
}

// No animated cursor has this many steps; a guard against a reply that makes no sense.
constexpr DWORD kMostSteps = 256;

std::vector<uint32_t> StepsOf(HCURSOR cursor) {
    std::vector<uint32_t> steps;
    CursorFrameInfoEntry entry = FrameInfoEntry();
    DWORD rate = 0, count = 0;
    if (entry == nullptr || entry(cursor, 0, 0, &rate, &count) == nullptr || count < 2 || count > kMostSteps) {
        return steps;
    }
    for (DWORD i = 0; i < count; ++i) {
        rate = 0;
        DWORD ignored = 0;
        if (entry(cursor, 0, i, &rate, &ignored) == nullptr) {
            return std::vector<uint32_t>{};
        }
        steps.push_back(JiffiesToMs(rate));
    }
    return steps;
}

const CursorFacts& FactsOf(HCURSOR cursor) {
    if (cursor == lastCursor.cursor) {
        return lastCursor;
    }
    CursorFacts facts;
    facts.cursor = cursor;
    ICONINFO icon{};
    if (GetIconInfo(cursor, &icon)) {
        facts.hotspot.x = static_cast<LONG>(icon.xHotspot);
        facts.hotspot.y = static_cast<LONG>(icon.yHotspot);
        if (icon.hbmMask != nullptr) {
            DeleteObject(icon.hbmMask);
        }
        if (icon.hbmColor != nullptr) {
            DeleteObject(icon.hbmColor);
        }
    }
    facts.stepMs = StepsOf(cursor);
    lastCursor = facts;
    return lastCursor;
}

} // namespace

BOOL DrawCursorOverlay(HDC dc) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    // A failed query leaves the record unset: nothing to draw from it.
    if (!GetCursorInfo(&cursor)) {
        return FALSE;
    }
    // Under the cursor image, which stays on top. The clicks are marked whatever the image: under
    // Wine the cursor of another process's window is reported as none.
    DrawClickOverlay(dc, cursor.ptScreenPos);
    // A hidden pointer (full-screen video, a game, text entry) is not in the picture.
    if ((cursor.flags & CURSOR_SHOWING) == 0 || cursor.hCursor == nullptr) {
        return FALSE;
    }
    const CursorFacts& facts = FactsOf(cursor.hCursor);
    UINT step = animation.Step(reinterpret_cast<uintptr_t>(cursor.hCursor), timeGetTime(), facts.stepMs);
    // Width and height 0: the cursor's own size (enlarged pointers, high DPI), where DrawIcon
    // would scale it to the icon size and move its hotspot.
    return DrawIconEx(dc, cursor.ptScreenPos.x - facts.hotspot.x, cursor.ptScreenPos.y - facts.hotspot.y,
                      cursor.hCursor, 0, 0, step, nullptr, DI_NORMAL);
}
