# On Debian and its derivatives the library, its CMake package and its
# pkg-config file go into the multiarch directory (lib/x86_64-linux-gnu), as
# Debian's own packages have them, whatever the prefix: GNUInstallDirs does
# so only for the prefix /usr, and the .debs are made from the same install
# rules as an install into /usr/local or /opt. -DCMAKE_INSTALL_LIBDIR=lib
# chooses plain lib/.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND NOT CMAKE_CROSSCOMPILING
        AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE
        AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (LIBDIR)")
endif()
