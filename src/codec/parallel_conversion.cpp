// Conversion helpers: one thread per band beyond the first, woken by an event per frame.
#include "codec/parallel_conversion.h"

#include <initializer_list>

struct ParallelConversion::Helper {
    HANDLE wake = nullptr; // auto-reset: one per band handed, or the stop
    HANDLE done = nullptr; // auto-reset: the band is converted
    HANDLE thread = nullptr;
    bool stop = false;
    // Set before the wake, read by the helper after it: the event orders the two.
    BgrFrame src{};
    I420Planes dst{};
    ColourFactors factors{};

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

void ParallelConversion::Convert(const BgrFrame& src, const I420Planes& dst, const ColourFactors& factors) {
    const int bands = int(m_helpers.size()) + 1;
    const int bandRows = src.height / bands / 2 * 2;
    if (bands == 1 || bandRows < 2) {
        ConvertBgrToI420(src, dst, factors);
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
        SetEvent(h.wake);
    }
    ConvertBgrToI420(BgrRowBand(src, 0, bandRows), dst, factors);
    for (const std::unique_ptr<Helper>& h : m_helpers) {
        WaitForSingleObject(h->done, INFINITE);
    }
}
