#include <QTest>

#include "library_preloader.h"
#include "platform/win32.h"
#include "utils.h"

#include <QLibraryInfo>

#include <dlfcn.h>

using Args = std::vector<std::u16string>;
using Utf8 = std::vector<std::string>;
using Names = std::vector<std::string>;
// Qt Test needs these types registered to carry them in data columns. Names is the same type as
// Utf8, so the one declaration serves both, and a second would not compile.
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(Utf8)

class TstRunnerUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function, and after each data row, so a command line set
    // by one does not reach the next.
    void cleanup() { platform::SetCommandLineForTesting(Args{u"granivo_new"}); }

    void wideToUtf8_data() {
        QTest::addColumn<std::u16string>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << std::u16string(u"a") << QByteArray("a");
        QTest::newRow("empty") << std::u16string() << QByteArray();
        QTest::newRow("two-byte") << std::u16string(u"\u00fc") << QByteArray("\xc3\xbc");
        QTest::newRow("surrogate pair") << std::u16string(u"\U0001F33E") << QByteArray("\xf0\x9f\x8c\xbe");
        QTest::newRow("lone high surrogate") << std::u16string(1, char16_t(0xD800)) << QByteArray();
        // One bad unit empties the whole result: the valid "ab" before it is not kept.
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
        // The unpaired surrogate turns into an empty string instead of being dropped, so "y" stays
        // the third argument.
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
        // Compared first, since the loop indexes expected by the size of got.
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(got[i]), QByteArray::fromStdString(expected[i]));
    }

    // nullopt stands for a command line that could not be split, as distinct from one that holds
    // just the program's name.
    void commandLineThatCannotBeSplitGivesNoArguments() {
        platform::SetCommandLineForTesting(std::nullopt);
        QVERIFY(CollectLaunchArguments().empty());
    }

    // Takes the other way in, a main-style argv that is already UTF-8. Of the four entries the
    // program's name is left out, the empty one is kept, and u-umlaut is still two bytes, so it
    // was not encoded twice.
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

    void neededLibrariesAreReadFromTheDynamicSection() {
        const Names needed = NeededLibraries(GRANIVO_FAKE_APP);
        // The stand-in application library links the engine and Qt's widgets.
        QVERIFY(std::find(needed.begin(), needed.end(), "libgranivo_engine.so") != needed.end());
        QVERIFY(std::find(needed.begin(), needed.end(), "libQt6Widgets.so.6") != needed.end());
    }

    void neededLibrariesOfAFileThatIsNoLibrary_data() {
        QTest::addColumn<QByteArray>("content");
        QFile library(QStringLiteral(GRANIVO_FAKE_APP));
        QVERIFY(library.open(QIODevice::ReadOnly));
        const QByteArray whole = library.readAll();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("#!/bin/sh\necho granivo\n");
        // A 64-bit ELF header is 64 bytes long, so this copy is valid up to its end while the
        // tables it points to are gone.
        QTest::newRow("the ELF header alone") << whole.left(64);
        QTest::newRow("cut before its dynamic section") << whole.left(1024);
        QByteArray otherClass = whole;
        // Byte 4 of an ELF file holds its class. Only this byte changes; the rest keeps its 64-bit
        // layout.
        otherClass[4] = 1; // 32-bit
        QTest::newRow("32-bit") << otherClass;
    }
    void neededLibrariesOfAFileThatIsNoLibrary() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("app.so")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered content, which must be on disk before the file is read
        // by name.
        file.close();
        QVERIFY(NeededLibraries(QFile::encodeName(file.fileName()).toStdString()).empty());
        QVERIFY(NeededLibraries(QFile::encodeName(dir.filePath(QStringLiteral("missing.so"))).toStdString()).empty());
    }

    void onlyTheSystemsLibrariesArePreloaded_data() {
        QTest::addColumn<Names>("needed");
        QTest::addColumn<Names>("expected");
        QTest::newRow("system ones, in order") << Names{"libQt6Network.so.6", "libz.so.1"}
                                               << Names{"libQt6Network.so.6", "libz.so.1"};
        // The libraries of the program itself are left out by name alone, as no such files exist
        // in the test's folder.
        QTest::newRow("ours by name") << Names{"libgranivo_core.so", "libQt6Core.so.6", "libgranivo_engine.so"}
                                      << Names{"libQt6Core.so.6"};
        QTest::newRow("ours beside the program") << Names{"libbeside.so.1", "libz.so.1"} << Names{"libz.so.1"};
        // Only bare file names pass: an entry with a slash, absolute or relative, is dropped, and
        // so is an empty one.
        QTest::newRow("paths and empty names") << Names{"/tmp/libx.so", "", "sub/liby.so"} << Names{};
    }
    void onlyTheSystemsLibrariesArePreloaded() {
        QFETCH(Names, needed);
        QFETCH(Names, expected);
        QTemporaryDir program;
        // The file stays empty: its presence under this name in the program's folder is enough to
        // rule libbeside.so.1 out.
        QFile beside(program.filePath(QStringLiteral("libbeside.so.1")));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.close();
        QCOMPARE(PreloadableLibraries(needed, QFile::encodeName(program.path()).toStdString()), expected);
    }

    void preloaderMapsTheNeededLibrariesBeforeItEnds() {
        // Qt's network library needs libraries that this test does not load otherwise.
        const std::string network =
            QFile::encodeName(QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Network.so.6"))
                .toStdString();
        const Names wanted = PreloadableLibraries(NeededLibraries(network), {});
        // With RTLD_NOLOAD, dlopen loads nothing and gives a handle only for a library already in
        // the process. This finds the first one that is absent, which the preloader then has to
        // bring in.
        const auto notLoaded = std::find_if(wanted.begin(), wanted.end(),
                                            [](const std::string& name) { return !::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD); });
        if (notLoaded == wanted.end()) QSKIP("every library Qt's network library needs is loaded already");
        {
            // The application object exists: the thread starts at once.
            const LibraryPreloader preloader(network, {});
        }
        // Asked again once the block above has destroyed the preloader: a handle now shows that
        // the library was mapped by then and stays mapped afterwards.
        void* handle = ::dlopen(notLoaded->c_str(), RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY2(handle, notLoaded->c_str());
    }
};

// Creates a QCoreApplication before the tests run, with no need for a display.
QTEST_GUILESS_MAIN(TstRunnerUtils)
#include "tst_runner_utils.moc"
