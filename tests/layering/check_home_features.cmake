# Fails when a file of app/home/ includes a feature's screen header. The home page is the shell:
# it composes the stores and opens the features' screens through SheetOpeners (sheet_openers.h),
# so that a screen's header changes rebuild that feature, not the shell. What a home file may
# include: its own folder, the shared layers (kit/, toolkit/, services/, utils/, l10n/, engine/),
# the program's own my_app.h and sheet_openers.h, and of a feature only its values (*/values/*),
# stores (*_store.h) and the interfaces it implements (*_shell.h, *_host.h). The includes that
# still reach further are listed in KNOWN ("app/home/<file>: <header>" a line, # starts a
# comment); the list may only shrink.
#
#   cmake -DROOT=<dir holding app/> -DKNOWN=<list file> -P check_home_features.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT OR NOT KNOWN)
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DKNOWN=<file> -P check_home_features.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
get_filename_component(KNOWN "${KNOWN}" ABSOLUTE)

file(STRINGS "${KNOWN}" known_lines)
set(known "")
foreach(line IN LISTS known_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX REPLACE "[ \t]+" "" line "${line}")
  if(line)
    list(APPEND known "${line}")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/app/home/*.h" "${ROOT}/app/home/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "No sources under ${ROOT}/app/home: nothing to check")
endif()
list(SORT sources)

set(shared_layers "home|kit|toolkit|services|utils|l10n|engine")
set(offending "")
set(seen "")
foreach(source IN LISTS sources)
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "^(\\.\\./)+" "" header "${header}")
    get_filename_component(folder "${ROOT}/${source}" DIRECTORY)
    if(NOT header MATCHES "/" AND EXISTS "${folder}/${header}")
      continue()
    endif()
    if(header MATCHES "^(${shared_layers})/"
       OR header MATCHES "^(my_app|sheet_openers)\\.h$"
       OR header MATCHES "/values/"
       OR header MATCHES "_(store|shell|host)\\.h$")
      continue()
    endif()
    set(entry "${source}:${header}")
    list(APPEND seen "${entry}")
    if(NOT entry IN_LIST known)
      string(STRIP "${line}" line)
      list(APPEND offending "${source}: ${line}")
    endif()
  endforeach()
endforeach()

foreach(entry IN LISTS known)
  if(NOT entry IN_LIST seen)
    message(STATUS "${entry} is no longer included: take it off ${KNOWN}")
  endif()
endforeach()

list(LENGTH seen count)
if(offending)
  list(JOIN offending "\n  " text)
  message(FATAL_ERROR "A home/ file includes a feature's screen header (open it through SheetOpeners):\n  ${text}")
endif()
message(STATUS "Layering: ${count} listed includes of feature headers left in app/home/")
