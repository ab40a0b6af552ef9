// Test seam: an exception thrown on demand at a named stage of a recording, the way a failed
// allocation (a display-sized buffer in a 32-bit process) would throw there. With the
// environment variable VANT_TEST_THROW_AT="STAGE" (read once) the first ThrowAtStage(STAGE) of
// the process throws std::bad_alloc; without it nothing ever throws. The end-to-end test of a
// recording that fails at each stage uses it.
#pragma once

// Throws std::bad_alloc when the variable names `stage` and it has not thrown before.
void ThrowAtStage(const char* stage);
