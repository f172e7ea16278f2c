# Fails when a screen file reads or builds a loosely typed reply. Replies are read once at the API
# seam (app/services/, a feature's values/) into typed records; screens take those. A screen file is
# any file under app/ outside the seam and the shared layers (kit/, toolkit/, utils/, l10n/,
# config/, resources/). The files that still name a map type are listed in KNOWN (a path a line,
# # starts a comment); the list may only shrink, and a listed file that no longer names one must
# come off it.
#
#   cmake -DROOT=<dir holding app/> -DKNOWN=<list file> -P check_screen_maps.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT KNOWN)
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DKNOWN=<file> -P check_screen_maps.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
get_filename_component(KNOWN "${KNOWN}" ABSOLUTE)

include("${CMAKE_CURRENT_LIST_DIR}/known_list.cmake")
granivo_read_known("${KNOWN}" known)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/app/*.h" "${ROOT}/app/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "No sources under ${ROOT}/app: nothing to check")
endif()
list(SORT sources)

set(map_types "QVariantMap|QVariantList|QVariantHash|QJsonObject|QJsonArray|QJsonDocument")
set(pattern "(^|[^A-Za-z0-9_])(${map_types})([^A-Za-z0-9_]|$)|(\\.|->)to(Map|List|Hash)\\(\\)")
set(offending "")
set(seen "")
foreach(source IN LISTS sources)
  if(source MATCHES "^app/(services|kit|toolkit|utils|l10n|config|resources)/" OR source MATCHES "/values/")
    continue()
  endif()
  file(READ "${ROOT}/${source}" content)
  string(REGEX MATCH "${pattern}" hit "${content}")
  if(NOT hit)
    continue()
  endif()
  list(APPEND seen "${source}")
  if(NOT source IN_LIST known)
    # The first such line, to show where (semicolons would split it as a CMake list).
    string(REGEX MATCH "[^\n]*(${map_types}|(\\.|->)to(Map|List|Hash)\\(\\))[^\n]*" first "${content}")
    string(REPLACE ";" "," first "${first}")
    string(STRIP "${first}" first)
    list(APPEND offending "${source}: ${first}")
  endif()
endforeach()

set(stale "")
foreach(entry IN LISTS known)
  if(NOT entry IN_LIST seen)
    list(APPEND stale "${entry}")
  endif()
endforeach()

set(report "")
if(offending)
  list(JOIN offending "\n  " text)
  string(APPEND report "A screen reads or builds a map (read the reply at the seam into typed records):\n  ${text}\n")
endif()
if(stale)
  list(JOIN stale "\n  " text)
  string(APPEND report "These screens no longer name a map: take them off ${KNOWN}:\n  ${text}\n")
endif()
if(report)
  message(FATAL_ERROR "${report}")
endif()
list(LENGTH seen count)
message(STATUS "Layering: ${count} listed screen files still name a map type")
