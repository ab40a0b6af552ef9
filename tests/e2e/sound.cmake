# Recordings with sound from the real program, and the flashing window its sync test shows.
add_executable(sound_flasher ${CMAKE_SOURCE_DIR}/tests/e2e/sound_flasher.cpp)
target_link_libraries(sound_flasher PRIVATE winmm gdi32 user32)
set_target_properties(sound_flasher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_e2e_test(sound test_sound.py)
set_tests_properties(e2e.sound PROPERTIES RESOURCE_LOCK "desktop;sound;timing")
