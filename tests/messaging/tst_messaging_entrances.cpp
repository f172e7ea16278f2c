// How the conversation screen and the assistant page come in: the screen fades in, each row or
// entry fades and slides into place once, from its own side, later ones a little slower; renders
// after that show the rows in place; with the animations off nothing moves; a screen closed
// mid-way takes its animations with it. Time runs 100 times slower than written, so that nothing
// ends by itself while the test looks; the animations are moved to their end by hand.

#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QTest>

#include "engine/method_channel.h"
#include "kit/nuvex_entrance.h"
#include "kit/nuvex_text_field.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/chat_modal.h"
#include "messaging_test_support.h"
#include "services/account_scope.h"

using namespace msgtest;

namespace {

constexpr qreal kSlow = 100;
const QString kEntranceConvo = QStringLiteral("/messages/conversations/anna");

QVariantMap entranceMsg(int id, const QString& sender, const QString& content) {
    return obj({{"id", id}, {"sender_id", sender}, {"content", content}, {"message_type", "text"},
                {"created_at", "2025-01-01T10:00:00Z"}, {"current_user_id", "mia"}});
}

Reply entranceOk(std::initializer_list<std::pair<QString, QVariant>> more = {}, int status = 200) {
    QVariantMap m{{QStringLiteral("success"), true}};
    for (const auto& [k, v] : more) m.insert(k, v);
    return Reply::json(status, m);
}

// The wrappers standing directly in a list, in layout order.
QList<NuvexEntrance*> entrancesIn(QWidget* list) {
    QList<NuvexEntrance*> out;
    if (!list || !list->layout()) return out;
    for (int i = 0; i < list->layout()->count(); ++i)
        if (auto* e = qobject_cast<NuvexEntrance*>(list->layout()->itemAt(i)->widget())) out << e;
    return out;
}

// Widgets under a fading widget must not fill their own background: under an opacity effect an
// autofilled area is drawn as unpainted (black) pixels.
QStringList fillingUnder(QWidget* top) {
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>())
        if (w->autoFillBackground() && w->isVisibleTo(top))
            out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    return out;
}

int rowsIn(QWidget* list) {
    int n = 0;
    for (int i = 0; list && list->layout() && i < list->layout()->count(); ++i)
        if (list->layout()->itemAt(i)->widget()) ++n;
    return n;
}

void finish(NuvexEntrance* e) {
    if (QVariantAnimation* a = e->animation()) a->setCurrentTime(a->totalDuration());
}

QWidget* chatList(ChatModalState* chat) {
    auto* area = chat->findChild<QScrollArea*>(QStringLiteral("chatMessages"));
    return area ? area->widget() : nullptr;
}

struct EntranceFixture : Fixture {
    explicit EntranceFixture(qreal timeScale = kSlow) {
        toolkit::setAnimationTimeScaleForTesting(timeScale);
        signIn();
        api.server.on("GET", msgtest::api(kEntranceConvo + "/messages"),
                      entranceOk({{"data", QVariantList{entranceMsg(1, "anna", "Hello"), entranceMsg(2, "mia", "Hi Anna"), entranceMsg(3, "anna", "Two crates?")}}}));
        api.server.on("GET", msgtest::api("/users/blocked/anna"), entranceOk({{"is_blocked", false}}));
        api.server.on("GET", msgtest::api("/messages/conversations"), entranceOk({{"data", QVariantList{}}}));
    }
    ChatModalState* open() {
        auto* chat = place(new ChatModalState({QStringLiteral("anna"), QStringLiteral("Anna Field"), false, {}}));
        show();
        if (!QTest::qWaitFor([&] { return api.server.requestCount() >= 3 && !chat->isLoading && rowsIn(chatList(chat)) == 3; }, 5000))
            qWarning("chat did not finish loading");
        return chat;
    }
};

ZentoChatPageState* openAssistant(Fixture& f) {
    auto* page = f.place(new ZentoChatPageState({false}));
    f.show();
    if (!QTest::qWaitFor([page] { return !page->messages.isEmpty(); }, 5000)) qWarning("no conversation shown");
    return page;
}

QWidget* assistantList(ZentoChatPageState* page) {
    return page->bubbles().isEmpty() ? nullptr : page->findChild<QScrollArea*>()->widget();
}

}  // namespace

class TestMessagingEntrances : public QObject {
    Q_OBJECT

private slots:
    void init() { AccountScope::setCurrent(QStringLiteral("Ada")); }
    void cleanup() {
        AccountScope::resetForTesting();
        toolkit::setAnimationTimeScaleForTesting(1);
    }

    // Row i: 300 ms + 50 ms x i, own rows from the right, the partner's from the left.
    void chatRowsEnterOnceFromTheirSide() {
        EntranceFixture f;
        f.api.server.on("POST", api(kEntranceConvo + "/messages"), entranceOk({{"messageId", 77}}, 201));
        ChatModalState* chat = f.open();
        auto* screen = qobject_cast<QGraphicsOpacityEffect*>(chat->graphicsEffect());
        QVERIFY(screen && screen->isEnabled());
        auto* fade = screen->findChild<QVariantAnimation*>();
        QVERIFY(fade);
        QCOMPARE(fade->duration(), int(350 * kSlow));

        QCOMPARE(fillingUnder(chat), QStringList());
        const QList<NuvexEntrance*> rows = entrancesIn(chatList(chat));
        QCOMPARE(rows.size(), 3);
        const QList<qreal> sides{-30, 30, -30};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(rows[i]->isRunning());
            QCOMPARE(rows[i]->animation()->duration(), int((300 + 50 * i) * kSlow));
            QCOMPARE(rows[i]->params().offset, QPointF(sides[i], 0));
            QVERIFY(rows[i]->progress() < 0.1);
            QVERIFY(rows[i]->child()->x() * sides[i] > 0);   // still aside, on its own side
        }
        for (NuvexEntrance* e : rows) finish(e);
        fade->setCurrentTime(fade->totalDuration());
        QVERIFY(!screen->isEnabled());
        for (NuvexEntrance* e : rows) {
            QCOMPARE(e->progress(), 1.0);
            QCOMPARE(e->child()->pos(), QPoint(0, 0));
        }

        // A message sent: only the new row comes in; the others stay the rows they were, at rest.
        chat->messageController()->setText(QStringLiteral("Yes, two"));
        await(chat->sendMessage());
        QTRY_COMPARE(rowsIn(chatList(chat)), 4);
        const QList<NuvexEntrance*> after = entrancesIn(chatList(chat));
        QCOMPARE(after.size(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(after[i], rows[i]);
            QVERIFY(!after[i]->isRunning());
        }
        QCOMPARE(chatList(chat)->layout()->indexOf(after[3]), 3);
        QVERIFY(after[3]->isRunning());
        QCOMPARE(after[3]->params().offset, QPointF(30, 0));
        QCOMPARE(after[3]->params().durationMs, 300 + 50 * 3);
    }

    void chatWithTheAnimationsOff() {
        EntranceFixture f(0);
        ChatModalState* chat = f.open();
        QVERIFY(!chat->graphicsEffect());
        QWidget* list = chatList(chat);
        QCOMPARE(rowsIn(list), 3);
        for (int i = 0; i < 3; ++i) {
            QWidget* row = list->layout()->itemAt(i)->widget();
            QVERIFY(!row->graphicsEffect() || !row->graphicsEffect()->isEnabled());
            if (auto* e = qobject_cast<NuvexEntrance*>(row)) {
                QVERIFY(!e->animation());
                QCOMPARE(e->child()->pos(), QPoint(0, 0));
            }
        }
    }

    void chatClosedMidAnimation() {
        EntranceFixture f;
        ChatModalState* chat = f.open();
        const QList<NuvexEntrance*> rows = entrancesIn(chatList(chat));
        QCOMPARE(rows.size(), 3);
        QPointer<QVariantAnimation> anim = rows[2]->animation();
        QVERIFY(anim);
        anim->setCurrentTime(anim->totalDuration() / 2);
        delete chat;
        QVERIFY(!anim);
        QTest::qWait(0);
    }

    // The body rises by a twentieth of its height as it fades in (350 ms); each entry rises
    // 20 px (300 ms + 50 ms x i) while its bubble comes 30 px in from its side (300 ms).
    void assistantPageAndEntriesEnter() {
        Fixture f;
        toolkit::setAnimationTimeScaleForTesting(kSlow);
        ZentoChatPageState* page = openAssistant(f);
        NuvexEntrance* body = page->bodyEntrance();
        QVERIFY(body);
        QVERIFY(body->isRunning());
        QCOMPARE(body->animation()->duration(), int(350 * kSlow));
        QCOMPARE(body->params().relativeOffset, QPointF(0, 0.05));
        QCOMPARE(body->child(), page->contentColumn());
        QCOMPARE(fillingUnder(body), QStringList());
        QVERIFY(page->contentColumn()->y() > 0);

        QList<NuvexEntrance*> entries = entrancesIn(assistantList(page));
        QCOMPARE(entries.size(), page->messages.size());
        NuvexEntrance* first = entries[0];
        QCOMPARE(first->params().offset, QPointF(0, 20));
        QCOMPARE(first->animation()->duration(), int(300 * kSlow));
        auto* side = qobject_cast<NuvexEntrance*>(first->child());
        QVERIFY(side);
        QCOMPARE(side->params().offset, QPointF(-30, 0));   // the assistant's side
        QCOMPARE(side->child(), page->bubbles().value(0));
        QVERIFY(side->isRunning());

        finish(body);
        finish(first);
        finish(side);
        QCOMPARE(page->contentColumn()->pos(), QPoint(0, 0));
        QCOMPARE(first->child()->pos(), QPoint(0, 0));
        QCOMPARE(side->child()->pos(), QPoint(0, 0));

        // Typing redraws the page: the entry already shown stays in place.
        page->messageController()->setText(QStringLiteral("Hello"));
        QTRY_VERIFY(page->hasText);
        QTRY_COMPARE(entrancesIn(assistantList(page)).size(), 0);
        QCOMPARE(page->bubbles().size(), page->messages.size());
    }

    void assistantClosedMidAnimation() {
        Fixture f;
        toolkit::setAnimationTimeScaleForTesting(kSlow);
        ZentoChatPageState* page = openAssistant(f);
        QPointer<QVariantAnimation> body = page->bodyEntrance()->animation();
        QVERIFY(body);
        body->setCurrentTime(body->totalDuration() / 3);
        delete page;
        QVERIFY(!body);
        QTest::qWait(0);
    }
};

QTEST_MAIN(TestMessagingEntrances)
#include "tst_messaging_entrances.moc"
