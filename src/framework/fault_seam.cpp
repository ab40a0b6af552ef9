// The exception seam of the recording's stages (see fault_seam.h).
#include "framework/fault_seam.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> thrown{false};

} // namespace

void ThrowAtStage(const char* stage) {
    static const char* const wanted = std::getenv("VANT_TEST_THROW_AT");
    if (wanted == nullptr || std::strcmp(wanted, stage) != 0) {
        return;
    }
    if (!thrown.exchange(true)) {
        throw std::bad_alloc();
    }
}
