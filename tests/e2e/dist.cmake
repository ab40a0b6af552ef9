# The distribution archive: its files, the program's source, the libraries' source packages. Builds
# the dist target itself (the installer test uses the installer of the normal build).
add_test(NAME dist.archive COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_dist.py)
set_tests_properties(dist.archive PROPERTIES TIMEOUT 600
    ENVIRONMENT "VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};VANT_DEPS_DIR=${VANT_DEPS_DIR}")
