# The real control window under the code pages 1252 and 932, each on its row of the rig
# (cmake/rig_rows.cmake): the system menu, the tray tip and a paused recording's texts read in
# UTF-16, the tray icon back after the taskbar is made anew.
include(${CMAKE_SOURCE_DIR}/cmake/rig_rows.cmake)
add_executable(code_page_window_test ${CMAKE_SOURCE_DIR}/tests/wine/code_page_window_test.cpp
                                     ${CMAKE_SOURCE_DIR}/src/res/vant.rc)
target_link_libraries(code_page_window_test PRIVATE vant_win GTest::gtest_main)
target_include_directories(code_page_window_test PRIVATE ${CMAKE_SOURCE_DIR}/src/res)
add_dependencies(code_page_window_test x264vfw)
# Beside the codec driver file, which the window looks for in the current folder.
set_target_properties(code_page_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
foreach(row cp1252 cp932)
    vant_row_test(NAME wine.code_page_window_${row} ROW ${row} TIMEOUT 300
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-exec $<TARGET_FILE:code_page_window_test>)
endforeach()
# Holding the system awake and the timer fine for a recording, and giving both back.
add_wine_test(recording_power_test SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/recording_power_test.cpp)
set_tests_properties(wine.recording_power_test PROPERTIES TIMEOUT 60)
