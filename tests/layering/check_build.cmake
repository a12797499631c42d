cmake_minimum_required(VERSION 3.25)
# Builds one probe target of the build tree and checks the verdict: with
# -DEXPECT=fails, that the build fails because HEADER is not found (and not
# for another reason); with -DEXPECT=builds, that it builds.
#   cmake -DBUILD_DIR= -DTARGET= -DHEADER= -DEXPECT=fails|builds -P check_build.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(log "${out}${err}")
if(EXPECT STREQUAL "builds")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${TARGET}: including ${HEADER} should build, but:\n${log}")
    endif()
    message(STATUS "${TARGET}: ${HEADER} is reachable")
    return()
endif()
if(status EQUAL 0)
    message(FATAL_ERROR "${TARGET}: including ${HEADER} built; it must not be on the include path")
endif()
# GCC: "fatal error: cli/options.h: No such file or directory";
# Clang: "fatal error: 'cli/options.h' file not found".
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(NOT log MATCHES "'?${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${TARGET}: the build failed, but not for want of ${HEADER}:\n${log}")
endif()
message(STATUS "${TARGET}: ${HEADER} is out of reach, as it must be")
