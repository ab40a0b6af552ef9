# The video pipeline under Wine: the screen grabbers against known screen content.
add_wine_test(video_grabber SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/video_grabber_test.cpp)
target_include_directories(video_grabber PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
