// The single instance of the shared recorder state, alive for the whole process.
#include "recording/recorder_state.h"

RecorderState recorderState;
