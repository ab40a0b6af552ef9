# The system menu's options on a real window: items, checks, remembered choices, the pause item.
add_wine_test(system_menu_test SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/system_menu_test.cpp)
set_tests_properties(wine.system_menu_test PROPERTIES TIMEOUT 120 RESOURCE_LOCK "desktop;settings")
