# Long runs of the real program: a hundred recordings in a row, and one long recording with
# sound and picture markers. Both play sound into their rig's sink. The hundred recordings check
# files and the program's handles, not their timing, so they run in the second rig, beside the
# first rig's tests; with a program started and a file decoded every two seconds they never run
# beside the heavy or the paced-card checks ("heavy").
add_e2e_test(soak test_soak.py APART TIMEOUT 1500 LOCKS timing heavy)
# The long recording lasts VANT_LONG_MINUTES (10 in the default suite; the README has the 30-minute
# and the 2-hour runs) and its time limit follows: the recording, a quarter of it for the checks
# after it (they decode the whole file twice: some seconds a minute on two cores) and five minutes.
set(VANT_LONG_MINUTES 10 CACHE STRING "Length of the long recording test in whole minutes")
math(EXPR long_limit "${VANT_LONG_MINUTES} * 75 + 300")
add_e2e_test(long_recording test_long_recording.py)
set_tests_properties(e2e.long_recording PROPERTIES TIMEOUT ${long_limit} RESOURCE_LOCK "desktop;sound;timing")
set_property(TEST e2e.long_recording APPEND PROPERTY ENVIRONMENT
             "VANT_LONG_CONFIGURED_MINUTES=${VANT_LONG_MINUTES};VANT_LONG_LIMIT_SECONDS=${long_limit}")
# The moving scene that bench/compare_ffmpeg.py records with this program and with ffmpeg.
add_executable(moving_scene ${CMAKE_SOURCE_DIR}/tests/e2e/moving_scene.cpp)
target_link_libraries(moving_scene PRIVATE winmm gdi32 user32)
set_target_properties(moving_scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
