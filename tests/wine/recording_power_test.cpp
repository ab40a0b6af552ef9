// The hold a recording takes on the system: the thread's execution state keeps the machine and
// the display awake while it lasts and is back to nothing held after it, also for a second
// recording; the 1 ms timer period is granted and given back in pairs.
#include "recording/recording_power.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// The thread's state now; a call without ES_CONTINUOUS leaves the continuous state as it is.
EXECUTION_STATE CurrentExecutionState() {
    return SetThreadExecutionState(0) & kAwake;
}

TEST(RecordingPowerHold, KeepsTheSystemAwakeForTheRecordingAndLetsGoAfter) {
    for (int recording = 0; recording < 2; ++recording) {
        {
            RecordingPowerHold hold;
            EXPECT_TRUE(hold.KeepsAwake());
            EXPECT_TRUE(hold.FineTimer());
            EXPECT_EQ(CurrentExecutionState(), kAwake) << "recording " << recording;
        }
        EXPECT_EQ(CurrentExecutionState(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS)) << "recording " << recording;
    }
}

} // namespace
