#pragma once
// Read first by every source of a test bundle: one program holding several Qt Test programs, so
// that their sources compile together and Qt's headers are read once for a batch of them. Each
// QTEST_MAIN (and its GUILESS and APPLESS kin) then adds its test under its source file's name,
// with the body Qt gives it, instead of defining main(); the bundle's main() runs the test that
// its first argument names (test_bundle_main.cpp).
#include <QtTest/qtest.h>

namespace granivo::testbundle {
using Run = int (*)(int argc, char* argv[]);
bool add(const char* sourceFile, Run run);
} // namespace granivo::testbundle

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) GRANIVO_BUNDLED_TEST(__COUNTER__, TestObject, __VA_ARGS__)
#define GRANIVO_BUNDLED_TEST(n, TestObject, ...) GRANIVO_BUNDLED_TEST_(n, TestObject, __VA_ARGS__)
#define GRANIVO_BUNDLED_TEST_(n, TestObject, ...) \
    static int granivoRunTest##n(int argc, char* argv[]) \
    { \
        TESTLIB_SELFCOVERAGE_START(#TestObject) \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__ \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    } \
    [[maybe_unused]] static const bool granivoTestAdded##n = granivo::testbundle::add(__FILE__, granivoRunTest##n);
