# The Windows build draws the same picture of the tour as the native one:
# runs ptzhost.exe (under the emulator) with --timeline and compares the file
# with docs/tour.svg, in which only the library's file name differs.
#   cmake -DEMULATOR=... -DPTZHOST=... -DTOUR=... -DEXPECTED=... -DOUTPUT=... -P windows_tour_picture.cmake
execute_process(
    COMMAND ${EMULATOR} ${PTZHOST} --fast --timeline ${OUTPUT} ${TOUR}
    RESULT_VARIABLE status
    OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ptzhost --timeline exited with ${status}")
endif()
file(READ ${OUTPUT} drawn)
file(READ ${EXPECTED} expected)
# The library's file name is the one thing that differs by platform.
string(REGEX REPLACE "driver \\([^)<]*\\)" "driver (LIBRARY)" expected "${expected}")
string(REGEX REPLACE "driver \\([^)<]*\\)" "driver (LIBRARY)" drawn "${drawn}")
if(NOT drawn STREQUAL expected)
    message(FATAL_ERROR "${OUTPUT} differs from docs/tour.svg beyond the library's name")
endif()
message(STATUS "the Windows build draws docs/tour.svg")
