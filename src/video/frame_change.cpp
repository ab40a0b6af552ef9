// The comparison runs piece by piece from the piece that differed last to the end, then from the
// start up to it, and remembers where it found a difference.
#include "video/frame_change.h"

#include <algorithm>
#include <cstring>

bool FrameChange::Same(const uint8_t* a, const uint8_t* b, size_t bytes) {
    const size_t first = m_lastDifference < bytes ? m_lastDifference : 0;
    for (size_t pass = 0; pass < 2; ++pass) {
        const size_t begin = pass == 0 ? first : 0;
        const size_t end = pass == 0 ? bytes : first;
        for (size_t at = begin; at < end; at += kPieceBytes) {
            const size_t n = std::min(kPieceBytes, end - at);
            if (std::memcmp(a + at, b + at, n) != 0) {
                m_lastDifference = at;
                return false;
            }
        }
    }
    return true;
}
