# `dist`: the folder and zip archive a user gets: the program, the codec driver, the user's guide,
# the licences, and the source (the program is GPL).
set(VANT_DIST_NAME vant-recorder-9.0)
set(VANT_DIST_DIR ${CMAKE_BINARY_DIR}/dist/${VANT_DIST_NAME})
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VANT_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANT_DIST_DIR}/source
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vant> $<TARGET_FILE:x264vfw> ${VANT_DIST_DIR}
    COMMAND ${CMAKE_STRIP} ${VANT_DIST_DIR}/vant.exe ${VANT_DIST_DIR}/x264vfw.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/USER_GUIDE.md ${VANT_DIST_DIR}/USER_GUIDE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/COPYING ${VANT_DIST_DIR}/COPYING
    COMMAND ${CMAKE_COMMAND} -E copy ${VANT_DEPS_DIR}/COPYING.x264 ${VANT_DIST_DIR}/COPYING.x264
    COMMAND ${CMAKE_COMMAND} -E copy ${VANT_DEPS_DIR}/COPYING.lame ${VANT_DIST_DIR}/COPYING.lame
    COMMAND git -C ${CMAKE_SOURCE_DIR} archive --format=tar.gz --prefix=${VANT_DIST_NAME}-source/
            -o ${VANT_DIST_DIR}/source/${VANT_DIST_NAME}-source.tar.gz HEAD
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/dist
            ${CMAKE_COMMAND} -E tar cf ${VANT_DIST_NAME}.zip --format=zip ${VANT_DIST_NAME}
    DEPENDS vant x264vfw
    COMMENT "Distribution in ${CMAKE_BINARY_DIR}/dist/${VANT_DIST_NAME}.zip"
    VERBATIM)
