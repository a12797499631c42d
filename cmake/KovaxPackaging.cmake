# Packages, made by cpack in the build folder from the install rules
# (KovaxInstall.cmake):
#   Linux    fcbex780s-1.2.0-Linux.tar.gz, all of an install; three .debs,
#            one per component: libfcbex780s1 (runtime), libfcbex780s-dev
#            (development) and fcbex780s-tools (tools)
#   Windows  fcbex780s-1.2.0-win32.zip or -win64.zip, all of an install, with
#            no folder around it, so that README.txt and the programs are the
#            first thing a user sees in it
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the fcbex780s authors")
set(CPACK_PACKAGE_CONTACT ${KOVAX_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_SYSTEM_NAME win64)
    else()
        set(CPACK_SYSTEM_NAME win32)
    endif()
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KOVAX_CONTACT})
    set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
    # shlibs, symbols and triggers get the permissions dpkg expects (0644).
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    set(description_common
        "The library is a plug-in for host applications that control pan/tilt/zoom"
        "cameras. The host creates one driver instance per camera and forwards pan,"
        "tilt, zoom, focus, iris and preset commands to it. The driver turns each"
        "command into a VISCA frame and hands at most one frame per timer tick to"
        "the host's write function, which puts it on the camera's line. It also"
        "switches the camera to manual focus ten seconds after the last movement.")
    list(JOIN description_common "\n" description_common)

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KOVAX_DEB_RUNTIME})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "VISCA driver library for the Rvision FCB-EX780S camera\n${description_common}\n\nThis package holds the shared library.")
    # The library's shlibs, symbols and the ldconfig trigger are written here
    # rather than by cpack, whose own handling of a shared library also puts
    # ldconfig calls into postinst and postrm, which the trigger replaces. Its
    # Depends come from dpkg-shlibdeps when cpack runs (KovaxCPackOptions).
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
        ${PROJECT_BINARY_DIR}/debian/shlibs
        ${PROJECT_BINARY_DIR}/debian/symbols
        ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KOVAX_DEB_DEVELOPMENT})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KOVAX_DEB_RUNTIME} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
        "VISCA driver library for the Rvision FCB-EX780S camera (development files)\n${description_common}\n\nThis package holds the C header, usable from C99 and C++, the link to the\nlibrary for the linker, the CMake package (find_package(fcbex780s)) and the\npkg-config file.")

    set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KOVAX_DEB_TOOLS})
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
    # ptzhost loads the library at run time, which dpkg-shlibdeps cannot see.
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${KOVAX_DEB_RUNTIME} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_TOOLS_DESCRIPTION
        "host and simulated camera for the Rvision FCB-EX780S VISCA driver\nptzhost stands in for a host application: it loads the driver library and\ndrives a camera from a script or the keyboard, on a serial line, over TCP or\nover VISCA over IP, matches every reply to its frame, and can probe a line\nfor the cameras on it.\n\ncamsim is a simulated VISCA camera, or a daisy chain of up to seven, that\nmoves in time and answers as a camera does. Any VISCA controller can reach\nit over a pseudo-terminal, TCP or UDP; with --web a browser shows where each\ncamera points and what the line carries.\n\nptzbridge puts several VISCA controllers on one camera line, over TCP or\nUDP with or without the VISCA-over-IP header, and sends every reply to the\ncontroller that asked.\n\nThe package also holds their manual pages and a tour of every ptzhost\ncommand.")

    # The shlibs and symbols files: the eight entry points of the export list,
    # there since the first version.
    set(KOVAX_ABI_SINCE 1.0.0)
    file(READ ${PROJECT_SOURCE_DIR}/src/driver/exports.map exports)
    string(REGEX MATCHALL "kovax_[A-Za-z]+" names "${exports}")
    list(REMOVE_DUPLICATES names)
    list(SORT names)
    list(TRANSFORM names REPLACE "^(.+)$" " \\1@Base ${KOVAX_ABI_SINCE}")
    list(JOIN names "\n" KOVAX_DEB_SYMBOLS)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/symbols.in ${PROJECT_BINARY_DIR}/debian/symbols @ONLY)
endif()

# Read by cpack for each generator, when the library has been built.
find_program(KOVAX_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KOVAX_DPKG_SHLIBDEPS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/KovaxCPackOptions.cmake.in
    ${PROJECT_BINARY_DIR}/KovaxCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/KovaxCPackOptions.cmake
    INPUT ${PROJECT_BINARY_DIR}/KovaxCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/KovaxCPackOptions.cmake)

include(CPack)
