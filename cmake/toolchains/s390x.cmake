# IBM Z, big-endian, where the host records' byte order shows: see
# debian-cross.cmake.
set(RINGHOLD_CROSS_TRIPLET s390x-linux-gnu)
set(RINGHOLD_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
