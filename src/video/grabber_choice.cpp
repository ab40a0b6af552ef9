// Proved rows timed and the fastest kept open.
#include "video/grabber_choice.h"

#include <cstdio>
#include <string>

namespace {

// The least time of kTimedGrabs grabs, or a negative value when one of them failed.
double TimeGrabs(Grabber& row, const GrabGeometry& geometry, FrameSlot slot, GrabClock& clock) {
    double least = -1.0;
    for (int i = 0; i < kTimedGrabs; ++i) {
        double begin = clock.NowMs();
        if (!row.Grab(geometry, slot)) {
            return -1.0;
        }
        double took = clock.NowMs() - begin;
        if (least < 0.0 || took < least) {
            least = took;
        }
    }
    return least;
}

} // namespace

GrabberChoice OpenFastestProved(const GrabberTable& table, size_t from, const GrabGeometry& geometry, FrameSlot first,
                                FrameSlot second, GrabClock& clock) {
    GrabberChoice choice;
    double best = 0.0;
    for (size_t i = from; i < table.size(); ++i) {
        Grabber& row = *table[i];
        double took = -1.0;
        if (row.Open(geometry) && row.Prove(geometry, first, second)) {
            took = TimeGrabs(row, geometry, first, clock);
        }
        if (took < 0.0) {
            row.Close();
            continue;
        }
        choice.times.push_back(RowTime{i, took});
        if (choice.row == kNoGrabber || took < best) {
            if (choice.row != kNoGrabber) {
                table[choice.row]->Close();
            }
            choice.row = i;
            best = took;
        } else {
            row.Close();
        }
    }
    return choice;
}

std::string DescribeTimes(const GrabberTable& table, const GrabberChoice& choice) {
    std::string text;
    for (const RowTime& t : choice.times) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f ms", text.empty() ? "" : ", ", table[t.row]->Name(), t.grabMs);
        text += part;
    }
    return text.empty() ? "no row proved" : text;
}
