# GoogleTest is built from Debian's source package, so that the same code and
# flags serve the native, sanitizer and cross builds.
set(KOVAX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(KOVAX_BUILD_TESTS AND NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KOVAX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Quiet Wine for tests that run under it: no debug channels, no offer to
# install Mono or Gecko.
function(kovax_wine_environment)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set_tests_properties(${ARGN} PROPERTIES
            ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
    endif()
endfunction()

# Registers one test executable with CTest as a single test. Under Wine every
# process start costs seconds, so test cases are not registered one by one.
function(kovax_add_gtest target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} gtest gtest_main)
    kovax_test_warnings(${target})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    kovax_wine_environment(${target})
endfunction()
