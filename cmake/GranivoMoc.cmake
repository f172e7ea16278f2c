# granivo_moc_own_file(<dir>): every target under <dir> that uses AUTOMOC runs moc without the
# include paths (cmake/moc_own_file.sh.in). Only for code whose Q_OBJECT classes use no macro
# defined in a header (moc would not expand it): the tests' classes are plain slots and signals.
# A target that links Qt D-Bus keeps the full call: moc learns from the headers which argument
# types (QDBusMessage) its slots must register.
function(granivo_moc_own_file dir)
  get_target_property(GRANIVO_MOC Qt6::moc IMPORTED_LOCATION)
  set(wrapper "${CMAKE_BINARY_DIR}/cmake/moc_own_file.sh")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/moc_own_file.sh.in" "${wrapper}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  _granivo_moc_own_file_in("${dir}" "${wrapper}")
endfunction()

function(_granivo_moc_own_file_in dir wrapper)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(automoc AND NOT "Qt6::DBus" IN_LIST libs)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
      # A test's moc output is included by its own source: the generated compilation file is
      # empty but for a header's, and loading the precompiled header was all its compile time.
      get_target_property(bin ${t} BINARY_DIR)
      set_source_files_properties("${bin}/${t}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _granivo_moc_own_file_in("${sub}" "${wrapper}")
  endforeach()
endfunction()
