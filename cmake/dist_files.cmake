# Stages what a user gets into STAGE (cmake -P; see dist.cmake): the stripped program and codec
# driver (or those of STRIPPED_IN), the guide, the licences; with WITH_SOURCE also source/: the program's source from git and
# Debian's source packages of x264 and LAME exactly as scripts/build-deps.sh built them.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
if(STRIPPED_IN)
    # The installer's: strip writes its own time into the header, so stripping again would differ.
    file(COPY ${STRIPPED_IN}/vant.exe ${STRIPPED_IN}/x264vfw.dll DESTINATION ${STAGE})
else()
    file(COPY ${VANT_EXE} ${DRIVER} DESTINATION ${STAGE})
    execute_process(COMMAND ${STRIP} ${STAGE}/vant.exe ${STAGE}/x264vfw.dll RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
        message(FATAL_ERROR "strip failed on ${STAGE}")
    endif()
endif()

# Windows line ends and a byte-order mark: Notepad then reads the guide's Chinese as UTF-8 whatever
# the system's code page.
file(READ ${SOURCE_DIR}/docs/USER_GUIDE.md guide)
string(REPLACE "\n" "\r\n" guide "${guide}")
string(ASCII 239 187 191 bom)
file(WRITE ${STAGE}/USER_GUIDE.txt "${bom}${guide}")

file(COPY ${SOURCE_DIR}/COPYING DESTINATION ${STAGE})
file(COPY_FILE ${DEPS_DIR}/COPYING.x264 ${STAGE}/COPYING.x264)
file(COPY_FILE ${DEPS_DIR}/COPYING.lame ${STAGE}/COPYING.lame)

if(WITH_SOURCE)
    if(NOT EXISTS ${DEPS_DIR}/source/BUILDING.txt)
        message(FATAL_ERROR "${DEPS_DIR} holds no source packages: run scripts/build-deps.sh")
    endif()
    file(MAKE_DIRECTORY ${STAGE}/source)
    file(COPY ${DEPS_DIR}/source/x264 ${DEPS_DIR}/source/lame DESTINATION ${STAGE}/source)
    file(COPY_FILE ${DEPS_DIR}/source/BUILDING.txt ${STAGE}/source/BUILDING-LIBRARIES.txt)
    execute_process(COMMAND git -C ${SOURCE_DIR} archive --format=tar.gz --prefix=${DIST_NAME}-source/
                            -o ${STAGE}/source/${DIST_NAME}-source.tar.gz HEAD
                    RESULT_VARIABLE archived)
    if(NOT archived EQUAL 0)
        message(FATAL_ERROR "git archive of ${SOURCE_DIR} failed")
    endif()
endif()
