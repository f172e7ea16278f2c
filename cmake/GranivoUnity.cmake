# Unity builds by groups: granivo_unity_groups(<target> <groups.cmake>) compiles the target's
# sources in the groups that file lists (scripts/unity-groups writes it), so that the Qt and
# sanitizer headers a group shares are read, and their inline code emitted, once per group. The
# screens define many file-local helpers under the same names (label(), kBlue, ...): sources with
# one in common are in different groups, and tst_unity_<target> fails if a group ever holds two
# (a same-named helper with another signature would otherwise be called silently). A source in
# no group compiles alone. GRANIVO_UNITY=OFF compiles every source alone.
option(GRANIVO_UNITY "Compile the libraries' sources in the groups of app/unity/" ON)
find_package(Python3 COMPONENTS Interpreter)

function(granivo_unity_groups target groups_file)
  if(NOT GRANIVO_UNITY)
    return()
  endif()
  set(GRANIVO_UNITY_GROUPS)
  include("${groups_file}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes a source read into a group for a header, and would warn of every type (a
  # coroutine's frame, say) that holds one of the source's own unnamed-namespace types.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(i 0)
  foreach(group IN LISTS GRANIVO_UNITY_GROUPS)
    separate_arguments(group UNIX_COMMAND "${group}")
    # The generated sources are the build's own.
    list(TRANSFORM group REPLACE "^generated/" "${CMAKE_CURRENT_BINARY_DIR}/generated/")
    set_source_files_properties(${group} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${target}_${i}")
    math(EXPR i "${i} + 1")
  endforeach()
  # The check reads each function's source from the line tables of an unoptimised build, where
  # every file-local function keeps its symbol.
  if(GRANIVO_BUILD_TESTS AND CMAKE_BUILD_TYPE STREQUAL "Debug" AND Python3_Interpreter_FOUND)
    add_test(NAME tst_unity_${target}
      COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/unity-groups" check $<TARGET_OBJECTS:${target}>
      COMMAND_EXPAND_LISTS)
    set_tests_properties(tst_unity_${target} PROPERTIES LABELS layering)
  endif()
endfunction()
