# Cross build with Debian's cross compiler for RINGHOLD_CROSS_TRIPLET (set
# by the architecture's toolchain file that includes this one), run under
# qemu-user. The programs and tests are linked statically: Debian 12's
# qemu-user runs static programs of every architecture, but aborts
# dynamically linked s390x ones in the loader.
#
# The target's libraries (libgtest-dev, libtelnet-dev, zlib1g-dev of the
# architecture) come from RINGHOLD_CROSS_ROOT when it is set, a directory
# the packages are unpacked in (scripts/run-cross does that), or else from
# their multiarch install under /usr/lib/TRIPLET.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${RINGHOLD_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RINGHOLD_CROSS_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${RINGHOLD_CROSS_QEMU})
set(CMAKE_LIBRARY_ARCHITECTURE ${RINGHOLD_CROSS_TRIPLET})

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RINGHOLD_CROSS_ROOT)
set(libdir /usr/lib/${RINGHOLD_CROSS_TRIPLET})
if(RINGHOLD_CROSS_ROOT)
  list(APPEND CMAKE_PREFIX_PATH ${RINGHOLD_CROSS_ROOT}/usr)
  set(libdir ${RINGHOLD_CROSS_ROOT}${libdir})
  # pkg-config reads the target's .pc files, and puts the root in front of
  # the paths they name.
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${RINGHOLD_CROSS_ROOT})
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)

# Static archives only, also where pkg-config names a shared library (set
# after project(), which would set the usual suffixes); the static libtelnet
# needs zlib after it.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${libdir}")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lz")
