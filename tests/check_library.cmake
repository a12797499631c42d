cmake_minimum_required(VERSION 3.25)
# Checks the export table of the driver library, and on Windows its imports;
# with -DEXPORTS=none, that an executable exports nothing (Windows: and
# imports only system DLLs).
#   cmake -DLIBRARY=<file> -DTOOL=<nm or objdump> -DFORMAT=<elf|pe> [-DEXPORTS=none]
#         -P check_library.cmake
if(EXPORTS STREQUAL "none")
    set(expected_exports "")
else()
    set(expected_exports
        kovax_execute kovax_getCapabilities kovax_getIcon kovax_getModelList
        kovax_handleEvent kovax_init kovax_movePtz kovax_release)
endif()
set(allowed_imports kernel32.dll msvcrt.dll)
if(EXPORTS STREQUAL "none")
    # The tools reach the network through Winsock, a system DLL too.
    list(APPEND allowed_imports ws2_32.dll)
endif()

# Runs TOOL with the given arguments on LIBRARY; sets lines to its output lines.
function(read_listing)
    execute_process(COMMAND ${TOOL} ${ARGN} ${LIBRARY}
        OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
    endif()
    string(REGEX MATCHALL "[^\n]+" output_lines "${listing}")
    set(lines "${output_lines}" PARENT_SCOPE)
endfunction()

set(exports)
if(FORMAT STREQUAL "elf")
    read_listing(-D --defined-only --format=posix)
    foreach(line IN LISTS lines)
        # name type value [size]: every defined dynamic symbol counts.
        if(line MATCHES "^([^ ]+) [A-Za-z] ")
            list(APPEND exports ${CMAKE_MATCH_1})
        endif()
    endforeach()
else()
    read_listing(-p)
    set(imports)
    set(in_names FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "DLL Name: ([^ ]+)")
            string(TOLOWER "${CMAKE_MATCH_1}" dll)
            list(APPEND imports ${dll})
        endif()
        if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
            set(in_names TRUE)
        elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] ([A-Za-z_][A-Za-z0-9_@]*)")
            list(APPEND exports ${CMAKE_MATCH_1})
        elseif(in_names)
            set(in_names FALSE)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES imports)
    foreach(dll IN LISTS imports)
        if(NOT dll IN_LIST allowed_imports)
            message(FATAL_ERROR "${LIBRARY} imports ${dll}; only ${allowed_imports} are allowed")
        endif()
    endforeach()
    message(STATUS "imports: ${imports}")
endif()

list(SORT exports)
if(NOT "${exports}" STREQUAL "${expected_exports}")
    message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${exports}\nexpected:\n  ${expected_exports}")
endif()
message(STATUS "exports: ${exports}")
