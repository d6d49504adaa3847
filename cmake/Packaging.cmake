# The install and the Debian package of RINGHOLD_PROGRAMS (set by the top
# CMakeLists.txt): each program into bin with its manual page docs/NAME.1,
# the pages of RINGHOLD_OTHER_MANUAL_PAGES, the README, the example node, and
# the copyright file and changelog Debian asks of every package. Manual pages
# and the changelog are installed compressed, as `gzip -9n` does (no name or
# time in the header, so the same page always gives the same bytes).
include(GNUInstallDirs)

# The package's version is the one of the newest entry of docs/changelog.
file(STRINGS docs/changelog ringhold_changelog_top LIMIT_COUNT 1)
if(NOT ringhold_changelog_top MATCHES "^ringhold \\(([^)]+)\\) ")
  message(FATAL_ERROR "docs/changelog: the first line names no version: ${ringhold_changelog_top}")
endif()
set(RINGHOLD_PACKAGE_VERSION ${CMAKE_MATCH_1})

# ringhold_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed, in the build tree.
set(ringhold_compressed)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
function(ringhold_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  set(ringhold_compressed ${ringhold_compressed} ${output} PARENT_SCOPE)
endfunction()

set(manual_pages)
foreach(program IN LISTS RINGHOLD_PROGRAMS)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    message(FATAL_ERROR "${program} is installed, but has no manual page docs/${program}.1")
  endif()
  list(APPEND manual_pages docs/${program}.1)
endforeach()
list(APPEND manual_pages ${RINGHOLD_OTHER_MANUAL_PAGES})
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  ringhold_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
ringhold_gzip(docs/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${ringhold_compressed})

install(TARGETS ${RINGHOLD_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md docs/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/example-node/rv.cfg docs/example-node/valid.txt
              docs/example-node/invalid.txt docs/example-node/ld.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/example-node)
install(PROGRAMS docs/example-node/door.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/example-node)

# What scripts/check-package checks in an install: one program a line.
list(JOIN RINGHOLD_PROGRAMS "\n" ringhold_program_lines)
file(WRITE ${CMAKE_BINARY_DIR}/installed-programs.txt "${ringhold_program_lines}\n")

set(CPACK_PACKAGE_NAME ringhold)
set(CPACK_PACKAGE_VERSION ${RINGHOLD_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BBS callback verifier door (ringhold) and user-flag setter (bitlatch)")
# No double quotes in the text: CPack would garble them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Programs for the sysop of a dial-up bulletin board system, run beside the
BBS and its files.

ringhold is a callback verifier that the BBS runs as a door while a new
caller is on line. It reads the caller's exchange record (exitinfo.bbs),
lets the caller pick one of the phone numbers on file, refuses a number
already registered or, if so configured, a long-distance one, hangs up and
dials the caller back through the modem (a serial port or an RFC 2217 port
such as ser2net's), asks for the BBS password, logs the outcome, registers
the number, and ends with an exit code (errorlevel) the BBS acts on.
With --check it shows what the door makes of a node's settings, files and
device; ringhold-dir lists, finds, removes and exports the registered
numbers.

bitlatch sets or clears one of the 32 user flags (A1 to D8) in the BBS's
users.bbs: for a named user, every user, the caller on line or the last
caller.]=])
set(CPACK_PACKAGE_CONTACT "Ringhold maintainers <maintainers@ringhold.example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
