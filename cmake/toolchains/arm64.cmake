# 64-bit ARM (a Raspberry Pi with a 64-bit system): see debian-cross.cmake.
set(RINGHOLD_CROSS_TRIPLET aarch64-linux-gnu)
set(RINGHOLD_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
