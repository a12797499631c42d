# GoogleTest is built from Debian's source package when it is there, so that
# the same code and flags serve the native, sanitizer and cross builds;
# otherwise an installed GoogleTest is used. Either way the tests link the
# targets gtest and gtest_main.
set(KOVAX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(KOVAX_BUILD_TESTS AND NOT TARGET gtest)
    if(EXISTS ${KOVAX_GOOGLETEST_SOURCE}/CMakeLists.txt)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(${KOVAX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
        # Not our code: its warnings (GCC 12 -Wrestrict at -O3) never fail our build.
        set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
        # Test code, unoptimized as ours is (see kovax_test_code).
        target_compile_options(gtest PRIVATE -O0)
        target_compile_options(gtest_main PRIVATE -O0)
    else()
        find_package(GTest REQUIRED)
        add_library(gtest INTERFACE)
        target_link_libraries(gtest INTERFACE GTest::gtest)
        add_library(gtest_main INTERFACE)
        target_link_libraries(gtest_main INTERFACE GTest::gtest_main)
    endif()
endif()

# The Wine prefix the tests run in; empty means WINEPREFIX from the
# environment. The presets give each Windows build its own: a 64-bit prefix
# cannot be shared with 32-bit Wine.
set(KOVAX_WINEPREFIX "" CACHE PATH "Wine prefix for the tests of a Windows build")

# Quiet Wine for tests that run under it: no debug channels, no offer to
# install Mono or Gecko, and the build's own prefix.
function(kovax_wine_environment)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(environment "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
        if(KOVAX_WINEPREFIX)
            list(APPEND environment "WINEPREFIX=${KOVAX_WINEPREFIX}")
        endif()
        set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${environment}")
    endif()
endfunction()

# The test sources of an executable are compiled four to a unit (CMake's
# unity build): GoogleTest's headers and the standard library's are then
# read once for four files, which takes about a third off building the
# tests. A test file's own names (in its anonymous namespace) must therefore
# not clash with those of another file of the same executable; what several
# share goes in a header. KOVAX_TEST_UNITY_BUILD=OFF compiles each file alone.
option(KOVAX_TEST_UNITY_BUILD "Compile the test sources four to a unit" ON)

# Registers a GoogleTest executable with CTest. Natively each test case is a
# test of its own, named TARGET.Suite.Case, so that `ctest -j` spreads the
# cases of one executable over the cores; the cases are listed from the
# executable when ctest starts (the build runs no test). Under Wine every
# process start costs about a second, more than most cases take, so there the
# executable is one test. PROPERTIES are test properties (fixtures, locks,
# timeouts) given to each test registered, either way. SLOW_CASES names the
# cases (Suite.Case) that wait seconds on the real clock: ctest starts them
# first, so that none of them is left to run alone at the end of a parallel
# run. A build folder's first ctest run has no timings of its own to order
# by; later runs order by the timings ctest keeps.
include(GoogleTest)
function(kovax_add_gtest target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES;SLOW_CASES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD ${KOVAX_TEST_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 4)
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} gtest gtest_main)
    kovax_test_code(${target})
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
        if(ARG_PROPERTIES)
            set_tests_properties(${target} PROPERTIES ${ARG_PROPERTIES})
        endif()
        kovax_wine_environment(${target})
    else()
        gtest_discover_tests(${target}
            TEST_PREFIX ${target}.
            EXTRA_ARGS --gtest_brief=1
            NO_PRETTY_VALUES
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            PROPERTIES ${ARG_PROPERTIES})
        if(ARG_SLOW_CASES)
            # Read by ctest after the cases are listed, which the include
            # file gtest_discover_tests added just before does.
            set(names "")
            foreach(case IN LISTS ARG_SLOW_CASES)
                string(APPEND names " [==[${target}.${case}]==]")
            endforeach()
            set(costs ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_cases.cmake)
            file(WRITE ${costs} "set_tests_properties(${names} PROPERTIES COST ${KOVAX_SLOW_CASE_COST})\n")
            set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${costs})
        endif()
    endif()
endfunction()

# The COST of a slow case: the seconds a slow case takes, roughly; the
# browser tests, which take longer, are given theirs where they are added.
set(KOVAX_SLOW_CASE_COST 10)
