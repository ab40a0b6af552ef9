// The choice of a grabber down the table.
#include "video/grabber_table.h"

size_t OpenFirstProved(const GrabberTable& table, size_t from, const GrabGeometry& geometry, FrameSlot first,
                       FrameSlot second) {
    for (size_t i = from; i < table.size(); ++i) {
        if (table[i]->Open(geometry) && table[i]->Prove(geometry, first, second)) {
            return i;
        }
        table[i]->Close();
    }
    return kNoGrabber;
}
