# 32-bit ARM build (Debian's armhf): word and pointer size as on the appliance.
set(SMSGW_CROSS_TRIPLET arm-linux-gnueabihf)
set(SMSGW_CROSS_PROCESSOR armv7l)
set(SMSGW_CROSS_QEMU arm)
# The notes about argument passing that changed in GCC 7.1 concern mixing
# objects built by older compilers, which this build never does.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(SMSGW_CROSS_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
