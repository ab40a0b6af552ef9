# The real control window in the test's own process: the Start that comes before start-up is complete,
# a Stop that takes it back, a fatal end handed over during a recording.
add_wine_test(recording_controls_test SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/recording_controls_test.cpp
                                              ${CMAKE_SOURCE_DIR}/src/res/vant.rc DEPENDS x264vfw)
target_include_directories(recording_controls_test PRIVATE ${CMAKE_SOURCE_DIR}/src/res)
# Beside the codec driver file, which the window looks for in the current folder.
set_target_properties(recording_controls_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
