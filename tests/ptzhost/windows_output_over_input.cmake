# The Windows build tells files apart by volume serial number and file
# index: a --timeline that is the script under another spelling of its name
# (the other case, a relative path) is refused, and the script is left as it
# was.
#   cmake -DEMULATOR=... -DPTZHOST=... -DDIR=... -P windows_output_over_input.cmake
set(script_text "move 3000 0 0\nwait 1t\nstop\n")
file(MAKE_DIRECTORY ${DIR})
file(WRITE ${DIR}/keep.ptz "${script_text}")
execute_process(
    COMMAND ${EMULATOR} ${PTZHOST} --fast --timeline KEEP.PTZ keep.ptz
    WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
if(NOT status EQUAL 2)
    message(FATAL_ERROR "ptzhost exited with ${status}, not 2: ${err}")
endif()
if(NOT err STREQUAL "ptzhost: --timeline 'KEEP.PTZ' is the same file as the script 'keep.ptz': an output never overwrites an input\n")
    message(FATAL_ERROR "unexpected message: ${err}")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "something was sent: ${out}")
endif()
file(READ ${DIR}/keep.ptz after)
if(NOT after STREQUAL script_text)
    message(FATAL_ERROR "the script was overwritten")
endif()
message(STATUS "a timeline that is the script is refused")
