// Test seam: a screen surface that goes away mid-recording, made on demand. With the environment
// variable VANT_TEST_GRAB_OUTAGE="N,T" (read once) every row of the grabber table is wrapped so
// that, from the N-th frame grabbed in this process on, grabs fail as a lost device's do, and
// opening a grabber fails for T ms from the first failed grab; after that everything works
// again. The end-to-end test of the outage uses it; without the variable the rows are untouched.
#pragma once

#include "video/grabber_table.h"

// The rows, wrapped when the variable asks for an outage.
GrabberTable WithTestOutage(const GrabberTable& rows);
