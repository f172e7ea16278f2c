# Under the sanitizers, the tests' own code keeps AddressSanitizer but not UBSan: the code under test
# keeps both, and UBSan's checks of the Qt Test macros and fixtures made each test batch compile a
# fifth longer. GRANIVO_UBSAN_TEST_CODE=ON checks the tests' code with UBSan too.
option(GRANIVO_UBSAN_TEST_CODE "Compile the tests' own code with UBSan as well" OFF)
function(granivo_test_code target)
  if(NOT GRANIVO_UBSAN_TEST_CODE AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()
