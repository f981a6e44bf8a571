# Cross build for Debian's s390x with g++-s390x-linux-gnu and qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
