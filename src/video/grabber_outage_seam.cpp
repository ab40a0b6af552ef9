// The outage of the test seam: one per process, shared by all wrapped rows.
#include "video/grabber_outage_seam.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The flags move one way: neither set while grabs are counted, begun while grabs fail, then over
// once a late enough Open clears the way. Nothing resets them, so a process has at most one
// outage.
struct Outage {
    long afterFrames = 0;
    DWORD lengthMs = 0;
    long grabbed = 0;
    bool begun = false;
    bool over = false;
    DWORD begin = 0;
};

Outage outage;

class OutageRow : public Grabber {
public:
    explicit OutageRow(Grabber* inner) : m_inner(inner) {}
    const char* Name() const override { return m_inner->Name(); }
    bool Open(const GrabGeometry& geometry) override {
        if (outage.begun && !outage.over) {
            // The unsigned difference stays right when timeGetTime wraps. With T = 2000, an Open
            // 1999 ms after the first failed grab is refused and one at 2000 ms goes through.
            if (timeGetTime() - outage.begin < outage.lengthMs) {
                return false;
            }
            outage.over = true;
        }
        return m_inner->Open(geometry);
    }
    // Proof grabs run inside the inner row, so they do not add to outage.grabbed.
    bool Prove(const GrabGeometry& geometry, FrameSlot first, FrameSlot second) override {
        return m_inner->Prove(geometry, first, second);
    }
    bool Grab(const GrabGeometry& geometry, FrameSlot slot) override {
        // The count rises before it is compared: with N = 30, 29 grabs pass and the 30th fails.
        // Once begun, the short circuit stops the counting.
        if (!outage.begun && ++outage.grabbed >= outage.afterFrames) {
            outage.begun = true;
            outage.begin = timeGetTime();
        }
        if (outage.begun && !outage.over) {
            return false; // until the grabber is made again
        }
        return m_inner->Grab(geometry, slot);
    }
    void Close() override { m_inner->Close(); }
    bool PointerInEveryFrame() const override { return m_inner->PointerInEveryFrame(); }

private:
    Grabber* m_inner;
};

} // namespace

GrabberTable WithTestOutage(const GrabberTable& rows) {
    const char* value = std::getenv("VANT_TEST_GRAB_OUTAGE");
    long frames = 0;
    unsigned long ms = 0;
    if (value == nullptr || std::sscanf(value, "%ld,%lu", &frames, &ms) != 2 || frames < 1) {
        return rows;
    }
    outage.afterFrames = frames;
    outage.lengthMs = static_cast<DWORD>(ms);
    GrabberTable wrapped;
    for (Grabber* row : rows) {
        wrapped.push_back(new OutageRow(row)); // lives as long as the table: the whole process
    }
    return wrapped;
}
