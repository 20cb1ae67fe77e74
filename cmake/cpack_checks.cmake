# Read by cpack before each package is made. A Debian package whose
# dependencies were not worked out from its binaries would install on a
# machine that lacks SDL2 or libpng and fail only when run, so without the
# tools that work them out no package is made at all.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(GGX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(GGX_FILE_PROGRAM file)
  if(NOT GGX_DPKG_SHLIBDEPS OR NOT GGX_FILE_PROGRAM)
    message(FATAL_ERROR
            "ggx: dpkg-shlibdeps and file are needed to find the package's dependencies "
            "(Debian: apt-get install dpkg-dev file)")
  endif()
  # A package for another architecture (a cross build): dpkg-shlibdeps reads
  # the target's libraries and their packages (the :arm64 or :armhf ones,
  # which must be installed) when told the architecture the package is for.
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  endif()
  # A ggx-live that cannot tell systemd it started fails as the packaged
  # service (Type=notify), so such a build is not packaged.
  if(CPACK_GGX_LIVE_WITHOUT_SYSTEMD)
    message(FATAL_ERROR
            "ggx: ggx-live was built without libsystemd, so its service would never count as started "
            "(Debian: apt-get install libsystemd-dev, for a cross build libsystemd-dev:<arch>; "
            "then build again)")
  endif()
endif()
