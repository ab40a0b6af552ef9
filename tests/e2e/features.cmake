# The options of the system menu: the sound source and the visible clicks.
add_executable(wave_in_list ${CMAKE_SOURCE_DIR}/tests/e2e/wave_in_list.cpp)
target_link_libraries(wave_in_list PRIVATE winmm)
set_target_properties(wave_in_list PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# It changes the user's remembered choices in the prefix (and puts them back); it and the pair's
# test run in the default row's second rig, whose prefix is its own.
add_e2e_test(sound_source test_sound_source.py APART)
set_tests_properties(e2e.sound_source PROPERTIES TIMEOUT 600)
# The microphone and the computer's sound together, chosen in the menu, remembered, and one of them gone.
add_e2e_test(sound_pair test_sound_pair.py APART)
set_tests_properties(e2e.sound_pair PROPERTIES TIMEOUT 600)
add_e2e_test(visible_clicks test_visible_clicks.py)
set_tests_properties(e2e.visible_clicks PROPERTIES TIMEOUT 600 RESOURCE_LOCK "desktop;settings")
add_executable(hot_key_poster ${CMAKE_SOURCE_DIR}/tests/e2e/hot_key_poster.cpp)
target_link_libraries(hot_key_poster PRIVATE winmm user32)
set_target_properties(hot_key_poster PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_e2e_test(pause test_pause.py)
set_tests_properties(e2e.pause PROPERTIES TIMEOUT 900 RESOURCE_LOCK "desktop;sound")
