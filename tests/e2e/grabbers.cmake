# The screen grabbers in real recordings. start_probe shows a clock on the screen as colours and
# starts and stops the program remotely (bench/start_latency.py uses it too).
add_executable(start_probe ${CMAKE_SOURCE_DIR}/tests/e2e/start_probe.cpp)
target_link_libraries(start_probe PRIVATE gdi32 user32 winmm)
set_target_properties(start_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The proved grabber fails mid-recording (the program's test seam VANT_TEST_GRAB_OUTAGE): the
# outage's positions stay empty and fresh frames follow it.
add_e2e_test(grabber_outage test_grabber_outage.py)
