# What a user gets, in build/win32/dist/:
#   - `installer` (part of the normal build): vant-recorder-9.0-setup.exe, made with NSIS from
#     installer/vant-recorder.nsi: the program, the codec driver, the guide and the licences;
#   - `dist`: the folder and zip archive vant-recorder-9.0: the same files to run from any folder,
#     plus the source of the program and of the x264 and LAME libraries linked into it (GPL).
set(VANT_VERSION 9.0)
set(VANT_DIST_NAME vant-recorder-${VANT_VERSION})
set(VANT_DIST_ROOT ${CMAKE_BINARY_DIR}/dist)
set(VANT_DIST_DIR ${VANT_DIST_ROOT}/${VANT_DIST_NAME})
set(VANT_SETUP ${VANT_DIST_ROOT}/${VANT_DIST_NAME}-setup.exe)
set(VANT_INSTALLER_STAGE ${CMAKE_BINARY_DIR}/installer-stage)
# Both are staged by one script: stripped binaries, the guide, the licences (and for dist the source).
set(VANT_DIST_FILES ${CMAKE_SOURCE_DIR}/cmake/dist_files.cmake)

find_program(MAKENSIS makensis)
if(MAKENSIS)
    add_custom_command(OUTPUT ${VANT_SETUP}
        COMMAND ${CMAKE_COMMAND} -DSTAGE=${VANT_INSTALLER_STAGE} -DVANT_EXE=$<TARGET_FILE:vant>
                -DDRIVER=$<TARGET_FILE:x264vfw> -DSTRIP=${CMAKE_STRIP} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                -DDEPS_DIR=${VANT_DEPS_DIR} -P ${VANT_DIST_FILES}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VANT_DIST_ROOT}
        COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${VANT_VERSION} -DSTAGE=${VANT_INSTALLER_STAGE}
                -DICON=${CMAKE_SOURCE_DIR}/src/res/idle.ico -DOUTFILE=${VANT_SETUP}
                ${CMAKE_SOURCE_DIR}/installer/vant-recorder.nsi
        DEPENDS vant x264vfw ${CMAKE_SOURCE_DIR}/installer/vant-recorder.nsi ${VANT_DIST_FILES}
                ${CMAKE_SOURCE_DIR}/docs/USER_GUIDE.md ${CMAKE_SOURCE_DIR}/COPYING ${CMAKE_SOURCE_DIR}/src/res/idle.ico
                ${VANT_DEPS_DIR}/COPYING.x264 ${VANT_DEPS_DIR}/COPYING.lame
        COMMENT "Installer ${VANT_SETUP}"
        VERBATIM)
    add_custom_target(installer ALL DEPENDS ${VANT_SETUP})
else()
    message(WARNING "makensis not found (Debian package nsis, scripts/setup.sh installs it): no installer")
    add_custom_target(installer
        COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: run scripts/setup.sh, then configure again"
        COMMAND ${CMAKE_COMMAND} -E false)
endif()

add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VANT_DIST_DIR} ${VANT_DIST_DIR}.zip
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${VANT_DIST_DIR} -DVANT_EXE=$<TARGET_FILE:vant> -DDRIVER=$<TARGET_FILE:x264vfw>
            -DSTRIP=${CMAKE_STRIP} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DDEPS_DIR=${VANT_DEPS_DIR} -DWITH_SOURCE=1
            -DDIST_NAME=${VANT_DIST_NAME} -DSTRIPPED_IN=${VANT_INSTALLER_STAGE} -P ${VANT_DIST_FILES}
    COMMAND ${CMAKE_COMMAND} -E chdir ${VANT_DIST_ROOT}
            ${CMAKE_COMMAND} -E tar cf ${VANT_DIST_NAME}.zip --format=zip ${VANT_DIST_NAME}
    DEPENDS vant x264vfw installer
    COMMENT "Distribution ${VANT_DIST_DIR}.zip and ${VANT_SETUP}"
    VERBATIM)
