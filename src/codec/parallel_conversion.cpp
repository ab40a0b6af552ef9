// Conversion helpers: one thread per band beyond the first, woken by an event per frame.
#include "codec/parallel_conversion.h"

#include <cstddef>
#include <initializer_list>

namespace {

// Marks the block rows of the band of rows [firstRow, firstRow + band.height) of the picture;
// dst is the band's own planes, as I420RowBand gave them. The band begins on a block row.
void MarkBand(const BgrFrame& band, const I420Planes& dst, int firstRow, const StillMarking& m) {
    const int firstBlockRow = firstRow / kBlockSide;
    const int blockRows = BlocksDown(firstRow + band.height) - firstBlockRow;
    // MarkStillBlocks counts rows from the picture's top: hand it planes that begin there.
    const I420Planes now{dst.y - std::ptrdiff_t(firstRow) * dst.strideY,
                         dst.u - std::ptrdiff_t(firstRow / 2) * dst.strideU,
                         dst.v - std::ptrdiff_t(firstRow / 2) * dst.strideV,
                         dst.strideY,
                         dst.strideU,
                         dst.strideV};
    MarkStillBlocks(now, m.before, band.width, firstRow + band.height, firstBlockRow, blockRows, m.still, m.flags);
}

} // namespace

struct ParallelConversion::Helper {
    HANDLE wake = nullptr; // auto-reset: one per band handed, or the stop
    HANDLE done = nullptr; // auto-reset: the band is converted
    HANDLE thread = nullptr;
    bool stop = false;
    // Set before the wake, read by the helper after it: the event orders the two.
    BgrFrame src{};
    I420Planes dst{};
    ColourFactors factors{};
    int firstRow = 0; // of the whole picture: the band's planes begin there
    bool marking = false;
    StillMarking still{};

    ~Helper() {
        for (HANDLE h : {thread, wake, done}) {
            if (h != nullptr) {
                CloseHandle(h);
            }
        }
    }
};

ParallelConversion::ParallelConversion() = default;

ParallelConversion::~ParallelConversion() {
    Stop();
}

DWORD WINAPI ParallelConversion::HelperProc(LPVOID raw) {
    Helper* h = static_cast<Helper*>(raw);
    while (WaitForSingleObject(h->wake, INFINITE) == WAIT_OBJECT_0 && !h->stop) {
        ConvertBgrToI420(h->src, h->dst, h->factors);
        if (h->marking) {
            MarkBand(h->src, h->dst, h->firstRow, h->still);
        }
        SetEvent(h->done);
    }
    return 0;
}

void ParallelConversion::Start(int width, int height) {
    Stop();
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const int bands = ChooseConversionBands(int(info.dwNumberOfProcessors), width, height);
    for (int i = 1; i < bands; ++i) {
        auto h = std::make_unique<Helper>();
        h->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        h->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (h->wake == nullptr || h->done == nullptr) {
            break;
        }
        h->thread = CreateThread(nullptr, 0, HelperProc, h.get(), 0, nullptr);
        if (h->thread == nullptr) {
            break;
        }
        m_helpers.push_back(std::move(h));
    }
}

void ParallelConversion::Stop() {
    for (const std::unique_ptr<Helper>& h : m_helpers) {
        h->stop = true;
        SetEvent(h->wake);
        WaitForSingleObject(h->thread, INFINITE);
    }
    m_helpers.clear();
}

void ParallelConversion::Convert(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors,
                                 const StillMarking* marking) {
    const int bands = int(m_helpers.size()) + 1;
    // Bands begin on block rows, so that each marks whole blocks of its own.
    const int bandRows = src.height / bands / kBlockSide * kBlockSide;
    if (bands == 1 || bandRows < kBlockSide) {
        ConvertBgrToI420(src, dst, factors);
        if (marking != nullptr) {
            MarkBand(src, dst, 0, *marking);
        }
        return;
    }
    // Band 0 on this thread; band k on helper k - 1, the last one to the bottom of the picture.
    for (int k = 1; k < bands; ++k) {
        Helper& h = *m_helpers[size_t(k - 1)];
        const int first = k * bandRows;
        const int rows = k == bands - 1 ? src.height - first : bandRows;
        h.src = BgrRowBand(src, first, rows);
        h.dst = I420RowBand(dst, first);
        h.factors = factors;
        h.firstRow = first;
        h.marking = marking != nullptr;
        if (marking != nullptr) {
            h.still = *marking;
        }
        SetEvent(h.wake);
    }
    const BgrFrame top = BgrRowBand(src, 0, bandRows);
    ConvertBgrToI420(top, dst, factors);
    if (marking != nullptr) {
        MarkBand(top, dst, 0, *marking);
    }
    for (const std::unique_ptr<Helper>& h : m_helpers) {
        WaitForSingleObject(h->done, INFINITE);
    }
}
