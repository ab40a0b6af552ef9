# Sound side: encoding cost per second of sound (audio_bench.exe), and the drift between sound
# and picture over a long recording (bench/audio_drift.py, on tests/wine's recording tool).
if(WIN32)
    add_executable(audio_bench ${CMAKE_SOURCE_DIR}/bench/audio_bench.cpp)
    target_compile_options(audio_bench PRIVATE -O2)
    target_link_libraries(audio_bench PRIVATE vant_win)
    set_target_properties(audio_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
