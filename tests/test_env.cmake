# Read by ctest after the test programs' own lists (TEST_INCLUDE_FILES): every test found
# in them gets the whole environment TONRIX_TEST_ENV, which gtest_discover_tests cannot
# pass itself (it takes one value a property), and the sound's JACK tests run alone.
# The suite's runtime folder (XDG_RUNTIME_DIR in TONRIX_TEST_ENV) is made here, private as
# a runtime folder must be, before any test runs.
file(MAKE_DIRECTORY "${TONRIX_TEST_BINARY_DIR}/test-runtime")
file(CHMOD "${TONRIX_TEST_BINARY_DIR}/test-runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(GLOB lists "${TONRIX_TEST_BINARY_DIR}/*_tests.cmake")
foreach(f ${lists})
  file(STRINGS "${f}" adds REGEX "^add_test\\(")
  foreach(line ${adds})
    if(line MATCHES "^add_test\\(\\[=\\[([^]]*)\\]=\\]")
      set(name "${CMAKE_MATCH_1}")
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${TONRIX_TEST_ENV}")
      # The sound's tests on a JACK server of their own run alone, as the JACK script tests
      # do: among a full machine's tests the private server turned its clients away. So do
      # those on a PulseAudio server of their own, whose recording must keep time.
      if(name MATCHES "^(JackAudio|PulseAudio)\\.")
        set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
      endif()
    endif()
  endforeach()
endforeach()
