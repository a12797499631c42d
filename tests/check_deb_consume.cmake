cmake_minimum_required(VERSION 3.25)
# Unpacks the three .debs that the package_deb test made into a scratch root
# (dpkg -x), builds C99 hosts against them through find_package and
# pkg-config and runs them, and runs the unpacked ptzhost, which must load the
# unpacked library, on the unpacked tour, and the unpacked camsim.
#   cmake -DDEB_DIR= -DWORK_DIR= -DSOURCE_DIR= -DVERSION= -DC_COMPILER=
#         -DGENERATOR= -DPKG_CONFIG= -DDPKG= -DLIBDIR= -P check_deb_consume.cmake
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(root ${WORK_DIR}/root)

file(GLOB debs ${DEB_DIR}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "expected three .debs in ${DEB_DIR}, found: ${debs}")
endif()
foreach(deb IN LISTS debs)
    kovax_run(COMMAND ${DPKG} -x ${deb} ${root})
endforeach()

kovax_consume(${root}/usr ${LIBDIR})

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
kovax_run(COMMAND ${root}/usr/bin/ptzhost --version OUTPUT version)
if(NOT version MATCHES "driver: ([^\n]+)\n")
    message(FATAL_ERROR "ptzhost --version names no driver:\n${version}")
endif()
get_filename_component(reported ${CMAKE_MATCH_1} ABSOLUTE)
if(NOT reported STREQUAL "${root}/usr/${LIBDIR}/libfcbex780s.so.${major}")
    message(FATAL_ERROR "unpacked ptzhost picks ${reported}, not the unpacked library")
endif()
kovax_run(COMMAND ${root}/usr/bin/ptzhost --fast ${root}/usr/share/doc/fcbex780s-tools/examples/tour.ptz
    OUTPUT tour)
if(NOT tour MATCHES "end: [0-9]+ ticks, 18 frames sent, 18 completed, 0 errors, 0 unanswered")
    message(FATAL_ERROR "unpacked ptzhost on the unpacked tour:\n${tour}")
endif()
kovax_run(COMMAND ${root}/usr/bin/camsim --help OUTPUT help)
message(STATUS "unpacked into ${root}; find_package, pkg-config, ptzhost and camsim work")
