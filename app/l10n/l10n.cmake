# Generates the constant text table and the typed accessors of AppLocalizations from the language
# files. Included by app/CMakeLists.txt; the generator fails the build on a faulty language file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(GRANIVO_L10N_DIR "${CMAKE_CURRENT_SOURCE_DIR}/l10n")
set(GRANIVO_L10N_OUT "${CMAKE_CURRENT_BINARY_DIR}/generated/l10n")
file(GLOB GRANIVO_L10N_JSON CONFIGURE_DEPENDS "${GRANIVO_L10N_DIR}/*.json")
set(GRANIVO_L10N_OUTPUTS
  "${GRANIVO_L10N_OUT}/app_localizations_accessors.h"
  "${GRANIVO_L10N_OUT}/app_localizations_accessors.cpp"
  "${GRANIVO_L10N_OUT}/translation_data.cpp")
add_custom_command(
  OUTPUT ${GRANIVO_L10N_OUTPUTS}
  COMMAND "${Python3_EXECUTABLE}" "${GRANIVO_L10N_DIR}/gen/generate_l10n.py"
          --data-dir "${GRANIVO_L10N_DIR}" --out-dir "${GRANIVO_L10N_OUT}"
  DEPENDS ${GRANIVO_L10N_JSON} "${GRANIVO_L10N_DIR}/gen/generate_l10n.py"
  COMMENT "Checking the language files and generating the text table"
  VERBATIM)
list(APPEND GRANIVO_L10N_GENERATED ${GRANIVO_L10N_OUTPUTS})
