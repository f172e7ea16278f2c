#include <cstdio>

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "engine/app_host.h"
#include "engine/startup_trace.h"
#include "firebase_options.h"
#include "local_auth/fingerprint_prompt.h"
#include "my_app.h"
#include "services/safe_prefs.h"

namespace {

// Tooltips appear after the pointer has rested 350 ms.
class GranivoStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 350;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QtMessageHandler g_previousHandler = nullptr;

// Every framework error is logged with its full description, and nothing else happens.
void frameworkErrorHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QString text = message;
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QString where;
        if (context.category && qstrcmp(context.category, "default") != 0)
            where += QStringLiteral("[%1] ").arg(QString::fromUtf8(context.category));
        text = where + message;
        if (context.file)
            text += QStringLiteral(" (%1:%2%3)")
                        .arg(QString::fromUtf8(context.file))
                        .arg(context.line)
                        .arg(context.function ? QStringLiteral(", ") + QString::fromUtf8(context.function) : QString());
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        fprintf(stderr, "%s\n", qPrintable(text));
}

void setUpToolkit() {
    if (qApp && !dynamic_cast<GranivoStyle*>(QApplication::style()))
        QApplication::setStyle(new GranivoStyle(QApplication::style()->name()));
}

void initializeFirebase() {
    try {
        const FirebaseOptions options = DefaultFirebaseOptions::currentPlatform();
        (void)options;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("❌ Firebase initialization failed: ") + QString::fromUtf8(e.what());
    }
}

// The window's first frame shows the engine's view before the root exists (the preferences'
// opening waits first); this notes the first frame that draws the root itself. With
// GRANIVO_STARTUP_PROBE=app the start-up benchmark reads it and the program then ends.
class FirstRootFrame : public QObject {
public:
    explicit FirstRootFrame(QWidget* root) : QObject(root), m_end(qgetenv("GRANIVO_STARTUP_PROBE") == "app") {
        root->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        // After the paint, not inside it.
        QTimer::singleShot(0, this, [this] {
            engine::startupMark("app root on screen");
            const bool end = m_end;
            QWidget* window = static_cast<QWidget*>(parent())->window();
            delete this; // closing the window below ends the root and its children
            if (end) {
                std::printf("granivo-app-frame\n");
                std::fflush(stdout);
                window->close();
            }
        });
        return false;
    }

private:
    const bool m_end;
};

void runApp(engine::AppHost* host) {
    QWidget* view = host->view();
    if (!view)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(view->layout());
    if (!layout) {
        delete view->layout();
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    auto* root = new MyApp(host, view);
    layout->addWidget(root);
    engine::startupMark("app root built");
    if (engine::startupTraceOn() || qEnvironmentVariableIsSet("GRANIVO_STARTUP_PROBE"))
        new FirstRootFrame(root);
}

QCoro::Task<void> startUp(QPointer<engine::AppHost> host) {
    try {
        co_await SafePrefs::getInstance();
    } catch (const std::exception& e) {
        qWarning().noquote() << "⚠️ Preferences initialization delayed:" << e.what();
    }
    engine::startupMark("preferences opened");
    // Only the app root needs it. Tried before the preferences' opening, its failure (a thrown
    // exception and a logged warning) held up the window's first frame.
    initializeFirebase();
    engine::startupMark("firebase tried");
    static bool handlerInstalled = false;
    if (!handlerInstalled) {
        handlerInstalled = true;
        g_previousHandler = qInstallMessageHandler(frameworkErrorHandler);
    }
    if (host)
        runApp(host);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int granivo_app_main(engine::AppHost* host) {
    if (!host || !host->view())
        return 1;
    setUpToolkit();
    engine::startupMark("toolkit style set");
    // fprintd has no dialog of its own: a fingerprint check shows ours, drawn with the app's kit.
    LocalAuthUseFingerprintPrompt();
    startUp(host);
    return 0;
}
