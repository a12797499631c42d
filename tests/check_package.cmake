cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip with cpack, unpacks it into a fresh folder, checks
# what it holds, and runs the unpacked ptzhost.exe on the tour the zip holds,
# from the unpacked folder, under Wine: it must load the unpacked DLL, send
# the tour's frames and exit with 0.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DEMULATOR= -DPACKAGE=
#         -P check_package.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)

execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/${PACKAGE}.zip)
    message(FATAL_ERROR "cpack did not make ${PACKAGE}.zip:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/${PACKAGE}.zip
    WORKING_DIRECTORY ${WORK_DIR}/unpacked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${PACKAGE}.zip")
endif()

set(root ${WORK_DIR}/unpacked/${PACKAGE})
foreach(file bin/fcbex780s.dll lib/libfcbex780s.dll.a bin/ptzhost.exe include/kovax.h
        include/kovax_version.h share/doc/fcbex780s/README.md share/doc/fcbex780s/LICENSE
        examples/tour.ptz)
    if(NOT EXISTS ${root}/${file})
        message(FATAL_ERROR "${PACKAGE}.zip lacks ${file}")
    endif()
endforeach()

execute_process(COMMAND ${EMULATOR} bin/ptzhost.exe --fast examples/tour.ptz
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "unpacked ptzhost.exe exited with ${status}:\n${out}\n${err}")
endif()
if(NOT out MATCHES "driver [^ ]*${PACKAGE}[\\\\/]bin[\\\\/]fcbex780s.dll ")
    message(FATAL_ERROR "unpacked ptzhost.exe did not load the unpacked DLL:\n${out}")
endif()
# The tour ends with the manual-focus frame that the countdown queues.
if(NOT out MATCHES "tick [0-9]+ +81 01 04 38 03 FF +focus mode: manual[^\n]*\n[^\n]*end: [0-9]+ ticks, 18 frames sent"
        OR out MATCHES "frames rejected +[1-9]")
    message(FATAL_ERROR "unpacked ptzhost.exe: unexpected frames:\n${out}")
endif()
message(STATUS "${PACKAGE}.zip: unpacked ptzhost.exe ran the tour on the unpacked DLL")
