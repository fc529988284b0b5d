# Read by ctest after the test programs' own lists (TEST_INCLUDE_FILES): every test found
# in them gets the whole environment TONRIX_TEST_ENV, which gtest_discover_tests cannot
# pass itself (it takes one value a property).
file(GLOB lists "${TONRIX_TEST_BINARY_DIR}/*_tests.cmake")
foreach(f ${lists})
  file(STRINGS "${f}" adds REGEX "^add_test\\(")
  foreach(line ${adds})
    if(line MATCHES "^add_test\\(\\[=\\[([^]]*)\\]=\\]")
      set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES ENVIRONMENT "${TONRIX_TEST_ENV}")
    endif()
  endforeach()
endforeach()
