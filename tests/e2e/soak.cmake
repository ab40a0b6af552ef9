# Long runs of the real program: a hundred recordings in a row, and one long recording with
# sound and picture markers. Both play sound into the rig's sink and need the desktop alone.
add_e2e_test(soak test_soak.py)
set_tests_properties(e2e.soak PROPERTIES TIMEOUT 1800 RESOURCE_LOCK "desktop;sound")
# Half an hour by default (VANT_LONG_MINUTES shortens a run by hand); the checks after it decode
# the whole file twice, some minutes on two cores.
add_e2e_test(long_recording test_long_recording.py)
set_tests_properties(e2e.long_recording PROPERTIES TIMEOUT 3300 RESOURCE_LOCK "desktop;sound")
# The moving scene that bench/compare_ffmpeg.py records with this program and with ffmpeg.
add_executable(moving_scene ${CMAKE_SOURCE_DIR}/tests/e2e/moving_scene.cpp)
target_link_libraries(moving_scene PRIVATE winmm gdi32 user32)
set_target_properties(moving_scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
