# The video pipeline under Wine: the screen grabbers against known screen content.
add_wine_test(video_grabber SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/video_grabber_test.cpp LIBS psapi)
target_include_directories(video_grabber PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)

# The scene program of the end-to-end recording tests: known content on the screen.
add_executable(video_scene ${CMAKE_SOURCE_DIR}/tests/wine/video_scene_tool.cpp)
target_include_directories(video_scene PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
target_link_libraries(video_scene PRIVATE gdi32 user32 psapi)
set_target_properties(video_scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A stand-in for explorer.exe that writes down how it was started (the view link's command).
add_executable(video_fake_explorer ${CMAKE_SOURCE_DIR}/tests/wine/video_fake_explorer.cpp)
set_target_properties(video_fake_explorer PROPERTIES OUTPUT_NAME explorer
                                                     RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_explorer)

# The grabbers' proof made ahead of the recordings, with a Start while it runs (a process of its
# own: nothing may be proved before).
add_wine_test(grabber_proof_ahead SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/grabber_proof_ahead_test.cpp)
target_include_directories(grabber_proof_ahead PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)

# The frame writer with the recorder's own video set-up and the real x264 driver beside it.
add_wine_test(frame_writer SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/frame_writer_test.cpp DEPENDS x264vfw)
target_include_directories(frame_writer PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
set_target_properties(frame_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
