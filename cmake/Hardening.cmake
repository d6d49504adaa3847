# Hardened programs, as Debian builds its own: the compiler and linker flags
# of dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all.
#
# Fortified string and memory functions (they need optimisation, so not in a
# Debug build), a canary on every function with an array on its stack, format
# strings checked, stack-clash probes, a position-independent executable with
# read-only relocations bound at start-up, and the architecture's control-flow
# protection. The flags that only some targets know (control-flow protection
# is -fcf-protection on x86, -mbranch-protection on arm64 and missing on
# s390x) are taken where the compiler accepts them.
#
# The sanitizer and fuzz trees build without them by default: the sanitizers
# bring their own checks, and fortified functions would hide faults from them.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(RINGHOLD_SANITIZE OR RINGHOLD_FUZZ)
  set(ringhold_harden_default OFF)
else()
  set(ringhold_harden_default ON)
endif()
option(RINGHOLD_HARDEN "Build with Debian's hardening flags" ${ringhold_harden_default})

if(RINGHOLD_HARDEN)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
                      -fstack-protector-strong -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "RINGHOLD_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
