// A stand-in application library for the runner's tests. What it does is steered by environment
// variables, so one build serves every case:
//   GRANIVO_FAKE_APP_LOG    file that gets one line per observation (arguments, links, frames)
//   GRANIVO_FAKE_APP_EXIT   value the entry point returns
//   GRANIVO_FAKE_APP_CLOSE  "shown": close the window once it is on screen;
//                           "link": close it after the first link that arrives while running
#include "engine/app_host.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void logLine(const QByteArray& line) {
    const QString path = qEnvironmentVariable("GRANIVO_FAKE_APP_LOG");
    if (path.isEmpty()) return;
    QFile f(path);
    if (f.open(QIODevice::Append)) f.write(line + '\n');
}

void closeWindowOf(QWidget* view) {
    // Deferred: the close must not run inside the event that triggered it.
    QTimer::singleShot(0, view, [view] { view->window()->close(); });
}

QCoro::Task<void> askInitialLink() {
    try {
        const QVariant link = co_await engine::MethodChannel(QStringLiteral("granivo/deep_links"))
                                  .invokeMethod(QStringLiteral("getInitialLink"));
        logLine("initial " + (link.isNull() ? QByteArray("(null)") : link.toString().toUtf8()));
    } catch (const engine::ChannelError& e) {
        logLine("initial-error " + e.message().toUtf8());
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int granivo_app_main(engine::AppHost* host) {
    QWidget* view = host->view();
    logLine("args " + QByteArray::number(host->arguments().size()));
    for (const QString& a : host->arguments())
        logLine("arg " + a.toUtf8().toHex());

    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(QStringLiteral("fake app"), view);
    label->setObjectName(QStringLiteral("fake_app_label"));
    label->setProperty("startBrightness", int(host->platformBrightness()));
    layout->addWidget(label);

    const QString close = qEnvironmentVariable("GRANIVO_FAKE_APP_CLOSE");
    auto* links = new engine::EventChannel(QStringLiteral("granivo/deep_links/events"), view);
    QObject::connect(links, &engine::EventChannel::eventReceived, view, [view, close](const QVariant& v) {
        logLine("link " + v.toString().toUtf8());
        if (close == QLatin1String("link")) closeWindowOf(view);
    });
    askInitialLink();

    auto* poll = new QTimer(view);
    QObject::connect(poll, &QTimer::timeout, view, [view, poll, close] {
        if (!view->window()->isVisible()) return;
        poll->stop();
        logLine("shown");
        if (close == QLatin1String("shown")) closeWindowOf(view);
    });
    poll->start(10);

    return qEnvironmentVariableIntValue("GRANIVO_FAKE_APP_EXIT");
}
