# Precompiled Qt headers. Two carriers build each header set once, and every target of ours
# reuses one of them (a target's sources then skip re-reading Qt, which is most of their compile
# time):
#   granivo_pch_core     the widget-free core
#   granivo_pch_widgets  everything else: libraries, the program
#   granivo_pch_tests    the tests' own code, which compiles with other sanitizer flags
#                        (cmake/GranivoTestCode.cmake), and a compiler takes a precompiled header
#                        only with the flags it was built with
# GCC takes a precompiled header only where every macro defined when it was built is defined the
# same way, so the carriers see Qt's include folders but none of its QT_*_LIB macros (which these
# headers do not read, and which differ between targets), and every user compiles with -fPIC
# (Qt asks for it, also in programs). GRANIVO_PCH=OFF builds without them.
# The list holds the headers most sources read, not Qt's umbrella headers: every source loads the
# whole precompiled file, and <QtCore/QtCore> made it 283 MB, which cost more to read than it saved.
set(GRANIVO_PCH_CORE_HEADERS
  <algorithm> <functional> <map> <memory> <optional> <set> <string> <utility> <vector>
  <QObject> <QString> <QStringList> <QList> <QHash> <QSet> <QVariant> <QVariantMap> <QPointer> <QTimer>
  <QDateTime> <QDebug> <QJsonArray> <QJsonDocument> <QJsonObject> <QRegularExpression> <QCoreApplication>
  <QColor> <QFont> <QFontMetricsF> <QImage> <QPainter> <QPainterPath> <QPixmap>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoro/QCoroTask>)
set(GRANIVO_PCH_WIDGET_HEADERS
  <QAbstractScrollArea> <QApplication> <QGraphicsOpacityEffect> <QHBoxLayout> <QKeyEvent> <QLabel>
  <QLineEdit> <QMouseEvent> <QPlainTextEdit> <QPushButton> <QScrollArea> <QScrollBar> <QStackedWidget>
  <QVBoxLayout> <QWidget>)

if(GRANIVO_PCH)
  set(GRANIVO_PCH_STUB "${CMAKE_CURRENT_LIST_DIR}/pch/pch_stub.cpp")
  function(granivo_pch_carrier name)
    add_library(${name} OBJECT "${GRANIVO_PCH_STUB}")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
    foreach(qt IN ITEMS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network)
      target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${qt},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_definitions(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    target_compile_options(${name} PRIVATE -fPIC)
    # Clang records its headers' time stamps in the file and refuses it when they differ, as they
    # do for one that ccache brings into a new build folder.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    target_link_libraries(${name} PRIVATE granivo_warnings)
    target_precompile_headers(${name} PRIVATE ${ARGN})
  endfunction()
  granivo_pch_carrier(granivo_pch_core ${GRANIVO_PCH_CORE_HEADERS})
  granivo_pch_carrier(granivo_pch_widgets ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS})
  if(GRANIVO_BUILD_TESTS)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Clang reads a precompiled header as it needs it, and takes one whose macros a source does
      # not define, so the tests' one also holds Qt Test as the test programs see it: with the
      # QT_*_LIB macros of Qt Test, Widgets and Network, which its headers read (not the targets'
      # own QT_TESTCASE_BUILDDIR, which only QFINDTESTDATA reads, and no test uses).
      granivo_pch_carrier(granivo_pch_tests ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS}
        <QSignalSpy> <QTest>)
      target_include_directories(granivo_pch_tests SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(granivo_pch_tests PRIVATE
        QT_CORE_LIB QT_GUI_LIB QT_WIDGETS_LIB QT_NETWORK_LIB QT_TESTLIB_LIB)
      # Tests without Qt Widgets: QTEST_MAIN would make them a QApplication.
      granivo_pch_carrier(granivo_pch_tests_plain ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS})
      granivo_test_code(granivo_pch_tests_plain)
    else()
      granivo_pch_carrier(granivo_pch_tests ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS})
    endif()
    granivo_test_code(granivo_pch_tests)
  endif()
endif()

# Whether <target> links Qt Widgets, itself or through the libraries it links.
function(_granivo_links_widgets target out)
  set(todo ${target})
  set(seen)
  set(property LINK_LIBRARIES)
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${t}" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} ${property})
    set(property INTERFACE_LINK_LIBRARIES)
    if(libs)
      string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" libs "${libs}")
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# granivo_use_pch(<target> CORE|WIDGETS|TESTS), after the target's libraries are linked.
function(granivo_use_pch target kind)
  if(NOT GRANIVO_PCH)
    return()
  endif()
  string(TOLOWER "${kind}" kind)
  if(kind STREQUAL "tests" AND TARGET granivo_pch_tests_plain)
    _granivo_links_widgets(${target} widgets)
    if(NOT widgets)
      set(kind tests_plain)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM granivo_pch_${kind})
endfunction()
