# Cross-compiles for another Linux architecture, named by the cache variable
# QOIFY_CROSS_ARCH (aarch64, s390x, ...; Debian package
# g++-<arch>-linux-gnu). Programs are linked statically, so qemu-user runs
# them without the target's libraries; tools/ci/qemu_binfmt.sh registers qemu
# with binfmt_misc so that the tests can start the qoify binary directly.
if(NOT QOIFY_CROSS_ARCH)
  message(FATAL_ERROR "set QOIFY_CROSS_ARCH to the target architecture, e.g. aarch64")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QOIFY_CROSS_ARCH)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QOIFY_CROSS_ARCH})
set(CMAKE_CXX_COMPILER ${QOIFY_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_C_COMPILER ${QOIFY_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/${QOIFY_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${QOIFY_CROSS_ARCH}-static)
