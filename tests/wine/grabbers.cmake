# The grabbers as a recording uses them. The pointer in the recorded frames: every row, the one
# place it is drawn, hidden, large and animated pointers.
add_wine_test(pointer_frames SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/pointer_frames_test.cpp)
target_include_directories(pointer_frames PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)

# A machine without Direct3D 9 (Wine's d3d9.dll disabled for this test): its message box holds
# no recording up.
add_wine_test(direct3d_box SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/direct3d_box_test.cpp)
target_include_directories(direct3d_box PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
set_property(TEST wine.direct3d_box APPEND PROPERTY ENVIRONMENT "VANT_WINEDLLOVERRIDES=d3d9=")

# The recording's choice between real rows that both prove.
add_wine_test(grabber_choice SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/grabber_choice_test.cpp)
target_include_directories(grabber_choice PRIVATE ${CMAKE_SOURCE_DIR}/tests/wine)
