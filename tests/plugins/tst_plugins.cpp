/*
 * Drives the file selector, biometric sign-in and URL launcher plug-ins through their method
 * channels and checks the answers. One engine serves the whole run: initTestCase() registers the
 * plug-ins with it and replaces what the machine would otherwise decide, the bus fprintd is looked
 * for on and the desktop that opens links. call() waits for the reply and turns a channel error
 * into text. The file dialog tests start their call without waiting, because the dialog has to be
 * worked before the call can answer.
 */
#include <QTest>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include "engine/desktop_open.h"
#include "engine/engine.h"
#include "file_selector/file_selector_plugin.h"
#include "local_auth/local_auth_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

namespace {

// call() fills one side only: a reply leaves error empty, an error leaves value invalid. An
// invalid value differs from QVariant(false) but also reads as false through toBool().
struct Outcome {
    QVariant value;
    QString error; // "code|message" when the call failed
};

// Runs an event loop until the reply is there, so a test reads top to bottom. The lambda captures
// by reference, which relies on waitFor() returning only after the coroutine has ended.
Outcome call(const QString& channel, const QString& method, const QVariant& args = {}) {
    return QCoro::waitFor([&]() -> QCoro::Task<Outcome> {
        try {
            co_return Outcome{co_await engine::MethodChannel(channel).invokeMethod(method, args), {}};
        } catch (const engine::ChannelError& e) {
            // Joined by a bar, code and message can be checked in one comparison.
            co_return Outcome{{}, e.code() + QLatin1Char('|') + e.message()};
        }
    }());
}

// Null until a dialog is on screen, so callers poll it. The visibility test passes over a dialog
// that was closed but not yet deleted.
QFileDialog* visibleFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

// Takes the links the URL launcher hands to the desktop, and answers as the desktop would.
struct LinkCatcher {
    // Filled whatever the answer is, which tells a link that was handed over and failed from one
    // that was never handed over.
    QList<QUrl> urls;
    engine::DesktopOpen answer = engine::DesktopOpen::Opened;
};

// The enum is a column type in launchWithoutAProgram_data(), and QTest's tables ask for a declared
// metatype.
Q_DECLARE_METATYPE(engine::DesktopOpen)

class TstPlugins : public QObject {
    Q_OBJECT
    std::unique_ptr<engine::ViewController> m_controller;
    LinkCatcher m_catcher;

private Q_SLOTS:
    void initTestCase() {
        engine::EngineProject p = engine::EngineProject::fromDataFolder("data");
        p.aotLibraryPath = QStringLiteral(GRANIVO_FAKE_APP);
        m_controller = engine::ViewController::create(800, 600, engine::Engine::create(p));
        QVERIFY(m_controller);
        engine::Engine* e = m_controller->engine();
        FileSelectorPluginRegisterWithRegistrar(e->getRegistrarForPlugin("FileSelectorPlugin"));
        LocalAuthPluginRegisterWithRegistrar(e->getRegistrarForPlugin("LocalAuthPlugin"));
        // A machine without fprintd, whatever runs on this one's system bus.
        LocalAuthUseFprintdBus(QStringLiteral("unix:path=/nonexistent/granivo-system-bus"));
        UrlLauncherPluginRegisterWithRegistrar(e->getRegistrarForPlugin("UrlLauncherPlugin"));
        // The opener captures this test object, so cleanupTestCase() has to take it out again
        // before the object goes.
        engine::setDesktopOpenerForTesting([this](const QUrl& url) {
            m_catcher.urls.append(url);
            return m_catcher.answer;
        });
    }
    void cleanupTestCase() {
        engine::setDesktopOpenerForTesting({});
        m_controller.reset();
    }

    // The two queries answer normally, with false and an empty list; only authenticate ends in a
    // channel error.
    void biometricsAreNotAvailable() {
        QCOMPARE(call("granivo/local_auth", "isDeviceSupported").value, QVariant(false));
        QCOMPARE(call("granivo/local_auth", "getAvailableBiometrics").value, QVariant(QVariantList{}));
        const Outcome auth = call("granivo/local_auth", "authenticate",
                                  QVariantMap{{"localizedReason", "Sign in to Granivo"}});
        QCOMPARE(auth.error,
                 QStringLiteral("NotAvailable|Biometric authentication is not available on this device"));
    }

    void launch_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launched");
        QTest::newRow("https") << "https://granivo.com/help" << true;
        QTest::newRow("http") << "http://granivo.com/legal" << true;
        QTest::newRow("mailto") << "mailto:support@granivo.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("not a url") << "::::" << false;
    }
    // The desktop would answer Opened here, so a refusal is the plug-in's own. For the file row
    // both calls give false and the catcher stays empty.
    void launch() {
        QFETCH(QString, url);
        QFETCH(bool, launched);
        m_catcher.urls.clear();
        m_catcher.answer = engine::DesktopOpen::Opened;
        QCOMPARE(call("granivo/url_launcher", "canLaunch", QVariantMap{{"url", url}}).value.toBool(),
                 launched);
        QCOMPARE(call("granivo/url_launcher", "launch", QVariantMap{{"url", url}}).value.toBool(), launched);
        QCOMPARE(m_catcher.urls.size(), launched ? 1 : 0);
        if (launched) QCOMPARE(m_catcher.urls.first(), QUrl(url));
    }

    // A link the desktop found no program for, or whose program failed, is not launched.
    void launchWithoutAProgram_data() {
        QTest::addColumn<engine::DesktopOpen>("desktop");
        QTest::newRow("no program") << engine::DesktopOpen::NoApp;
        QTest::newRow("program failed") << engine::DesktopOpen::Failed;
    }
    void launchWithoutAProgram() {
        QFETCH(engine::DesktopOpen, desktop);
        m_catcher.urls.clear();
        m_catcher.answer = desktop;
        const QString url = QStringLiteral("https://granivo.com/files/invoice.pdf");
        // Compared as a QVariant, not through toBool(), so a channel error would not pass for
        // false.
        QCOMPARE(call("granivo/url_launcher", "launch", QVariantMap{{"url", url}}).value, QVariant(false));
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl(url)});
    }

    // "pdf", ".PNG", "pdf" become "*.pdf *.PNG": the leading dot goes, the repeat goes, the case
    // stays. An extension with brackets or a space would break up the filter's own syntax.
    void nameFilter_data() {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        QTest::newRow("none") << QStringList{} << "All files (*)";
        QTest::newRow("plain and dotted") << QStringList{"pdf", ".PNG", "pdf"} << "Files (*.pdf *.PNG)";
        QTest::newRow("odd ones dropped") << QStringList{"jpg", "*) (*", "a b"} << "Files (*.jpg)";
    }
    void nameFilter() {
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        QCOMPARE(FileSelectorNameFilter(extensions), filter);
    }

    void openFileAnswersTheChosenFile() {
        QTemporaryDir dir;
        QFile f(dir.filePath("invoice.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        auto task = engine::MethodChannel("granivo/file_selector")
                        .invokeMethod("openFile", QVariantMap{{"acceptedExtensions", QStringList{"pdf"}},
                                                              {"initialDirectory", dir.path()}});
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visibleFileDialog()) != nullptr);
        QCOMPARE(dialog->nameFilters(), QStringList{"Files (*.pdf)"});
        dialog->selectFile(f.fileName());
        // accept() is protected in QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(QCoro::waitFor(task).toString(), f.fileName());
    }

    void cancelledOpenFileAnswersNull() {
        auto task = engine::MethodChannel("granivo/file_selector").invokeMethod("openFile", QVariantMap{});
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visibleFileDialog()) != nullptr);
        dialog->reject();
        // A cancel is a null answer, not an error, which waitFor() would throw here.
        QVERIFY(QCoro::waitFor(task).isNull());
    }

    // No plug-in is registered for this channel, so the engine's own error is expected; only the
    // start of its message is fixed.
    void paymentSheetHasNoPlugin() {
        QVERIFY(call("granivo/stripe_payment_sheet", "initPaymentSheet")
                    .error.startsWith("unimplemented|not implemented"));
    }
};

QTEST_MAIN(TstPlugins)
#include "tst_plugins.moc"
