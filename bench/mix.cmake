# Sound side: the cost of two devices mixed into one track against one device (mix_bench.exe).
if(WIN32)
    add_executable(mix_bench ${CMAKE_SOURCE_DIR}/bench/mix_bench.cpp)
    target_compile_options(mix_bench PRIVATE -O2)
    target_link_libraries(mix_bench PRIVATE vant_win)
    set_target_properties(mix_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
