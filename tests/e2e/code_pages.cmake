# The program under other code pages than the stored texts' 936: the rows cp1252 (Western) and
# cp932 (Japanese) of the rig, and the default row for a desktop folder named outside 936.
add_executable(tray_taker ${CMAKE_SOURCE_DIR}/tests/e2e/tray_taker.cpp)
target_link_libraries(tray_taker PRIVATE shell32 user32)
set_target_properties(tray_taker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
foreach(row cp1252 cp932 cp936)
    add_e2e_test(code_pages_${row} test_code_pages.py)
    set_tests_properties(e2e.code_pages_${row} PROPERTIES TIMEOUT 600)
endforeach()
set_property(TEST e2e.code_pages_cp1252 APPEND PROPERTY ENVIRONMENT VANT_WINE_LANG=en_US.UTF-8)
set_property(TEST e2e.code_pages_cp932 APPEND PROPERTY ENVIRONMENT VANT_WINE_LANG=ja_JP.UTF-8)
# Explorer restarting: the tray icon comes back in the state it was in.
add_e2e_test(tray_restart test_tray_restart.py)
set_tests_properties(e2e.tray_restart PROPERTIES TIMEOUT 300)
