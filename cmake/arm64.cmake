# Cross-builds for 64-bit ARM Linux (64-bit Raspberry Pi OS on a Pi 3, 4 or 5;
# Debian arm64). tools/cross.sh arm64 installs what it needs, builds into
# build-arm64/ and runs the tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GGX_CROSS_TRIPLE aarch64-linux-gnu)
set(GGX_CROSS_DEB_ARCH arm64)
set(GGX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
