# Shared by the tests that build hosts against an installed or unpacked
# fcbex780s (check_install.cmake, check_deb_consume.cmake).

# kovax_run(COMMAND ... [WORKING_DIRECTORY DIR] [OUTPUT VAR]): runs a command
# and fails the test, with its output, unless it exits with 0.
function(kovax_run)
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

# kovax_consume(PREFIX LIBDIR): builds the C99 hosts against the library
# under PREFIX and runs them: through find_package (the build tree's RPATH
# finds the library), and through pkg-config, one host with an RPATH and one
# with LD_LIBRARY_PATH, the two ways the README gives. Each host includes the
# header in one of its two forms. Uses WORK_DIR, SOURCE_DIR, VERSION,
# C_COMPILER, GENERATOR and PKG_CONFIG.
function(kovax_consume prefix libdir)
    set(c_host ${SOURCE_DIR}/c_host.c)
    set(prefixed ${SOURCE_DIR}/install/prefixed_include.c)
    set(expected "Rvision FCB-EX780S ${VERSION}\n")

    kovax_run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/install -B ${WORK_DIR}/consumer -G ${GENERATOR}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DC_HOST_SOURCE=${c_host})
    kovax_run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
    kovax_run(COMMAND ${WORK_DIR}/consumer/c_host)
    kovax_run(COMMAND ${WORK_DIR}/consumer/prefixed_include OUTPUT out)
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "find_package host printed '${out}', not '${expected}'")
    endif()

    # The prefix in the .pc file follows the file's place.
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
    kovax_run(COMMAND ${PKG_CONFIG} --cflags --libs fcbex780s OUTPUT flags)
    string(STRIP "${flags}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(expected_flag "-I${prefix}/[^;]*include/fcbex780s(;|$)" "-I${prefix}/[^;]*include(;|$)"
            "-L${prefix}/[^;]*${libdir}(;|$)")
        if(NOT flags MATCHES "${expected_flag}")
            message(FATAL_ERROR "pkg-config gives ${flags}: no ${expected_flag}")
        endif()
    endforeach()
    kovax_run(COMMAND ${C_COMPILER} -std=c99 ${c_host} ${flags}
        -Wl,-rpath,${prefix}/${libdir} -o ${WORK_DIR}/c_host_pkgconfig)
    kovax_run(COMMAND ${WORK_DIR}/c_host_pkgconfig)
    kovax_run(COMMAND ${C_COMPILER} -std=c99 ${prefixed} ${flags} -o ${WORK_DIR}/prefixed_pkgconfig)
    kovax_run(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${libdir}
        ${WORK_DIR}/prefixed_pkgconfig OUTPUT out)
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "pkg-config host printed '${out}', not '${expected}'")
    endif()
endfunction()
