cmake_minimum_required(VERSION 3.25)
# Makes the .deb with cpack and checks its name, its dependencies (from
# dpkg-shlibdeps) and that it holds the library, the header, the CMake and
# pkg-config files, ptzhost and the LICENSE.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DDPKG_DEB= -DVERSION= -DLIBDIR=
#         -P check_deb.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(GLOB deb ${WORK_DIR}/fcbex780s_${VERSION}_*.deb)
if(NOT status EQUAL 0 OR NOT deb)
    message(FATAL_ERROR "cpack made no fcbex780s_${VERSION}_*.deb:\n${out}\n${err}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package Version Depends
    OUTPUT_VARIABLE fields RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT fields MATCHES "Package: fcbex780s\n"
        OR NOT fields MATCHES "Version: ${VERSION}\n" OR NOT fields MATCHES "Depends: [^\n]*libc6")
    message(FATAL_ERROR "${deb}: unexpected control fields:\n${fields}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
foreach(file
        usr/${LIBDIR}/libfcbex780s.so.${VERSION}
        "usr/${LIBDIR}/libfcbex780s.so.${major} -> "
        usr/include/kovax.h
        usr/include/kovax_version.h
        usr/${LIBDIR}/cmake/fcbex780s/fcbex780sConfig.cmake
        usr/${LIBDIR}/pkgconfig/fcbex780s.pc
        usr/bin/ptzhost
        usr/share/doc/fcbex780s/LICENSE)
    string(FIND "${listing}" "./${file}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${deb} lacks ${file}:\n${listing}")
    endif()
endforeach()
message(STATUS "${deb}: ${fields}")
