# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain; tests run
# under Wine (Debian's wine, which picks the 32-bit loader).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOVAX_MINGW_TRIPLET i686-w64-mingw32)
set(KOVAX_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
