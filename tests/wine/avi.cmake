# The AVI file service under Wine: avi_service (calls, codec message order, files read back by
# the tests' own reader) and avi_files, which runs that program and a writer that it kills, then
# checks every file with ffprobe, ffmpeg and GStreamer.
add_wine_test(avi_service SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/avi_service_test.cpp LIBS mp3lame
              DEPENDS x264vfw)
target_include_directories(avi_service PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
# Beside x264vfw.dll, which the driver's forwarding entry loads by its bare name.
set_target_properties(avi_service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(avi_kill_writer ${CMAKE_SOURCE_DIR}/tests/wine/avi_kill_writer.cpp)
target_link_libraries(avi_kill_writer PRIVATE vant_win mp3lame)

add_test(NAME wine.avi_files
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/avi_check.py $<TARGET_FILE:avi_service>
                 $<TARGET_FILE:avi_kill_writer>)
# Heavy and untimed: first (COST), beside the unit tests, not after the recordings.
set_tests_properties(wine.avi_files PROPERTIES TIMEOUT 900 RESOURCE_LOCK "timing;timing-rigs;heavy" COST 1000
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
