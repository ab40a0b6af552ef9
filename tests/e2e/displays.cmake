# Recordings on other displays than the default row's one monitor at 96 DPI, each on its row of
# the rig (cmake/rig_rows.cmake): two monitors, the second left of the primary; a display scaled
# to 144 DPI. monitor_scene paints a still, varied scene over every monitor.
include(${CMAKE_SOURCE_DIR}/cmake/rig_rows.cmake)
add_executable(monitor_scene ${CMAKE_SOURCE_DIR}/tests/e2e/monitor_scene.cpp)
target_link_libraries(monitor_scene PRIVATE gdi32 user32)
set_target_properties(monitor_scene PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The first frame within 200 ms of Start, on every recording: a check of timing.
vant_row_test(NAME e2e.two_monitors ROW monitors2 TIMEOUT 600 LOCKS timing
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/test_two_monitors.py
    ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support")
foreach(dpi 120 144)
    vant_row_test(NAME e2e.scaled_display_${dpi} ROW dpi${dpi} TIMEOUT 600
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/test_scaled_display.py
        ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support")
endforeach()
# The grabbers' proof made ahead serves the recordings on two monitors as on one.
vant_row_test(NAME wine.grabber_proof_ahead_monitors2 ROW monitors2 TIMEOUT 600 LOCKS timing
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-exec $<TARGET_FILE:grabber_proof_ahead>)
# The system menu's full-screen items name both monitors there.
vant_row_test(NAME wine.system_menu_monitors2 ROW monitors2 TIMEOUT 600
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-exec $<TARGET_FILE:system_menu_test>)
