# Shared part of the Linux cross builds for ARM boards (cmake/arm64.cmake,
# cmake/armhf.cmake), with Debian's cross compilers (crossbuild-essential-*)
# and its multiarch libraries (the :arm64 or :armhf -dev packages). The file
# that includes this one sets:
#   GGX_CROSS_TRIPLE   the GNU triple of the compilers and of the multiarch folders
#   GGX_CROSS_DEB_ARCH the Debian architecture, for the package's name and dependencies
#   GGX_CROSS_QEMU     the qemu-user program that runs the target's programs here
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES ${GGX_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${GGX_CROSS_TRIPLE}-g++ REQUIRED)

# Multiarch: the target's libraries sit in /usr/lib/<triple> beside the build
# machine's, its CMake packages in /usr/lib/<triple>/cmake; headers are shared
# in /usr/include, the compiler adds /usr/include/<triple> itself.
set(CMAKE_LIBRARY_ARCHITECTURE ${GGX_CROSS_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${GGX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${GGX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package is made for the target, and dpkg-shlibdeps reads its
# dependencies off the target's libraries (cmake/packaging.cmake).
set(GGX_DEB_ARCH ${GGX_CROSS_DEB_ARCH} CACHE INTERNAL "Debian architecture of the package")

# Test programs run here through qemu-user (Debian: qemu-user); the end-to-end
# kit starts the programs under test the same way (GGX_EXEC_PREFIX,
# tests/support/child_process.cpp). The target's loader and C library are the
# multiarch ones (libc6:arm64, libc6:armhf, which every :arm64 or :armhf -dev
# package brings), found in /lib and /usr/lib/<triple> like the other
# libraries, so no -L is given: with -L /usr/<triple>, the cross compiler's
# own copy of the C library, a program hangs in its first pthread_create
# under Debian 12's qemu.
find_program(GGX_QEMU NAMES ${GGX_CROSS_QEMU})
if(GGX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GGX_QEMU})
endif()
