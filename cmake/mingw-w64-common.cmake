# Shared part of the MinGW-w64 toolchain files: Debian's cross compilers for
# the triplet KOVAX_MINGW_TRIPLET, and Wine (KOVAX_WINE_NAMES) to run what
# they build. The -posix compilers provide std::thread, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KOVAX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOVAX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KOVAX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOVAX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads are linked in, so that nothing but system
# DLLs is needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(KOVAX_WINE NAMES ${KOVAX_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KOVAX_WINE)
    find_program(KOVAX_WINE NAMES ${KOVAX_WINE_NAMES})
endif()
if(KOVAX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVAX_WINE})
endif()
