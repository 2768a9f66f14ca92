# Cross build for 64-bit ARM Linux (TV boxes, game sticks) on a Debian host with multiarch arm64
# libraries (installed by scripts/cross). Programs built with it run here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's cross compilers search /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu
# themselves; CMake looks for packages, libraries and headers there, and for programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the arm64 and architecture-free .pc files, plus the folder scripts/cross
# fills with what Debian cannot co-install for two architectures (libpq's development files).
# (Passed on to CMake's own test projects, which read this file again without the cache.)
set(UPDRAFT_CROSS_PKGCONFIG_EXTRA "" CACHE PATH "Extra pkg-config folder of the arm64 build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDRAFT_CROSS_PKGCONFIG_EXTRA)
set(_updraft_pc_dirs "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
if(UPDRAFT_CROSS_PKGCONFIG_EXTRA)
  string(APPEND _updraft_pc_dirs ":${UPDRAFT_CROSS_PKGCONFIG_EXTRA}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${_updraft_pc_dirs}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery and ctest run the arm64 programs under qemu.
find_program(UPDRAFT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(UPDRAFT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${UPDRAFT_QEMU_AARCH64}" CACHE STRING "")
endif()
