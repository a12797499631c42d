# Install rules, in four components:
#   runtime        the library: lib/<multiarch>/libfcbex780s.so.1.2.0 and its
#                  SONAME link; fcbex780s.dll on Windows
#   development    the headers under include/fcbex780s/, the linker's .so link
#                  or the import library, the CMake package, the pkg-config file
#   tools          ptzhost, camsim and ptzbridge; their manual pages (not on
#                  Windows)
#   documentation  README, LICENSE and the tour (examples/tour.ptz)
# Each of the first three is one .deb (KovaxPackaging.cmake), which also
# holds usr/share/doc/<package>/ with the copyright file and the changelog.
# Those are installed only when a component is installed on its own, as
# cpack does for the .debs, and not by a plain cmake --install.
include(CMakePackageConfigHelpers)

set(KOVAX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# The Debian package of each component.
set(KOVAX_DEB_RUNTIME lib${PROJECT_NAME}${PROJECT_VERSION_MAJOR})
set(KOVAX_DEB_DEVELOPMENT lib${PROJECT_NAME}-dev)
set(KOVAX_DEB_TOOLS ${PROJECT_NAME}-tools)

# Windows: the DLL and the tools at the top of the install, where a user who
# opens the zip finds them beside README.txt, and where each tool finds the
# DLL beside itself.
if(WIN32)
    set(KOVAX_RUNTIME_INSTALL_DIR .)
else()
    set(KOVAX_RUNTIME_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES
        ${PROJECT_SOURCE_DIR}/include/kovax.h
        ${KOVAX_GENERATED_INCLUDE_DIR}/kovax_version.h
    DESTINATION ${KOVAX_INCLUDE_INSTALL_DIR}
    COMPONENT development)

install(TARGETS fcbex780s EXPORT fcbex780sTargets
    RUNTIME DESTINATION ${KOVAX_RUNTIME_INSTALL_DIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

foreach(tool ptzhost camsim_tool ptzbridge)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${KOVAX_RUNTIME_INSTALL_DIR} COMPONENT tools)
    endif()
endforeach()

# The tour goes with the tools, so that the README's first run works on an
# install: examples\tour.ptz beside the tools in the Windows zip, else under
# the documentation.
if(WIN32)
    set(KOVAX_EXAMPLES_INSTALL_DIR examples)
    # Text a Windows user opens with a double click: CRLF line ends.
    math(EXPR KOVAX_WINDOWS_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in
        ${PROJECT_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_BINARY_DIR}/windows/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/windows/README.txt ${PROJECT_BINARY_DIR}/windows/LICENSE.txt
        DESTINATION .
        COMPONENT documentation)
else()
    set(KOVAX_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT documentation)
endif()
if(TARGET ptzhost)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/tour.ptz
        DESTINATION ${KOVAX_EXAMPLES_INSTALL_DIR}
        COMPONENT documentation)
endif()

# Manual pages, compressed as Debian wants them (gzip -9n: no name, no time
# stamp, so that every build gives the same bytes). KOVAX_MAN_PAGES: the
# configured pages, which the tests render.
find_program(KOVAX_GZIP gzip)
mark_as_advanced(KOVAX_GZIP)
set(KOVAX_MAN_PAGES "")
set(generated_docs "")
if(NOT WIN32)
    foreach(page ptzhost camsim ptzbridge)
        set(source ${PROJECT_BINARY_DIR}/man/${page}.1)
        configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${source} @ONLY)
        list(APPEND KOVAX_MAN_PAGES ${source})
        if(KOVAX_GZIP)
            set(compressed ${PROJECT_BINARY_DIR}/man/gz/${page}.1)
            add_custom_command(OUTPUT ${compressed}.gz
                COMMAND ${CMAKE_COMMAND} -E copy ${source} ${compressed}
                COMMAND ${KOVAX_GZIP} -9nf ${compressed}
                DEPENDS ${source}
                COMMENT "Compressing ${page}.1"
                VERBATIM)
            list(APPEND generated_docs ${compressed}.gz)
            install(FILES ${compressed}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
        else()
            install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
        endif()
    endforeach()
endif()

# Debian's per-package documentation: the copyright file in the
# machine-readable format, from LICENSE, and the changelog, from CHANGELOG.md.
set(KOVAX_CONTACT "fcbex780s developers <developers@fcbex780s.example>" CACHE STRING
    "Maintainer of the packages, with an e-mail address")
if(NOT WIN32 AND KOVAX_GZIP)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
        message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
    endif()
    set(KOVAX_COPYRIGHT ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" text)
    # A copyright file's licence text: every line indented, empty ones a dot.
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(KOVAX_LICENSE_TEXT " ${text}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
        ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

    set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${changelog}
            -DSOURCE=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${KOVAX_CONTACT}
            -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
        COMMAND ${KOVAX_GZIP} -9nf ${changelog}
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
        COMMENT "Writing the Debian changelog from CHANGELOG.md"
        VERBATIM)
    list(APPEND generated_docs ${changelog}.gz)

    foreach(component runtime development tools)
        string(TOUPPER ${component} upper)
        set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KOVAX_DEB_${upper}})
        install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${changelog}.gz
            DESTINATION ${doc_dir}
            COMPONENT ${component}
            EXCLUDE_FROM_ALL)
    endforeach()
    if(TARGET ptzhost)
        install(FILES ${PROJECT_SOURCE_DIR}/examples/tour.ptz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KOVAX_DEB_TOOLS}/examples
            COMPONENT tools
            EXCLUDE_FROM_ALL)
    endif()
endif()
if(generated_docs)
    add_custom_target(kovax_docs ALL DEPENDS ${generated_docs})
endif()

install(EXPORT fcbex780sTargets
    NAMESPACE fcbex780s::
    DESTINATION ${KOVAX_CMAKE_INSTALL_DIR}
    COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fcbex780sConfig.cmake.in
    ${PROJECT_BINARY_DIR}/fcbex780sConfig.cmake
    INSTALL_DESTINATION ${KOVAX_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fcbex780sConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/fcbex780sConfig.cmake
        ${PROJECT_BINARY_DIR}/fcbex780sConfigVersion.cmake
    DESTINATION ${KOVAX_CMAKE_INSTALL_DIR}
    COMPONENT development)

# The .pc file finds the prefix from its own place, so that it stays right for
# whatever --prefix the install is given. Its depth below the prefix follows
# the library directory (lib/pkgconfig, or lib/<multiarch>/pkgconfig).
set(KOVAX_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KOVAX_PKGCONFIG_TO_PREFIX
    /prefix/${KOVAX_PKGCONFIG_INSTALL_DIR} /prefix)
string(REGEX REPLACE "/$" "" KOVAX_PKGCONFIG_TO_PREFIX ${KOVAX_PKGCONFIG_TO_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/fcbex780s.pc.in
    ${PROJECT_BINARY_DIR}/fcbex780s.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fcbex780s.pc
    DESTINATION ${KOVAX_PKGCONFIG_INSTALL_DIR}
    COMPONENT development)
