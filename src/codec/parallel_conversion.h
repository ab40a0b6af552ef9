// The colour conversion of one codec instance on several threads: for a large frame the calling
// thread converts the first band of rows while helpers made at compress-begin convert the
// others, each into its own rows of the planes. At 3840x2160 one thread took 12 ms of a 33 ms
// frame at 30 fps, before x264 starts on it. Each band also compares its blocks with the picture
// before, when asked to.
#pragma once

#include <windows.h>

#include "codec/bgr_to_i420.h"
#include "codec/still_blocks.h"

#include <memory>
#include <vector>

// The picture coded before, and where the still blocks are marked (see MarkStillBlocks).
struct StillMarking {
    I420Planes before;
    uint8_t still;
    uint8_t* flags; // BlocksAcross(width) x BlocksDown(height)
};

class ParallelConversion {
public:
    ParallelConversion();
    ~ParallelConversion();
    ParallelConversion(const ParallelConversion&) = delete;
    ParallelConversion& operator=(const ParallelConversion&) = delete;

    // Helpers for frames of width x height (none for small frames). A helper that cannot be
    // made leaves its share to the others: the conversion then takes fewer threads.
    void Start(int width, int height);
    // Ends the helpers; they are idle between conversions.
    void Stop();
    // Whether frames are converted in bands on several threads.
    bool Banded() const { return !m_helpers.empty(); }
    // The whole frame into dst, as ConvertBgrToI420 gives it; with marking, every block of it
    // is marked too.
    void Convert(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors,
                 const StillMarking* marking = nullptr);

private:
    struct Helper;
    static DWORD WINAPI HelperProc(LPVOID helper);
    std::vector<std::unique_ptr<Helper>> m_helpers;
};
