# Cross-builds for 64-bit Windows with MinGW-w64 (Debian packages
# g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64). Programs are
# linked statically, so ggx.exe runs on a bare Windows with no DLLs beside it;
# test programs run through Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GGX_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex need it (the win32 model
# of GCC 12 has neither).
find_program(CMAKE_C_COMPILER NAMES ${GGX_MINGW_TRIPLE}-gcc-posix ${GGX_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${GGX_MINGW_TRIPLE}-g++-posix ${GGX_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${GGX_MINGW_TRIPLE}-windres)

# Headers, libraries and packages come from the target system only, never
# from the build machine's /usr.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${GGX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libraries Debian has no MinGW build of (zstd, giflib, libpng, FreeType),
# cross-built into a prefix of their own by tools/lib/mingw_libraries.sh.
set(GGX_MINGW_PREFIX "" CACHE PATH "Prefix of the cross-built MinGW libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GGX_MINGW_PREFIX)
if(GGX_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${GGX_MINGW_PREFIX})
  # pkg-config (zstd's libzstd.pc) looks in the prefix alone, never in the
  # build machine's own folders.
  set(ENV{PKG_CONFIG_LIBDIR} ${GGX_MINGW_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
# zlib's static library, not its DLL's import library (libz-mingw-w64-dev
# has both): the programs need no DLLs beside them. The prefix holds static
# libraries alone.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# -O2 for Release: at -O3 GCC 12 gives a false -Wrestrict alarm inside
# std::string, which -Werror turns into a failed build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")

find_program(GGX_WINE NAMES wine)
if(GGX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GGX_WINE})
endif()
