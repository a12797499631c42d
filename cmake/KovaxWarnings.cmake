# Warning flags for every compiler we build with (GCC, Clang, MinGW). They are
# not errors here: the presets set CMAKE_COMPILE_WARNING_AS_ERROR, so CI and
# developers fail on a warning while a plain user build warns and goes on.
function(kovax_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic
        -Wconversion -Wsign-conversion -Wshadow -Wcast-qual
        -Wold-style-cast -Wnon-virtual-dtor -Wundef)
endfunction()

# For test code, where GoogleTest's macros do not survive the strictest set.
# Test code is built unoptimized in every configuration: the code under test
# (the driver, the tools' libraries and executables) keeps the build type's
# flags, and the tests' own code, assertions, fixtures and process plumbing,
# gains nothing from the optimizer, which otherwise takes about half of the
# time of building the tests.
function(kovax_test_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -O0)
endfunction()
