# The sound side under Wine with the real wave-in device, LAME and AVI service: the start-up
# and its failure paths (audio_start), and whole recordings of known signals played into the
# rig's sound server, checked with ffprobe and ffmpeg (audio_recording).
add_wine_test(audio_start SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/audio_start_test.cpp)

add_executable(audio_recording_tool ${CMAKE_SOURCE_DIR}/tests/wine/audio_recording_tool.cpp)
target_link_libraries(audio_recording_tool PRIVATE vant_win)
set_target_properties(audio_recording_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME wine.audio_recording
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/audio_check.py $<TARGET_FILE:audio_recording_tool>)
set_tests_properties(wine.audio_recording PROPERTIES TIMEOUT 900 RESOURCE_LOCK "desktop;sound;timing"
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# A sound thread that outlives its recording's wait (its own sound server paused under it) and
# the recordings after it.
add_executable(audio_overrun_test ${CMAKE_SOURCE_DIR}/tests/wine/audio_overrun_test.cpp)
target_link_libraries(audio_overrun_test PRIVATE vant_win GTest::gtest_main)
target_compile_options(audio_overrun_test PRIVATE -Wno-error)
add_test(NAME wine.audio_overrun
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/audio_overrun_check.py $<TARGET_FILE:audio_overrun_test>)
set_tests_properties(wine.audio_overrun PROPERTIES TIMEOUT 300 RESOURCE_LOCK sound
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# The rate a drifting device delivers at, measured against timeGetTime (audio_drift_check.py).
add_executable(audio_rate_tool ${CMAKE_SOURCE_DIR}/tests/wine/audio_rate_tool.cpp)
target_link_libraries(audio_rate_tool PRIVATE winmm)
set_target_properties(audio_rate_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A sound card whose clock runs fast or slow (a paced pipe source): the simulation proved
# against timeGetTime, then 70-second recordings at +0.3%, -0.3% and 0 with five pauses, flashes,
# beeps and a tone, checked in the files.
add_test(NAME wine.audio_drift COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/audio_drift_check.py ${CMAKE_BINARY_DIR})
# Never beside the heavy checks ("heavy"): with the codec decode check beside it on two cores the
# card's position jumped and the tone showed steps.
set_tests_properties(wine.audio_drift PROPERTIES TIMEOUT 900 RESOURCE_LOCK "desktop;sound;heavy"
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# The microphone and the computer's sound in one track: two paced cards (0.3% fast, 0.3% slow)
# recorded together with flashes and beeps; both near full scale; one card taken out mid-recording.
# VANT_MIX_SECONDS sets the length of the first (120 s here; 600 for the ten-minute run, see README).
add_test(NAME wine.audio_mix
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/audio_mix_check.py $<TARGET_FILE:audio_recording_tool>)
set_tests_properties(wine.audio_mix PROPERTIES TIMEOUT 1500 RESOURCE_LOCK "desktop;sound;heavy"
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
