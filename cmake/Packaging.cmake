# The install and the Debian package of RINGHOLD_PROGRAMS (set by the top
# CMakeLists.txt): each program into bin with its manual page docs/NAME.1
# (docs/NAME.8 for a program the sysop runs as a service), the pages of
# RINGHOLD_OTHER_MANUAL_PAGES, the README, the example node, ringhold-bridge's
# systemd unit (with the package's maintainer scripts for it) and DOS side,
# and the copyright file and changelog Debian asks of every package. Manual pages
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

# A program's page is in section 1 (user commands) or 8 (system
# administration): exactly one of docs/NAME.1 and docs/NAME.8.
set(manual_pages)
foreach(program IN LISTS RINGHOLD_PROGRAMS)
  set(found)
  foreach(section 1 8)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.${section})
      list(APPEND found docs/${program}.${section})
    endif()
  endforeach()
  list(LENGTH found count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${program} is installed, but has no manual page docs/${program}.1 "
                        "(or docs/${program}.8)")
  elseif(count GREATER 1)
    message(FATAL_ERROR "${program} has two manual pages (${found}); keep one")
  endif()
  list(APPEND manual_pages ${found})
endforeach()
list(APPEND manual_pages ${RINGHOLD_OTHER_MANUAL_PAGES})
set(installed_pages)
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  if(NOT name MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "${page}: a manual page's name ends in its section (.1 to .9)")
  endif()
  set(section ${CMAKE_MATCH_1})
  ringhold_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND installed_pages man${section}/${name}.gz)
endforeach()
ringhold_gzip(docs/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${ringhold_compressed})

install(TARGETS ${RINGHOLD_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md docs/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/example-node/rv.cfg docs/example-node/valid.txt
              docs/example-node/invalid.txt docs/example-node/ld.txt
              docs/example-node/logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/example-node)
install(PROGRAMS docs/example-node/door.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/example-node)

# ringhold-bridge: its systemd template unit (in the directory Debian 12's
# systemd reads), an example of its node list, and the DOS side the sysop
# copies onto the emulator's drive.
if(ringhold-bridge IN_LIST RINGHOLD_PROGRAMS)
  install(FILES bridge/ringhold-bridge@.service DESTINATION lib/systemd/system)
  install(FILES bridge/bridge.conf.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/ringhold-bridge)
  install(FILES ${CMAKE_BINARY_DIR}/bridge/dos/RINGHOLD.BAT ${CMAKE_BINARY_DIR}/bridge/dos/RHWAIT.COM
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ringhold/dos)
endif()

# What scripts/check-package checks in an install: one program a line, and
# one manual page a line (below the manual directory).
list(JOIN RINGHOLD_PROGRAMS "\n" ringhold_program_lines)
file(WRITE ${CMAKE_BINARY_DIR}/installed-programs.txt "${ringhold_program_lines}\n")
list(JOIN installed_pages "\n" ringhold_page_lines)
file(WRITE ${CMAKE_BINARY_DIR}/installed-manual-pages.txt "${ringhold_page_lines}\n")

set(CPACK_PACKAGE_NAME ringhold)
set(CPACK_PACKAGE_VERSION ${RINGHOLD_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BBS callback verifier door (ringhold) and user-flag setter (bitlatch)")
# No double quotes in the text: CPack would garble them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Programs for the sysop of a dial-up bulletin board system, run beside the
BBS and its files.

ringhold is a callback verifier that the BBS runs as a door while a new
caller is on line. It reads the caller's drop file (exitinfo.bbs or
DOOR.SYS), lets the caller pick one of the phone numbers on file, refuses
a number already registered or, if so configured, a long-distance one,
hangs up and dials the caller back through the modem (a serial port or an
RFC 2217 port such as ser2net's), asks for the BBS password, logs the
outcome, registers the number, and ends with an exit code (errorlevel) the
BBS acts on.
With --check it shows what the door makes of a node's settings, files and
device; ringhold-dir lists, finds, removes and exports the registered
numbers.

ringhold-bridge runs the door for a DOS BBS under DOSBox or dosemu2: the
door batch it ships asks for a run, and the bridge stops the emulator, runs
ringhold on the serial device the emulator holds, and hands the exit code
back to the DOS side as its errorlevel.

bitlatch sets or clears one of the 32 user flags (A1 to D8) in the BBS's
users.bbs: for a named user, every user, the caller on line or the last
caller.]=])
set(CPACK_PACKAGE_CONTACT "Ringhold maintainers <maintainers@ringhold.example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts (cmake/debian/): ringhold-bridge's running
# instances stopped on removal, their enabled links removed on purge.
if(ringhold-bridge IN_LIST RINGHOLD_PROGRAMS)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
      ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
