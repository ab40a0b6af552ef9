# Benchmark of the x264vfw codec driver: bench/codec_bench.py runs codec_bench.exe under Wine and
# Debian's x264 program natively on the same frames and settings.
if(WIN32)
    add_executable(codec_bench ${CMAKE_SOURCE_DIR}/bench/codec_bench.cpp)
    target_include_directories(codec_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
    target_compile_options(codec_bench PRIVATE -O2)
    target_link_libraries(codec_bench PRIVATE vant_win)
    add_dependencies(codec_bench x264vfw)
    set_target_properties(codec_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
