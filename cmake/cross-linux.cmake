# Shared by the toolchain files of the Linux cross builds: Debian's cross
# compiler for CROSS_TRIPLET, and an emulator to run what it builds, so
# that ctest runs the tests of the build: qemu-user, or, where
# CROSS_NATIVE_LOADER names the target's dynamic loader and this kernel
# runs the target's programs itself, that loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)	# GoogleTest's build enables C
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# How the program is started under the emulator with a library
# preloaded, in the words of a shell script where PLAINSIFT_PRELOAD
# names the library: the emulator itself must not preload it.
if(DEFINED CROSS_NATIVE_LOADER)
  execute_process(COMMAND ${CROSS_NATIVE_LOADER} --version
    RESULT_VARIABLE cross_native OUTPUT_QUIET ERROR_QUIET)
  if(NOT cross_native EQUAL 0)
    message(FATAL_ERROR "This kernel cannot run ${CROSS_TRIPLET} programs itself "
      "(${CROSS_NATIVE_LOADER} --version failed), and under qemu-${CROSS_QEMU_ARCH} 7.2 "
      "a dynamically linked program hangs in fork")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_NATIVE_LOADER} --library-path /usr/${CROSS_TRIPLET}/lib)
  set(CROSS_PRELOAD [=[${PLAINSIFT_PRELOAD:+--preload "$PLAINSIFT_PRELOAD"}]=])
else()
  # A full path, as the tests also start the program with PATH set to
  # a folder of their own.
  find_program(CROSS_QEMU qemu-${CROSS_QEMU_ARCH} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L /usr/${CROSS_TRIPLET})
  set(CROSS_PRELOAD [=[${PLAINSIFT_PRELOAD:+-E "LD_PRELOAD=$PLAINSIFT_PRELOAD"}]=])
  set(CROSS_QEMU_USER TRUE)
endif()
