# Tests that need a rig configuration other than the default (another code page, two monitors, a
# scaled display), or a second rig of the default configuration: each runs inside a rig of its row
# of scripts/rig-rows, which scripts/with-rig starts for the test and stops after it. The label
# "row=<name>" lets scripts/rig-table list them.
include_guard(GLOBAL)

# vant_row_test(NAME test ROW row TIMEOUT seconds COMMAND cmd args... [APART] [LOCKS lock...]
#               [ENVIRONMENT a=b ...])
# The test's display, Wine prefix and sound server are its row's own. It holds its rig's lock
# ("rig=<row>": the tests of one rig share it one at a time) and the LOCKS given (see
# tests/CMakeLists.txt); not "desktop", which is the default row's first rig, so rigs run beside
# each other. A "timing" check here holds "timing-rigs" instead: on two cores it may run beside one
# timing check of the default rig (each has a processor), but never beside another rig's timing
# check or a heavy one. APART runs it in the row's second rig (VANT_RIG_APART, lock
# "rig=<row>-apart").
function(vant_row_test)
    cmake_parse_arguments(T "APART" "NAME;ROW;TIMEOUT" "COMMAND;ENVIRONMENT;LOCKS" ${ARGN})
    file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/rig-rows rows REGEX "^${T_ROW}[ \t]")
    if(NOT rows)
        message(FATAL_ERROR "test ${T_NAME}: no row ${T_ROW} in scripts/rig-rows")
    endif()
    if(NOT T_TIMEOUT OR T_TIMEOUT GREATER 1500)
        message(FATAL_ERROR "test ${T_NAME}: a time limit of at most 1500 s is needed")
    endif()
    set(rig ${T_ROW})
    set(apart "")
    set(labels "row=${T_ROW}")
    if(T_APART)
        set(rig ${T_ROW}-apart)
        set(apart "VANT_RIG_APART=1;")
        list(APPEND labels apart)
    endif()
    list(TRANSFORM T_LOCKS REPLACE "^timing$" "timing-rigs")
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-rig ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} RESOURCE_LOCK "rig=${rig};${T_LOCKS}"
        LABELS "${labels}"
        ENVIRONMENT "${apart}VANT_RIG_ROW=${T_ROW};VANT_BUILD_DIR=${CMAKE_BINARY_DIR};VANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
endfunction()
