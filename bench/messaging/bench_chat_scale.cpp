// A conversation of N messages (10,000 by default) against canned replies handed out by the
// network seam (no server: what is measured is the client). Prints
//   - the time from opening the sheet to its last rows drawn, and the longest stall of the
//     window's thread meanwhile;
//   - for each of five lines typed and sent with Enter: the time the Enter key held the thread,
//     the longest single stall from Enter to the confirmed bubble, and the thread's busy time
//     over that span;
//   - peak resident memory.
// --no-animations leaves out the rows' entrances and the scroll to the end (their frames count as
// busy time otherwise).
// A stall is one event handled from the event loop (QApplication::notify at the outermost level).
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "messaging/chat_modal.h"
#include "services/api_service.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"
#include "toolkit/page_stack.h"

namespace {

const QString kPartner = QStringLiteral("hofmann_farm");
const QString kMe = QStringLiteral("anna");

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Times every event the loop hands out; nested dispatches count in their outermost one.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --m_depth;
        worstNs = std::max(worstNs, ns);
        busyNs += ns;
        return r;
    }
    void reset() { worstNs = busyNs = 0; }
    qint64 worstNs = 0;
    qint64 busyNs = 0;

private:
    int m_depth = 0;
};

// A reply with its whole body at once, finished from the event loop after `delayMs`.
class CannedReply : public QNetworkReply {
public:
    CannedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, int status, QByteArray body, int delayMs,
                QObject* parent)
        : QNetworkReply(parent), m_body(std::move(body)) {
        setRequest(request);
        setOperation(op);
        setUrl(request.url());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(delayMs, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min(max, qint64(m_body.size() - m_at));
        if (n <= 0) return -1;
        std::memcpy(data, m_body.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_at = 0;
};

QJsonObject message(qint64 id, bool mine, const QString& content, const QDateTime& at) {
    return QJsonObject{{"id", id},
                       {"sender_id", mine ? kMe : kPartner},
                       {"receiver_id", mine ? kPartner : kMe},
                       {"content", content},
                       {"message_type", "text"},
                       {"created_at", at.toString(Qt::ISODateWithMs)},
                       {"current_user_id", kMe}};
}

// The conversation's replies: N messages, then each sent line among them once confirmed.
class CannedServer : public QNetworkAccessManager {
public:
    explicit CannedServer(int count) {
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < count; ++i)
            m_messages.append(message(i + 1, i % 3 == 0,
                                      QStringLiteral("Message %1: are the potatoes still available in 25 kg sacks?").arg(i + 1),
                                      start.addSecs(i * 60)));
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoing) override {
        const QString path = request.url().path();
        const QByteArray verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        QByteArray sent = outgoing ? outgoing->readAll() : QByteArray();
        const bool post = op == PostOperation || verb == "POST";
        QJsonObject body{{"success", true}};
        int status = 200;
        if (post && path.endsWith(QLatin1String("/messages"))) {
            const QJsonObject line = QJsonDocument::fromJson(sent).object();
            const qint64 id = m_messages.size() + 1;
            m_messages.append(message(id, true, line.value("message_text").toString(), QDateTime::currentDateTimeUtc()));
            body.insert("messageId", id);
            status = 201;
        } else if (path.endsWith(QLatin1String("/messages"))) {
            body.insert("data", m_messages);
        } else if (path.contains(QLatin1String("/users/blocked/"))) {
            body.insert("is_blocked", false);
        } else {
            body.insert("data", QJsonArray());
        }
        return new CannedReply(op, request, status, QJsonDocument(body).toJson(QJsonDocument::Compact), 2, this);
    }

private:
    QJsonArray m_messages;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Lets every queued event run (layouts, paints) until the loop has been idle for a moment.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QTest::qWait(5);
    }
}

// The conversation the sheet shows, whether it keeps a copy (a member) or reads its store (a call).
template <typename Chat>
auto shownList(const Chat* chat, int) -> decltype(chat->messages()) {
    return chat->messages();
}
template <typename Chat>
const QList<messages::MessageRecord>& shownList(const Chat* chat, long) {
    return chat->messages;
}

int pendingCount(const ChatModalState* chat) {
    const auto& list = shownList(chat, 0);
    return int(std::count_if(list.cbegin(), list.cend(), [](const auto& m) { return m.pending; }));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10'000;
    bool animations = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) count = std::atoi(argv[i + 1]);
        // Without the entrances and the scroll to the end: the work alone, no animation frames.
        if (std::strcmp(argv[i], "--no-animations") == 0) animations = false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);   // each figure as soon as it is known
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    if (!animations) toolkit::setAnimationTimeScaleForTesting(0);
    QTemporaryDir dir;
    SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
    SafePrefs::setDelayFactorForTesting(0);
    CannedServer server(count);
    ApiService::setBaseUrlForTesting(QStringLiteral("http://granivo.test/api"));
    ApiService::setNetworkAccessManager(&server);
    ApiService::setAccessToken(QStringLiteral("token"));
    DeviceStorage::setString(QStringLiteral("username"), kMe);
    settle();

    QWidget window;
    window.resize(1280, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new toolkit::PageStack(&window);
    layout->addWidget(stack);
    new TopNotificationOverlay(&window);
    auto* root = new QWidget;
    stack->push(root);
    auto* rootLayout = new QVBoxLayout(root);
    window.show();
    settle();

    app.reset();
    QElapsedTimer opening;
    opening.start();
    auto* chat = new ChatModalState({kPartner, QStringLiteral("Hofmann Farm"), false, {}});
    rootLayout->addWidget(chat);
    if (!waitFor([&] { return chat->shownBody() == ChatModalState::Body::Messages; }, 120'000)) {
        std::fprintf(stderr, "the conversation did not open\n");
        return 1;
    }
    // Its rows laid out and drawn.
    QCoreApplication::sendPostedEvents();
    chat->repaint();
    QCoreApplication::processEvents();
    const double openMs = opening.nsecsElapsed() / 1e6;
    const double openStall = app.worstNs / 1e6;
    std::printf("Conversation of %d messages%s\n\n", count, animations ? "" : ", animations off");
    std::printf("opening to drawn rows: %.1f ms (longest stall %.1f ms)\n\n", openMs, openStall);
    settle();

    QWidget* editor = chat->inputField()->focusProxy();
    editor->setFocus();
    std::printf("| line | Enter holds the thread | longest stall to confirmed | busy to confirmed |\n");
    std::printf("|------|------------------------|----------------------------|-------------------|\n");
    double worstEnter = 0, worstStall = 0;
    for (int line = 1; line <= 5; ++line) {
        QTest::keyClicks(editor, QStringLiteral("Line %1: Tuesday works").arg(line));
        settle();
        app.reset();
        QElapsedTimer enter;
        enter.start();
        QTest::keyClick(editor, Qt::Key_Return);
        const double enterMs = enter.nsecsElapsed() / 1e6;
        app.reset();
        if (!waitFor([&] { return pendingCount(chat) == 0 && chat->messageController()->text().isEmpty() &&
                                  shownList(chat, 0).size() == count + line; },
                     60'000)) {
            std::fprintf(stderr, "line %d was not confirmed\n", line);
            return 1;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double stall = app.worstNs / 1e6;
        std::printf("| %4d | %19.1f ms | %23.1f ms | %14.1f ms |\n", line, enterMs, stall, app.busyNs / 1e6);
        worstEnter = std::max(worstEnter, enterMs);
        worstStall = std::max(worstStall, stall);
    }
    std::printf("\nworst: Enter %.1f ms, stall %.1f ms; peak memory %.0f MiB\n", worstEnter, worstStall, peakMiB());
    delete chat;
    return 0;
}
