# One warning set for every target of ours.
add_library(granivo_warnings INTERFACE)
target_compile_options(granivo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter
  $<$<BOOL:${GRANIVO_WERROR}>:-Werror>)
target_compile_definitions(granivo_warnings INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
