# Recordings of every kind through readers we did not write: ffmpeg, GStreamer, VLC, MPlayer,
# MediaInfo and the system's own AVIFile library, as one table of recordings, readers and checks.
add_executable(avifile_reader ${CMAKE_SOURCE_DIR}/tests/wine/avifile_reader.cpp)
target_link_libraries(avifile_reader PRIVATE avifil32)

add_executable(avi_rewrite_tool ${CMAKE_SOURCE_DIR}/tests/wine/avi_rewrite_tool.cpp)
target_link_libraries(avi_rewrite_tool PRIVATE vant_win)
target_include_directories(avi_rewrite_tool PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)

set_target_properties(avifile_reader avi_rewrite_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_e2e_test(players test_players.py)
set_tests_properties(e2e.players PROPERTIES RESOURCE_LOCK "desktop;sound;timing" TIMEOUT 1200)
