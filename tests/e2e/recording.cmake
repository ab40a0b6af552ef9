# Recordings with real video of known screen content: stream, rate, size, grid, colours, pointer,
# region mode, a region past the screen's edge, Stop during set-up, ten in a row, the view link,
# closing during a recording, a 16-bit display.
add_e2e_test(recording test_recording.py)
set_tests_properties(e2e.recording PROPERTIES RESOURCE_LOCK "desktop;timing")
