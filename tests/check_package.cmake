cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip with cpack, lists it (the listing goes into the test
# log) and checks its layout: README.txt and LICENSE.txt with CRLF line ends,
# the DLL and the three tools at the top, with no folder around them; the headers
# under include/fcbex780s/, the import library and the CMake files under lib/.
# Then it unpacks the zip into a folder named after it, as Windows' "Extract
# all" does, and runs the unpacked ptzhost.exe on the tour the zip holds, and
# camsim.exe --help, from there under Wine: ptzhost must load the unpacked
# DLL, send the tour's frames and exit with 0; and ptzbridge.exe --help.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DEMULATOR= -DPACKAGE=
#         -P check_package.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/unpacked/${PACKAGE})
file(MAKE_DIRECTORY ${root})

execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(zip ${WORK_DIR}/${PACKAGE}.zip)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "cpack did not make ${PACKAGE}.zip:\n${out}\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${PACKAGE}.zip")
endif()
message(STATUS "${PACKAGE}.zip:\n${listing}")
string(REGEX MATCHALL "[^\n]+" entries "${listing}")

# What is at the top, exactly: files, and the folders that hold the rest.
set(top "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "/.*" "/" first "${entry}")
    list(APPEND top ${first})
endforeach()
list(REMOVE_DUPLICATES top)
list(SORT top)
set(expected LICENSE.txt README.txt camsim.exe examples/ fcbex780s.dll include/ lib/ ptzbridge.exe ptzhost.exe)
if(NOT top STREQUAL expected)
    message(FATAL_ERROR "${PACKAGE}.zip has at its top\n  ${top}\nnot\n  ${expected}")
endif()
foreach(file
        include/fcbex780s/kovax.h
        include/fcbex780s/kovax_version.h
        lib/libfcbex780s.dll.a
        lib/cmake/fcbex780s/fcbex780sConfig.cmake
        lib/cmake/fcbex780s/fcbex780sTargets.cmake
        examples/tour.ptz)
    if(NOT file IN_LIST entries)
        message(FATAL_ERROR "${PACKAGE}.zip lacks ${file}")
    endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
    WORKING_DIRECTORY ${root} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${PACKAGE}.zip")
endif()

# Text for Notepad: every line ends in CRLF, none in a bare LF. (Read as
# hex, byte by byte: file(READ) as text drops carriage returns.)
foreach(text README.txt LICENSE.txt)
    file(READ ${root}/${text} content HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${content}")
    string(REGEX MATCHALL "0a " lf "${bytes}")
    string(REGEX MATCHALL "0d 0a " crlf "${bytes}")
    list(LENGTH lf lines)
    list(LENGTH crlf crlf_lines)
    if(lines EQUAL 0 OR NOT lines EQUAL crlf_lines OR NOT bytes MATCHES "0d 0a $")
        message(FATAL_ERROR "${text}: ${crlf_lines} of its ${lines} lines end in CRLF")
    endif()
endforeach()
file(READ ${root}/README.txt readme)
foreach(phrase "camsim.exe --listen tcp:5678" "ptzhost.exe --port tcp:127.0.0.1:5678 examples\\tour.ptz"
        "ptzbridge.exe --camera sim --listen tcp:5678")
    string(FIND "${readme}" "${phrase}" at)
    if(at LESS 0)
        message(FATAL_ERROR "README.txt does not say how to run '${phrase}':\n${readme}")
    endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ptzhost.exe --fast examples/tour.ptz
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "unpacked ptzhost.exe exited with ${status}:\n${out}\n${err}")
endif()
if(NOT out MATCHES "driver [^ ]*${PACKAGE}[\\\\/]fcbex780s.dll ")
    message(FATAL_ERROR "unpacked ptzhost.exe did not load the unpacked DLL:\n${out}")
endif()
# The tour ends with the manual-focus frame that the countdown queues.
if(NOT out MATCHES "tick [0-9]+ +81 01 04 38 03 FF +focus mode: manual[^\n]*\n[^\n]*end: [0-9]+ ticks, 18 frames sent"
        OR out MATCHES "frames rejected +[1-9]")
    message(FATAL_ERROR "unpacked ptzhost.exe: unexpected frames:\n${out}")
endif()
execute_process(COMMAND ${EMULATOR} camsim.exe --help
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "--listen")
    message(FATAL_ERROR "unpacked camsim.exe --help exited with ${status}:\n${out}\n${err}")
endif()
execute_process(COMMAND ${EMULATOR} ptzbridge.exe --help
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "--camera")
    message(FATAL_ERROR "unpacked ptzbridge.exe --help exited with ${status}:\n${out}\n${err}")
endif()
message(STATUS "${PACKAGE}.zip: the layout is right; unpacked, ptzhost.exe ran the tour on the unpacked DLL")
