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
    # do for a header file that ccache brings into another clone.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    target_link_libraries(${name} PRIVATE granivo_warnings)
    target_precompile_headers(${name} PRIVATE ${ARGN})
  endfunction()
  granivo_pch_carrier(granivo_pch_core ${GRANIVO_PCH_CORE_HEADERS})
  granivo_pch_carrier(granivo_pch_widgets ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS})
  if(GRANIVO_BUILD_TESTS)
    granivo_pch_carrier(granivo_pch_tests ${GRANIVO_PCH_CORE_HEADERS} ${GRANIVO_PCH_WIDGET_HEADERS})
    granivo_test_code(granivo_pch_tests)
  endif()
endif()

# granivo_use_pch(<target> CORE|WIDGETS|TESTS)
function(granivo_use_pch target kind)
  if(NOT GRANIVO_PCH)
    return()
  endif()
  string(TOLOWER "${kind}" kind)
  target_precompile_headers(${target} REUSE_FROM granivo_pch_${kind})
endfunction()
