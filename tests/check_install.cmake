cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix, checks the layout, builds the C99
# host against it through find_package and through pkg-config, runs both, and
# runs the installed ptzhost, which must find the installed driver itself.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DVERSION= -DC_COMPILER=
#         -DGENERATOR= -DPKG_CONFIG= -DLIBDIR= -P check_install.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;OUTPUT" "COMMAND" ${ARGN})
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${WORK_DIR})
    endif()
    execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARG_COMMAND}\n${out}\n${err}")
    endif()
    if(ARG_OUTPUT)
        set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
endfunction()

run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
foreach(file
        include/kovax.h
        include/kovax_version.h
        ${LIBDIR}/libfcbex780s.so
        ${LIBDIR}/libfcbex780s.so.${major}
        ${LIBDIR}/libfcbex780s.so.${VERSION}
        bin/ptzhost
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

# Through the CMake package.
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/install -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DC_HOST_SOURCE=${SOURCE_DIR}/c_host.c)
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(COMMAND ${WORK_DIR}/consumer/c_host)

# Through pkg-config; the prefix in the .pc file follows the file's place.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --cflags --libs fcbex780s OUTPUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT flags MATCHES "-I${prefix}/[^;]*include" OR NOT flags MATCHES "-L${prefix}/")
    message(FATAL_ERROR "pkg-config gives ${flags}, not the install prefix ${prefix}")
endif()
run(COMMAND ${C_COMPILER} -std=c99 ${SOURCE_DIR}/c_host.c ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/c_host_pkgconfig)
run(COMMAND ${WORK_DIR}/c_host_pkgconfig)

# The installed tool finds the installed driver, and a bare --driver name is
# the file in the current directory.
run(COMMAND ${prefix}/bin/ptzhost --version OUTPUT version)
get_filename_component(installed_driver ${prefix}/bin/../${LIBDIR}/libfcbex780s.so.${major} ABSOLUTE)
if(NOT version MATCHES "driver: ([^\n]+)\n")
    message(FATAL_ERROR "ptzhost --version names no driver:\n${version}")
endif()
get_filename_component(reported ${CMAKE_MATCH_1} ABSOLUTE)
if(NOT reported STREQUAL installed_driver)
    message(FATAL_ERROR "installed ptzhost picks ${reported}, not ${installed_driver}")
endif()
run(COMMAND ${prefix}/bin/ptzhost --list OUTPUT list)
run(COMMAND ../bin/ptzhost --driver libfcbex780s.so.${major} --list
    WORKING_DIRECTORY ${prefix}/${LIBDIR} OUTPUT list)
message(STATUS "installed into ${prefix}; find_package, pkg-config and ptzhost work")
