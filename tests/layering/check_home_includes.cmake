# Fails when a source file under app/ but outside app/home/ includes a header of app/home/.
# The home page composes the features; a feature that reaches into it ties every feature to every
# other through it. The files that still do are listed in KNOWN (one path a line, relative to the
# root, # starts a comment); the list may only shrink.
#
#   cmake -DROOT=<dir holding app/> -DKNOWN=<list file> -P check_home_includes.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT KNOWN)
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DKNOWN=<file> -P check_home_includes.cmake")
endif()

# A relative root made the glob's paths absolute, so no file matched and the check passed on any tree.
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
get_filename_component(KNOWN "${KNOWN}" ABSOLUTE)

include("${CMAKE_CURRENT_LIST_DIR}/known_list.cmake")
granivo_read_known("${KNOWN}" known)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/app/*.h" "${ROOT}/app/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "No sources under ${ROOT}/app: nothing to check")
endif()
list(SORT sources)
set(offending "")
set(still_including "")
foreach(source IN LISTS sources)
  if(source MATCHES "^app/home/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]*/)?home/[^\">]*[\">]")
  if(NOT includes)
    continue()
  endif()
  list(APPEND still_including "${source}")
  if(NOT source IN_LIST known)
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      list(APPEND offending "${source}: ${line}")
    endforeach()
  endif()
endforeach()

foreach(entry IN LISTS known)
  if(NOT entry IN_LIST still_including)
    message(STATUS "${entry} no longer includes a home/ header: take it off ${KNOWN}")
  endif()
endforeach()

list(LENGTH still_including count)
if(offending)
  list(JOIN offending "\n  " text)
  message(FATAL_ERROR "Outside app/home/, only the files listed in ${KNOWN} may include a home/ header:\n  ${text}")
endif()
message(STATUS "Layering: ${count} listed files outside app/home/ still include a home/ header")
