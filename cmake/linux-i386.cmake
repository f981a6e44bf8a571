# Cross build for Debian's i386 with g++-i686-linux-gnu. Under the
# qemu-i386 of Debian 12, a dynamically linked i386 program hangs in
# fork, which the tests call for every run, so the tests run on the
# kernel itself: an amd64 kernel runs i386 programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_QEMU_ARCH i386)
set(CROSS_NATIVE_LOADER /usr/i686-linux-gnu/lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
