cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix, checks the layout, builds C99 hosts
# against it through find_package and through pkg-config and runs them, and
# runs the installed ptzhost, which must find the installed driver itself.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DVERSION= -DC_COMPILER=
#         -DGENERATOR= -DPKG_CONFIG= -DLIBDIR= -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

kovax_run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
foreach(file
        include/fcbex780s/kovax.h
        include/fcbex780s/kovax_version.h
        ${LIBDIR}/libfcbex780s.so
        ${LIBDIR}/libfcbex780s.so.${major}
        ${LIBDIR}/libfcbex780s.so.${VERSION}
        bin/ptzhost
        bin/camsim
        bin/ptzbridge
        share/man/man1/ptzhost.1.gz
        share/man/man1/camsim.1.gz
        share/man/man1/ptzbridge.1.gz
        share/doc/fcbex780s/README.md
        share/doc/fcbex780s/LICENSE
        share/doc/fcbex780s/examples/tour.ptz
        ${LIBDIR}/cmake/fcbex780s/fcbex780sConfig.cmake
        ${LIBDIR}/cmake/fcbex780s/fcbex780sConfigVersion.cmake
        ${LIBDIR}/cmake/fcbex780s/fcbex780sTargets.cmake
        ${LIBDIR}/pkgconfig/fcbex780s.pc)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# No header left at the top of include/, and the Debian packages' own
# documentation only in the packages.
foreach(file include/kovax.h share/doc/libfcbex780s${major} share/doc/fcbex780s-tools)
    if(EXISTS ${prefix}/${file})
        message(FATAL_ERROR "installed, but should not be: ${file}")
    endif()
endforeach()

kovax_consume(${prefix} ${LIBDIR})

# The installed tool finds the installed driver, and a bare --driver name is
# the file in the current directory.
kovax_run(COMMAND ${prefix}/bin/ptzhost --version OUTPUT version)
get_filename_component(installed_driver ${prefix}/bin/../${LIBDIR}/libfcbex780s.so.${major} ABSOLUTE)
if(NOT version MATCHES "driver: ([^\n]+)\n")
    message(FATAL_ERROR "ptzhost --version names no driver:\n${version}")
endif()
get_filename_component(reported ${CMAKE_MATCH_1} ABSOLUTE)
if(NOT reported STREQUAL installed_driver)
    message(FATAL_ERROR "installed ptzhost picks ${reported}, not ${installed_driver}")
endif()
kovax_run(COMMAND ${prefix}/bin/ptzhost --list OUTPUT list)
kovax_run(COMMAND ${prefix}/bin/ptzhost --driver libfcbex780s.so.${major} --list
    WORKING_DIRECTORY ${prefix}/${LIBDIR} OUTPUT list)
kovax_run(COMMAND ${prefix}/bin/camsim --help OUTPUT help)
message(STATUS "installed into ${prefix}; find_package, pkg-config, ptzhost and camsim work")
