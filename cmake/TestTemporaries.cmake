# The tests keep their temporary files in the build tree, never in the
# machine's /tmp: every CTest test runs with TMPDIR at test-tmp of the tree,
# which Python's tempfile, mktemp, std::filesystem::temp_directory_path,
# GoogleTest and valgrind all take. It is made at configure time, sticky and
# writable by all as /tmp is: tests run programs as another user (nobody),
# and valgrind writes its files in TMPDIR as whichever user runs it. What a
# failed test keeps stays there for a look.
#
# ringhold_test_temporaries(): every test the calling directory adds, by the
# end of its CMakeLists.txt, gets that TMPDIR. A directory that adds tests
# calls it first (ringhold_unit_test does for its own); configuring stops
# when a test was left without it (ringhold_check_test_temporaries, run at
# the end of the top directory).
set(RINGHOLD_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${RINGHOLD_TEST_TMPDIR})
# file(CHMOD) has no sticky bit.
execute_process(COMMAND chmod 1777 ${RINGHOLD_TEST_TMPDIR} RESULT_VARIABLE chmod_result)
if(NOT chmod_result EQUAL 0)
  message(FATAL_ERROR "cannot make ${RINGHOLD_TEST_TMPDIR} sticky and writable by all")
endif()
set(RINGHOLD_TEST_ENVIRONMENT "TMPDIR=set:${RINGHOLD_TEST_TMPDIR}")

function(ringhold_test_temporaries)
  get_property(deferred DIRECTORY PROPERTY RINGHOLD_TEST_TEMPORARIES)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY RINGHOLD_TEST_TEMPORARIES ON)
    cmake_language(DEFER CALL ringhold_give_test_temporaries)
  endif()
endfunction()

function(ringhold_give_test_temporaries)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 ${RINGHOLD_TEST_ENVIRONMENT})
    set_property(DIRECTORY APPEND PROPERTY RINGHOLD_TESTS_WITH_TEMPORARIES ${tests})
  endif()
endfunction()

# ringhold_check_test_temporaries(DIR): every test added in DIR and below
# it got the TMPDIR of the tree.
function(ringhold_check_test_temporaries dir)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(given DIRECTORY ${dir} PROPERTY RINGHOLD_TESTS_WITH_TEMPORARIES)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST given)
      message(FATAL_ERROR "${dir}: test ${test} would use the machine's /tmp: call "
                          "ringhold_test_temporaries() at the top of its CMakeLists.txt")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    ringhold_check_test_temporaries(${subdirectory})
  endforeach()
endfunction()
