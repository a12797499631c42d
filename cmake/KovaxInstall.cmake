# Install rules: the header and the generated version header, the library,
# ptzhost, the README and the LICENSE, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KOVAX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

install(FILES
        ${PROJECT_SOURCE_DIR}/include/kovax.h
        ${KOVAX_GENERATED_INCLUDE_DIR}/kovax_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)

# Linux: lib/libfcbex780s.so.1.1.0 with its SONAME and linker links.
# Windows: bin/fcbex780s.dll and lib/libfcbex780s.dll.a.
install(TARGETS fcbex780s EXPORT fcbex780sTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The tour goes with ptzhost, so that the README's first run works on an
# install: beside bin/ in the Windows zip (examples\tour.ptz from the unpacked
# folder), with the documentation elsewhere.
if(TARGET ptzhost)
    install(TARGETS ptzhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    if(WIN32)
        set(KOVAX_EXAMPLES_INSTALL_DIR examples)
    else()
        set(KOVAX_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/examples/tour.ptz
        DESTINATION ${KOVAX_EXAMPLES_INSTALL_DIR}
        COMPONENT runtime)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT runtime)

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
