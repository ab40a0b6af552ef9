# Benchmark of whole recordings: bench/recording_bench.py runs recording_bench.exe under Wine on
# displays of 1366 x 768 and 1920 x 1080 at 15, 25 and 30 fps, and ffmpeg's x11grab beside it.
if(WIN32)
    add_executable(recording_bench ${CMAKE_SOURCE_DIR}/bench/recording_bench.cpp)
    target_link_libraries(recording_bench PRIVATE vant_win)
    add_dependencies(recording_bench x264vfw video_scene)
    set_target_properties(recording_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
