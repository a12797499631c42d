# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain; tests run
# under 64-bit Wine, whose loader /usr/lib/wine/wine64 is not on the PATH.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOVAX_MINGW_TRIPLET x86_64-w64-mingw32)
set(KOVAX_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
