# The x264vfw codec driver under Wine: message-level tests (codec_driver) and the decode check
# (codec_decode), which codes desktop-like frames with the driver and checks them with ffmpeg.
# Both programs live beside x264vfw.dll, where the forwarding entry loads it from.

add_library(codec_stub_dll SHARED ${CMAKE_SOURCE_DIR}/tests/wine/codec_stub_dll.cpp)
set_target_properties(codec_stub_dll PROPERTIES PREFIX "" OUTPUT_NAME x264vfw
                                                RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/codec_stub)

add_wine_test(codec_driver SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/codec_driver_test.cpp
              DEPENDS x264vfw codec_stub_dll)
target_include_directories(codec_driver PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
set_target_properties(codec_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(codec_stream_tool ${CMAKE_SOURCE_DIR}/tests/wine/codec_stream_tool.cpp)
target_include_directories(codec_stream_tool PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
target_link_libraries(codec_stream_tool PRIVATE vant_win)
add_dependencies(codec_stream_tool x264vfw)
set_target_properties(codec_stream_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME wine.codec_decode
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/codec_decode_check.py $<TARGET_FILE:codec_stream_tool>)
# Heavy and untimed: first (COST), beside the unit tests, not after the recordings.
set_tests_properties(wine.codec_decode PROPERTIES TIMEOUT 900 RESOURCE_LOCK "timing;timing-rigs;heavy" COST 1000
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
