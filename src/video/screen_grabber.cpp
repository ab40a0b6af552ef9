// The table of this system's grabbers, the proof grab they share, the proof made ahead of the
// recordings and the grabber of one recording. Direct3D 9 and DirectDraw can report success
// without reading the screen (under Wine the first copies only its own swap chain, the second
// writes black when given a window), so each grabber must first prove that it reads the screen
// (grab_proof.h).
#include "video/screen_grabber.h"

#include "res/encoded_texts.h"
#include "framework/user_notice.h"
#include "framework/win_lock.h"
#include "video/grabber_outage_seam.h"

#include <vector>

namespace {

// The rows are one set of objects each: the proof ahead and a recording use them one at a time.
WinLock grabberLock;

WinLock settingsLock;
GrabberSettings settings; // under settingsLock

// The display mode that the rows were last proved on, and the first row that proved there.
// Under Wine Direct3D 9 and DirectDraw always fail their proof, and making and releasing a
// device or surfaces there costs 0.7 and 2.7 MB of memory that is never returned and most of
// a second: a recording on a proved mode starts straight at the row that worked.
struct ProvedMode {
    bool valid = false;
    ScreenRect display{0, 0, 0, 0};
    DWORD bitsPerPixel = 0;
    size_t firstRow = 0;
};
ProvedMode provedMode; // under grabberLock

DWORD CurrentBitsPerPixel() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return mode.dmBitsPerPel;
}

bool IsProved(const ScreenRect& display, DWORD bitsPerPixel) {
    return provedMode.valid && provedMode.display.width == display.width &&
           provedMode.display.height == display.height && provedMode.bitsPerPixel == bitsPerPixel;
}

// Under grabberLock.
void ProveMode(const ScreenRect& display, DWORD bitsPerPixel) {
    GrabGeometry whole{display, display};
    size_t bytes = static_cast<size_t>(display.width) * static_cast<size_t>(display.height) * 4;
    std::vector<uint8_t> slots(2 * bytes);
    const GrabberTable& rows = ScreenGrabbers();
    size_t row =
        OpenFirstProved(rows, 0, whole, FrameSlot{slots.data(), bytes}, FrameSlot{slots.data() + bytes, bytes});
    if (row != kNoGrabber) {
        rows[row]->Close();
    }
    // None proved (the screen cannot be read just now): the recording tries every row again.
    provedMode = ProvedMode{true, display, bitsPerPixel, row == kNoGrabber ? 0 : row};
}

void ScreenCannotBeRead() {
    TellUserFatal(encoded_text::kScreenUnreadable, 1);
}

// Under grabberLock: the recording's row, open and proved on its capture rectangle.
size_t OpenForRecording(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    DWORD bitsPerPixel = CurrentBitsPerPixel();
    // A display change that no proof has followed yet (or a Start before the first proof).
    if (!IsProved(geometry.display, bitsPerPixel)) {
        ProveMode(geometry.display, bitsPerPixel);
    }
    size_t row = OpenFirstProved(ScreenGrabbers(), provedMode.firstRow, geometry, first, second);
    if (row == kNoGrabber) {
        ScreenCannotBeRead(); // the program ends; the recording unwinds
    }
    return row;
}

} // namespace

bool SurfaceGrabber::Prove(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) {
    int64_t pixels = static_cast<int64_t>(geometry.capture.width) * geometry.capture.height;
    // Two grabs, each over a surface filled with its own sentinel. A pixel that holds the first
    // sentinel after the first grab and the second after the second was never read.
    uint32_t firstAfter = 0;
    uint32_t secondAfter = 0;
    if (!FillSurface(geometry, kFirstSentinel, &firstAfter) || !GrabInto(geometry, first, false) ||
        !FillSurface(geometry, kSecondSentinel, &secondAfter) || !GrabInto(geometry, second, false) ||
        CountUnreadPixels(first.bytes, second.bytes, pixels, firstAfter, secondAfter) != 0) {
        return false;
    }
    if (!ComparedWithGdi()) {
        return true;
    }
    // A grab taken right after a GDI copy of the same area agrees with it.
    return GrabGdiReference(geometry, second) && GrabInto(geometry, first, false) &&
           AgreesWithReference(first.bytes, second.bytes, pixels);
}

void SetGrabberSettings(const GrabberSettings& given) {
    WinLockGuard guard(settingsLock);
    settings = given;
}

GrabberSettings CurrentGrabberSettings() {
    WinLockGuard guard(settingsLock);
    return settings;
}

const GrabberTable& ScreenGrabbers() {
    // Made on first use under grabberLock (or by a test on its own thread); never destroyed.
    static const GrabberTable* rows =
        new GrabberTable(WithTestOutage(GrabberTable{&Direct3D9Grabber(), &DirectDrawGrabber(), &GdiGrabber()}));
    return *rows;
}

ScreenRect CurrentDisplay() {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return ScreenRect{0, 0, static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)};
}

void ProveGrabbersAhead() {
    WinLockGuard guard(grabberLock);
    ScreenRect display = CurrentDisplay();
    DWORD bitsPerPixel = CurrentBitsPerPixel();
    if (!IsProved(display, bitsPerPixel)) {
        ProveMode(display, bitsPerPixel);
    }
}

void ProveGrabbersAfterStartUp() {
    // The dialog shows as soon as its initialisation returns; a poll ends the wait in any case.
    constexpr DWORD kShowWaitMs = 1000;
    constexpr DWORD kShowPollMs = 10;
    HWND window = CurrentGrabberSettings().window;
    for (DWORD waited = 0; waited < kShowWaitMs && !IsWindowVisible(window); waited += kShowPollMs) {
        Sleep(kShowPollMs);
    }
    ProveGrabbersAhead();
}

UINT __cdecl GrabberProofThread(LPVOID) {
    ProveGrabbersAhead();
    return 0;
}

RecordingGrabber::Held::Held() {
    grabberLock.lock();
}

RecordingGrabber::Held::~Held() {
    grabberLock.unlock();
}

RecordingGrabber::RecordingGrabber(const GrabGeometry& geometry, FrameSlot first, FrameSlot second)
    : m_held(), m_failover(ScreenGrabbers(), OpenForRecording(geometry, first, second), geometry) {}

RecordingGrabber::~RecordingGrabber() {
    m_failover.Close();
}

const char* RecordingGrabber::Name() const {
    size_t row = m_failover.Current();
    return row == kNoGrabber ? "none" : ScreenGrabbers()[row]->Name();
}
