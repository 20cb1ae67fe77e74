# Cross-builds for 32-bit ARM Linux with hardware floating point (32-bit
# Raspberry Pi OS, older Pis; Debian armhf). tools/cross.sh armhf installs
# what it needs, builds into build-armhf/ and runs the tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GGX_CROSS_TRIPLE arm-linux-gnueabihf)
set(GGX_CROSS_DEB_ARCH armhf)
set(GGX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# GCC notes every std::vector iterator passed by value that GCC 7.1 passed
# differently on 32-bit ARM; ggx links nothing built by a GCC that old, so the
# notes say nothing here and only bury the build's real warnings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
