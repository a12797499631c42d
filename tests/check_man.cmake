cmake_minimum_required(VERSION 3.25)
# Checks a manual page against its tool: man -l renders it without a
# warning (as lintian runs it), it has the usual sections in their order, and
# every option that the tool's --help lists is the tag of an item in its
# OPTIONS section. The rendered page goes into the test log.
#   cmake -DTOOL= -DPAGE= -DMAN= -P check_man.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} --help exited with ${status}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
        ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${PAGE}
    OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${PAGE} (exit ${status}) warns:\n${warnings}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
        ${MAN} -E UTF-8 -l ${PAGE}
    OUTPUT_VARIABLE page ERROR_VARIABLE errors RESULT_VARIABLE status)
# Overstrikes for bold and underline, should man leave any.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" page "${page}")
if(NOT status EQUAL 0 OR page STREQUAL "")
    message(FATAL_ERROR "man -l ${PAGE} failed (${status}):\n${errors}")
endif()
message(STATUS "man -l ${PAGE}:\n${page}")

set(at 0)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO")
    string(FIND "${page}" "\n${section}\n" found)
    if(found LESS at)
        message(FATAL_ERROR "${PAGE}: no section ${section} after the ones before it")
    endif()
    set(at ${found})
endforeach()
if(NOT page MATCHES "\nOPTIONS\n(.*)\nEXIT STATUS\n")
    message(FATAL_ERROR "${PAGE}: no OPTIONS section")
endif()
set(options_section "\n${CMAKE_MATCH_1}")

# Every --long and -s option of the help text. An item's tag starts a line
# at the page's first indent: "--name ARG", "-s, --name", "--name tcp:...".
string(REGEX MATCHALL "--[a-z][a-z-]*" long "${help}")
string(REGEX MATCHALL "(^|[ \n])-[A-Za-z][, \n]" short "${help}")
list(TRANSFORM short REPLACE "^[ \n]?(-[A-Za-z]).*$" "\\1")
set(options ${long} ${short})
list(REMOVE_DUPLICATES options)
set(missing "")
foreach(option IN LISTS options)
    if(NOT options_section MATCHES "\n       (-[A-Za-z], )?${option}([ ,=\n]|$)")
        list(APPEND missing ${option})
    endif()
endforeach()
list(LENGTH options count)
if(count EQUAL 0 OR missing)
    message(FATAL_ERROR "${PAGE}: OPTIONS does not describe ${missing} (of the ${count} options of ${TOOL} --help)")
endif()
message(STATUS "${PAGE}: renders cleanly; describes all ${count} options of --help: ${options}")
