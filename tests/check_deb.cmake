cmake_minimum_required(VERSION 3.25)
# Makes the three .debs with cpack and checks each one's control fields,
# control files and contents: the library in the multiarch directory with its
# shlibs, symbols and ldconfig trigger (and no maintainer scripts), the
# development files depending on that exact library version, the tools with
# their manual pages and the tour; in each, the copyright file in the
# machine-readable format and the changelog, compressed with no time stamp.
# The packages stay in WORK_DIR for the lintian and consumer tests.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DDPKG_DEB= -DVERSION= -DLIBDIR=
#         [-DWEB=ON] -P check_deb.cmake
# With WEB on (the tools' web pages built), the tools depend on cpp-httplib's
# shared library too.
file(REMOVE_RECURSE ${WORK_DIR})

# Runs dpkg-deb with the given arguments, its output in dpkg_output; fails
# the test unless it exits with 0.
function(dpkg_deb)
    execute_process(COMMAND ${DPKG_DEB} ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb ${ARGN} failed (${status}):\n${err}")
    endif()
    set(dpkg_output "${out}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack -G DEB failed:\n${out}\n${err}")
endif()
if(NOT LIBDIR MATCHES "^lib/[a-z0-9_]+-linux-[a-z0-9_]+$")
    message(FATAL_ERROR "the library directory is ${LIBDIR}, not Debian's multiarch lib/<triplet>")
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
set(runtime libfcbex780s${major})
set(exact "${runtime} \\(= ${VERSION}\\)")

# One row per package: name, section, what Depends must hold, files.
set(packages runtime development tools)
set(runtime_name ${runtime})
set(runtime_section libs)
set(runtime_depends "libc6")
set(runtime_files
    "usr/${LIBDIR}/libfcbex780s.so.${VERSION}"
    "usr/${LIBDIR}/libfcbex780s.so.${major} -> libfcbex780s.so.${VERSION}")
set(development_name libfcbex780s-dev)
set(development_section libdevel)
set(development_depends "^${exact}$")
set(development_files
    "usr/include/fcbex780s/kovax.h"
    "usr/include/fcbex780s/kovax_version.h"
    "usr/${LIBDIR}/libfcbex780s.so -> libfcbex780s.so.${major}"
    "usr/${LIBDIR}/cmake/fcbex780s/fcbex780sConfig.cmake"
    "usr/${LIBDIR}/cmake/fcbex780s/fcbex780sTargets.cmake"
    "usr/${LIBDIR}/pkgconfig/fcbex780s.pc")
set(tools_name fcbex780s-tools)
set(tools_section utils)
set(tools_depends "^${exact}, .*libc6")
if(WEB)
    set(tools_depends "${tools_depends}.*, libcpp-httplib[0-9.]+ ")
endif()
set(tools_files
    "usr/bin/ptzhost"
    "usr/bin/camsim"
    "usr/bin/ptzbridge"
    "usr/share/man/man1/ptzhost.1.gz"
    "usr/share/man/man1/camsim.1.gz"
    "usr/share/man/man1/ptzbridge.1.gz"
    "usr/share/doc/fcbex780s-tools/examples/tour.ptz")

foreach(package IN LISTS packages)
    set(name ${${package}_name})
    file(GLOB deb ${WORK_DIR}/${name}_${VERSION}_*.deb)
    if(NOT deb)
        message(FATAL_ERROR "cpack made no ${name}_${VERSION}_*.deb:\n${out}")
    endif()

    dpkg_deb(-f ${deb} Package Version Section Maintainer Depends)
    set(fields "${dpkg_output}")
    if(NOT fields MATCHES "Package: ${name}\n"
            OR NOT fields MATCHES "Version: ${VERSION}\n"
            OR NOT fields MATCHES "Section: ${${package}_section}\n"
            OR NOT fields MATCHES "Maintainer: [^<\n]+ <[^@ >\n]+@[^@ >\n]+\\.[^@ >\n]+>\n")
        message(FATAL_ERROR "${deb}: unexpected control fields:\n${fields}")
    endif()
    if(NOT fields MATCHES "Depends: ([^\n]*)" OR NOT CMAKE_MATCH_1 MATCHES "${${package}_depends}")
        message(FATAL_ERROR "${deb}: Depends does not match '${${package}_depends}':\n${fields}")
    endif()
    # A synopsis and an extended description of several lines.
    dpkg_deb(-f ${deb} Description)
    set(description "${dpkg_output}")
    string(REGEX MATCHALL "\n [^\n]+" extended "${description}")
    list(LENGTH extended lines)
    if(lines LESS 3)
        message(FATAL_ERROR "${deb}: the extended description has ${lines} lines:\n${description}")
    endif()

    dpkg_deb(-c ${deb})
    set(listing "${dpkg_output}")
    foreach(file IN LISTS ${package}_files ITEMS
            "usr/share/doc/${name}/copyright" "usr/share/doc/${name}/changelog.gz")
        string(FIND "${listing}" " ./${file}\n" at)
        if(at LESS 0)
            message(FATAL_ERROR "${deb} lacks ${file}:\n${listing}")
        endif()
    endforeach()
    if(listing MATCHES " \\./(usr/lib/[^/\n]+\\.so|usr/local|usr/include/kovax|usr/share/doc/fcbex780s/)")
        message(FATAL_ERROR "${deb} holds ${CMAKE_MATCH_1} (outside Debian's places):\n${listing}")
    endif()

    # Control files: the library's shlibs, symbols and trigger; no scripts.
    set(control ${WORK_DIR}/control/${name})
    file(MAKE_DIRECTORY ${control})
    dpkg_deb(-e ${deb} ${control})
    file(GLOB members RELATIVE ${control} ${control}/*)
    list(SORT members)
    if(package STREQUAL "runtime")
        set(expected control md5sums shlibs symbols triggers)
    else()
        set(expected control md5sums)
    endif()
    if(NOT members STREQUAL expected)
        message(FATAL_ERROR "${deb}: control files ${members}, expected ${expected}")
    endif()
    if(package STREQUAL "runtime")
        file(READ ${control}/shlibs shlibs)
        file(READ ${control}/symbols symbols)
        file(READ ${control}/triggers triggers)
        string(REGEX MATCHALL "\n kovax_[A-Za-z]+@Base " symbol_lines "${symbols}")
        list(LENGTH symbol_lines symbol_count)
        if(NOT shlibs MATCHES "^libfcbex780s ${major} ${runtime} \\(>= [0-9.]+\\)\n$"
                OR NOT symbols MATCHES "^libfcbex780s\\.so\\.${major} ${runtime} #MINVER#\n"
                OR NOT symbol_count EQUAL 8
                OR NOT triggers STREQUAL "activate-noawait ldconfig\n")
            message(FATAL_ERROR "${deb}: shlibs, symbols or triggers:\n${shlibs}\n${symbols}\n${triggers}")
        endif()
    endif()

    # The documentation every package carries.
    set(root ${WORK_DIR}/files/${name})
    file(MAKE_DIRECTORY ${root})
    dpkg_deb(-x ${deb} ${root})
    set(doc ${root}/usr/share/doc/${name})
    file(READ ${doc}/copyright copyright)
    if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            OR NOT copyright MATCHES "\nFiles: \\*\nCopyright: [0-9]+ [^\n]+\nLicense: Expat\n"
            OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted")
        message(FATAL_ERROR "${doc}/copyright is not a machine-readable copyright file:\n${copyright}")
    endif()
    # gzip -9n: no time stamp (bytes 4 to 7), maximum compression (byte 8).
    file(READ ${doc}/changelog.gz header LIMIT 10 HEX)
    if(NOT header MATCHES "^1f8b08..0000000002")
        message(FATAL_ERROR "${doc}/changelog.gz is not gzip -9n output: header ${header}")
    endif()
endforeach()

# The changelog is Debian's form of CHANGELOG.md, newest version first.
execute_process(COMMAND gzip -dc ${WORK_DIR}/files/${runtime}/usr/share/doc/${runtime}/changelog.gz
    OUTPUT_VARIABLE changelog RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT changelog MATCHES "^fcbex780s \\(${VERSION}\\) unstable; urgency=medium\n\n  \\* ")
    message(FATAL_ERROR "changelog.gz does not begin with ${VERSION}:\n${changelog}")
endif()
message(STATUS "${WORK_DIR}: ${runtime}, libfcbex780s-dev and fcbex780s-tools ${VERSION}")
