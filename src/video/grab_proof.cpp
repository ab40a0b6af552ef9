// Sentinel counts and the comparison with the GDI reference of the proof grab.
#include "video/grab_proof.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

uint32_t Rgb(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

bool Near(const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) <= kReferenceTolerance && std::abs(p[1] - q[1]) <= kReferenceTolerance &&
           std::abs(p[2] - q[2]) <= kReferenceTolerance;
}

} // namespace

uint32_t SentinelAfterCopy(const PixelLayout& layout, uint32_t raw) {
    if (!layout.IsSupported()) {
        return 0;
    }
    uint8_t source[4];
    for (int i = 0; i < 4; ++i) {
        source[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    uint8_t target[4];
    ConvertRowToBgra(source, layout, target, 1);
    return target[0] | (target[1] << 8) | (static_cast<uint32_t>(target[2]) << 16);
}

int64_t CountUnreadPixels(const uint8_t* firstSlot, const uint8_t* secondSlot, int64_t pixels, uint32_t first,
                          uint32_t second) {
    int64_t unread = 0;
    for (int64_t i = 0; i < pixels; ++i) {
        uint32_t a = Rgb(firstSlot + 4 * i);
        uint32_t b = Rgb(secondSlot + 4 * i);
        if (a == (first & 0xFFFFFF) && b == (second & 0xFFFFFF)) {
            ++unread;
        }
    }
    return unread;
}

uint32_t DominantColour(const uint8_t* slot, int64_t pixels) {
    if (pixels <= 0) {
        return 0;
    }
    int64_t step = std::max<int64_t>(1, pixels / 4096);
    std::vector<uint32_t> samples;
    samples.reserve(static_cast<size_t>(pixels / step + 1));
    for (int64_t i = 0; i < pixels; i += step) {
        samples.push_back(Rgb(slot + 4 * i));
    }
    std::sort(samples.begin(), samples.end());
    size_t best = 0;
    uint32_t colour = samples.front();
    for (size_t i = 0; i < samples.size();) {
        size_t j = i;
        while (j < samples.size() && samples[j] == samples[i]) {
            ++j;
        }
        if (j - i > best) {
            best = j - i;
            colour = samples[i];
        }
        i = j;
    }
    return colour;
}

ReferenceComparison CompareWithReference(const uint8_t* grab, const uint8_t* reference, int64_t pixels) {
    ReferenceComparison result{0, 0, 0};
    uint32_t dominant = DominantColour(reference, pixels);
    uint8_t common[3] = {static_cast<uint8_t>(dominant), static_cast<uint8_t>(dominant >> 8),
                         static_cast<uint8_t>(dominant >> 16)};
    for (int64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = grab + 4 * i;
        const uint8_t* q = reference + 4 * i;
        bool agrees = Near(p, q);
        bool telling = !Near(q, common);
        result.agreeing += agrees;
        result.telling += telling;
        result.tellingAgreeing += agrees && telling;
    }
    return result;
}

bool AgreesWithReference(const uint8_t* grab, const uint8_t* reference, int64_t pixels) {
    if (pixels <= 0) {
        return true; // nothing to read: nothing to get wrong
    }
    ReferenceComparison c = CompareWithReference(grab, reference, pixels);
    int64_t neededTelling = std::max<int64_t>(64, static_cast<int64_t>(kMinTellingShare * static_cast<double>(pixels)));
    return c.telling >= neededTelling && static_cast<double>(c.agreeing) >= kReferenceAgreement * pixels &&
           static_cast<double>(c.tellingAgreeing) >= kReferenceAgreement * static_cast<double>(c.telling);
}
