# Big-endian 64-bit build (Debian's s390x): byte order as on the appliance.
set(SMSGW_CROSS_TRIPLET s390x-linux-gnu)
set(SMSGW_CROSS_PROCESSOR s390x)
set(SMSGW_CROSS_QEMU s390x)
set(SMSGW_CROSS_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
