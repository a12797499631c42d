# Warnings are errors on every compiler we build with (GCC, Clang, MinGW).
function(kovax_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror
        -Wconversion -Wsign-conversion -Wshadow -Wcast-qual
        -Wold-style-cast -Wnon-virtual-dtor -Wundef)
endfunction()

# For test code, where GoogleTest's macros do not survive the strictest set.
function(kovax_test_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow)
endfunction()
