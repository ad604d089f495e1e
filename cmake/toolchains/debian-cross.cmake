# Cross build for one of Debian's architectures, included by the per-target
# toolchain files after they have set SMSGW_CROSS_TRIPLET and
# SMSGW_CROSS_PROCESSOR. The compiler is Debian's cross compiler
# (g++-<triplet>); SQLite and GoogleTest of the target come from Debian's
# multi-architecture packages unpacked below SMSGW_CROSS_SYSROOT
# (scripts/install-deps.sh --cross).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SMSGW_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${SMSGW_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SMSGW_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SMSGW_CROSS_TRIPLET})

if(NOT SMSGW_CROSS_SYSROOT AND DEFINED ENV{SMSGW_CROSS_SYSROOT})
  set(SMSGW_CROSS_SYSROOT $ENV{SMSGW_CROSS_SYSROOT})
endif()
if(NOT SMSGW_CROSS_SYSROOT)
  message(FATAL_ERROR "SMSGW_CROSS_SYSROOT: the directory with the target's libraries "
                      "(scripts/cross-build.sh sets it up)")
endif()
# try_compile projects read this file again: hand the setting on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SMSGW_CROSS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${SMSGW_CROSS_TRIPLET} ${SMSGW_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the target's programs and tests (ctest, and the test
# discovery after each build) with the cross compiler's C and C++ libraries and
# the target's SQLite.
find_program(SMSGW_QEMU qemu-${SMSGW_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SMSGW_QEMU} -L /usr/${SMSGW_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=${SMSGW_CROSS_SYSROOT}/usr/lib/${SMSGW_CROSS_TRIPLET})
