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
function(kovax_test_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()
