#include <QtTest>

#include "platform/win32.h"
#include "utils.h"

using Args = std::vector<std::u16string>;
using Utf8 = std::vector<std::string>;
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(Utf8)

class TstRunnerUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { platform::SetCommandLineForTesting(Args{u"granivo_new"}); }

    void wideToUtf8_data() {
        QTest::addColumn<std::u16string>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << std::u16string(u"a") << QByteArray("a");
        QTest::newRow("empty") << std::u16string() << QByteArray();
        QTest::newRow("two-byte") << std::u16string(u"\u00fc") << QByteArray("\xc3\xbc");
        QTest::newRow("surrogate pair") << std::u16string(u"\U0001F33E") << QByteArray("\xf0\x9f\x8c\xbe");
        QTest::newRow("lone high surrogate") << std::u16string(1, char16_t(0xD800)) << QByteArray();
        QTest::newRow("lone low surrogate in text")
            << (std::u16string(u"ab") + char16_t(0xDC00)) << QByteArray();
    }
    void wideToUtf8() {
        QFETCH(std::u16string, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(WideToUtf8(text.c_str())), expected);
    }
    void wideToUtf8OfNullIsEmpty() { QVERIFY(WideToUtf8(nullptr).empty()); }

    void collectLaunchArguments_data() {
        QTest::addColumn<Args>("commandLine");
        QTest::addColumn<Utf8>("expected");
        QTest::newRow("no arguments") << Args{u"granivo_new"} << Utf8{};
        QTest::newRow("a, empty, u-umlaut")
            << Args{u"granivo_new", u"a", u"", u"\u00fc"} << Utf8{"a", "", "\xc3\xbc"};
        QTest::newRow("invalid UTF-16 keeps its place")
            << Args{u"granivo_new", u"x", std::u16string(1, char16_t(0xDBFF)), u"y"} << Utf8{"x", "", "y"};
        QTest::newRow("link") << Args{u"granivo_new", u"granivo://auth-callback?token=t"}
                              << Utf8{"granivo://auth-callback?token=t"};
    }
    void collectLaunchArguments() {
        QFETCH(Args, commandLine);
        QFETCH(Utf8, expected);
        platform::SetCommandLineForTesting(commandLine);
        const Utf8 got = CollectLaunchArguments();
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(got[i]), QByteArray::fromStdString(expected[i]));
    }

    void commandLineThatCannotBeSplitGivesNoArguments() {
        platform::SetCommandLineForTesting(std::nullopt);
        QVERIFY(CollectLaunchArguments().empty());
    }

    void processArgumentsAreRecordedFromMain() {
        char prog[] = "granivo_new";
        char a[] = "a";
        char empty[] = "";
        char u[] = "\xc3\xbc";
        char* argv[] = {prog, a, empty, u};
        platform::SetProcessArguments(4, argv);
        const Utf8 got = CollectLaunchArguments();
        QCOMPARE(got.size(), size_t(3));
        QCOMPARE(got[0], std::string("a"));
        QCOMPARE(got[1], std::string());
        QCOMPARE(got[2].size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TstRunnerUtils)
#include "tst_runner_utils.moc"
