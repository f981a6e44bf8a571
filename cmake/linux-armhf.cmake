# Cross build for Debian's armhf with g++-arm-linux-gnueabihf and qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
