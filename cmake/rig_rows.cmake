# Tests that need a rig configuration other than the default (another code page, two monitors, a
# scaled display): each runs inside a rig of its row of scripts/rig-rows, which scripts/with-rig
# starts for the test and stops after it. The label "row=<name>" lets scripts/rig-table list them.
include_guard(GLOBAL)

# vant_row_test(NAME test ROW row TIMEOUT seconds COMMAND cmd args... [ENVIRONMENT a=b ...])
# The test holds the rig's "desktop" lock as well: its programs share the machine's processors and the
# test cases around it were tuned with the desktop to themselves.
function(vant_row_test)
    cmake_parse_arguments(T "" "NAME;ROW;TIMEOUT" "COMMAND;ENVIRONMENT" ${ARGN})
    file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/rig-rows rows REGEX "^${T_ROW}[ \t]")
    if(NOT rows)
        message(FATAL_ERROR "test ${T_NAME}: no row ${T_ROW} in scripts/rig-rows")
    endif()
    if(NOT T_TIMEOUT OR T_TIMEOUT GREATER 1500)
        message(FATAL_ERROR "test ${T_NAME}: a time limit of at most 1500 s is needed")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-rig ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} RESOURCE_LOCK desktop LABELS "row=${T_ROW}"
        ENVIRONMENT "VANT_RIG_ROW=${T_ROW};VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
endfunction()
