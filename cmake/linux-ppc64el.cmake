# Cross build for Debian's ppc64el with g++-powerpc64le-linux-gnu and qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CROSS_TRIPLET powerpc64le-linux-gnu)
set(CROSS_QEMU_ARCH ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
