# The application framework and the start-up worker under Wine.
add_wine_test(framework_test SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/framework_test.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/wine/framework_test.rc)
add_wine_test(startup_worker_test SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/startup_worker_test.cpp)
