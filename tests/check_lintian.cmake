cmake_minimum_required(VERSION 3.25)
# Runs lintian on the .debs that the package_deb test made and fails on any
# error (E:) or warning (W:). lintian's whole output, information tags
# included, goes into the test log.
#   cmake -DDEB_DIR= -DLINTIAN= -P check_lintian.cmake
file(GLOB debs ${DEB_DIR}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "expected three .debs in ${DEB_DIR}, found: ${debs}")
endif()
# lintian leaves some of its scratch files behind (mldbm-*); they go into a
# folder beside the .debs, which a new run empties, rather than into /tmp.
set(scratch ${DEB_DIR}/lintian-tmp)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch} ${LINTIAN} --display-info ${debs}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message(STATUS "lintian --display-info on ${count} packages (exit ${status}):\n${out}${err}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]+" failures "${out}")
if(failures OR NOT status EQUAL 0)
    message(FATAL_ERROR "lintian exited with ${status}, reporting:${failures}")
endif()
message(STATUS "lintian: no error and no warning in ${count} packages")
