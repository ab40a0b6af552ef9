# The program under other code pages than the stored texts' 936, each on its row of the rig
# (cmake/rig_rows.cmake): cp1252 (Western) and cp932 (Japanese); and on the default row a desktop
# folder named outside 936. tray_taker does what an Explorer restart does to the tray.
include(${CMAKE_SOURCE_DIR}/cmake/rig_rows.cmake)
add_executable(tray_taker ${CMAKE_SOURCE_DIR}/tests/e2e/tray_taker.cpp)
target_link_libraries(tray_taker PRIVATE shell32 user32)
set_target_properties(tray_taker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
foreach(row cp1252 cp932)
    vant_row_test(NAME e2e.code_pages_${row} ROW ${row} TIMEOUT 600
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/test_code_pages.py
        ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support")
endforeach()
# It and the tray's test run in the default row's second rig.
add_e2e_test(code_pages test_code_pages.py APART)
set_tests_properties(e2e.code_pages PROPERTIES TIMEOUT 300)
# Explorer restarting: the tray icon comes back in the state it was in.
add_e2e_test(tray_restart test_tray_restart.py APART)
set_tests_properties(e2e.tray_restart PROPERTIES TIMEOUT 300)
