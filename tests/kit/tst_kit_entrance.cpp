// The kit's entrance: content fades in and slides into its place once, owned by its wrapper;
// with the animations off it stands in place at once. No test waits on animation time: the
// animations are moved to their end by hand.

#include "kit/nuvex_entrance.h"
#include "kit_test_util.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

void finish(QVariantAnimation* anim) {
    QVERIFY(anim);
    anim->setCurrentTime(anim->totalDuration());
}

} // namespace

class TstKitEntrance : public QObject {
    Q_OBJECT

private slots:
    void init() { toolkit::setAnimationTimeScaleForTesting(1); }

    void startsAsideAndFadedThenEndsInPlace_data() {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("relative");
        QTest::addColumn<QPoint>("start");
        QTest::newRow("from the right") << QPointF(30, 0) << QPointF() << QPoint(30, 0);
        QTest::newRow("from the left") << QPointF(-30, 0) << QPointF() << QPoint(-30, 0);
        QTest::newRow("from below, by a share of its height") << QPointF() << QPointF(0, 0.05) << QPoint(0, 10);
    }
    void startsAsideAndFadedThenEndsInPlace() {
        QFETCH(QPointF, offset);
        QFETCH(QPointF, relative);
        QFETCH(QPoint, start);
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* content = new QLabel(QStringLiteral("Hello"));
        content->setFixedHeight(200);
        auto* e = new NuvexEntrance(content, {.durationMs = 450, .offset = offset, .relativeOffset = relative}, &host);
        lay->addWidget(e);
        host.resize(300, 200);
        host.show();
        kittest::flush();
        QVERIFY(e->isRunning());
        QCOMPARE(e->animation()->duration(), 450);
        QCOMPARE(e->progress(), 0.0);
        QCOMPARE(e->opacity(), 0.0);
        QCOMPARE(content->pos(), start);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(e->graphicsEffect());
        QVERIFY(effect && effect->isEnabled());
        QCOMPARE(effect->opacity(), 0.0);

        // Half-way the ease-out curves are past half.
        e->animation()->setCurrentTime(225);
        QVERIFY(e->opacity() > 0.5 && e->opacity() < 1);
        QVERIFY(std::abs(content->pos().x()) < std::abs(start.x()) / 2 + 1);

        finish(e->animation());
        QCOMPARE(e->progress(), 1.0);
        QCOMPARE(content->pos(), QPoint(0, 0));
        QCOMPARE(content->size(), e->size());
        QVERIFY(!effect->isEnabled());
        QTRY_VERIFY(!e->animation());   // gone once stopped
    }

    // Animations off: the content is in place at once and no animation exists.
    void animationsOffShowItInPlace() {
        toolkit::setAnimationTimeScaleForTesting(0);
        QWidget host;
        auto* content = new QLabel(QStringLiteral("Hello"));
        auto* e = new NuvexEntrance(content, {.durationMs = 300, .offset = QPointF(30, 20)}, &host);
        e->resize(100, 40);
        QVERIFY(!e->animation());
        QVERIFY(!e->isRunning());
        QCOMPARE(e->progress(), 1.0);
        QCOMPARE(content->pos(), QPoint(0, 0));
        QVERIFY(!e->graphicsEffect());
        QVERIFY(!NuvexEntrance::fadeIn(&host, 350, toolkit::curves::easeOut()));
        QVERIFY(!host.graphicsEffect());
    }

    // Destroyed mid-way, the wrapper takes its animation with it and nothing ticks after.
    void destroyedMidAnimation() {
        auto* host = new QWidget;
        auto* e = new NuvexEntrance(new QLabel(QStringLiteral("Hello")), {.durationMs = 1000, .offset = QPointF(0, 20)}, host);
        host->show();
        QPointer<QVariantAnimation> anim = e->animation();
        QVERIFY(anim);
        anim->setCurrentTime(400);
        QPointer<QWidget> content = e->child();
        delete host;
        QVERIFY(!anim);
        QVERIFY(!content);
        kittest::flush();
    }

    // Content that grows inside the wrapper makes its column lay out again.
    void growingContentReachesTheColumn() {
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        auto* first = new QLabel(QStringLiteral("one"));
        inner->addWidget(first);
        auto* extra = new QLabel(QStringLiteral("two"));
        extra->setFixedHeight(120);
        extra->hide();
        inner->addWidget(extra);
        auto* e = new NuvexEntrance(content, {}, &host);
        lay->addWidget(e);
        lay->addStretch(1);
        host.resize(300, 400);
        host.show();
        finish(e->animation());
        kittest::flush();
        const int before = e->height();
        extra->show();
        QTRY_VERIFY(e->height() >= before + 120);
        QCOMPARE(content->height(), e->height());
    }

    // A list that rebuilds its rows: the first build enters, a rebuild goes on from where the
    // entrance stood, a rebuild after its end shows the bare row.
    void rebuiltRowsGoOnThenStandStill() {
        QWidget list;
        QPointer<NuvexEntrance> slot;
        auto* first = qobject_cast<NuvexEntrance*>(
            NuvexEntrance::forRow(new QLabel(QStringLiteral("a")), {.durationMs = 400}, true, slot, &list));
        QVERIFY(first && slot == first);
        first->animation()->setCurrentTime(150);
        auto* second = qobject_cast<NuvexEntrance*>(
            NuvexEntrance::forRow(new QLabel(QStringLiteral("a")), {.durationMs = 400}, false, slot, &list));
        QVERIFY(second && slot == second);
        QCOMPARE(second->animation()->currentTime(), 150);
        delete first;
        finish(second->animation());
        QWidget* third = NuvexEntrance::forRow(new QLabel(QStringLiteral("a")), {.durationMs = 400}, false, slot, &list);
        QVERIFY(!qobject_cast<NuvexEntrance*>(third));
        QCOMPARE(third->parentWidget(), &list);
    }

    // With a delay the content waits aside and faded, then moves over its own duration; one that
    // waits for its show does not start before it.
    void delayedAndStartedWhenShown_data() {
        QTest::addColumn<bool>("whenShown");
        QTest::newRow("from its making") << false;
        QTest::newRow("from its first show") << true;
    }
    void delayedAndStartedWhenShown() {
        QFETCH(bool, whenShown);
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* content = new QLabel(QStringLiteral("Hello"));
        content->setFixedHeight(100);
        auto* e = new NuvexEntrance(content, {.durationMs = 400, .delayMs = 240, .relativeOffset = QPointF(0, 0.2),
                                              .fadeCurve = toolkit::curves::easeOut(), .startWhenShown = whenShown},
                                    &host);
        lay->addWidget(e);
        QCOMPARE(e->isWaitingForShow(), whenShown);
        QCOMPARE(e->isRunning(), !whenShown);
        QCOMPARE(e->opacity(), 0.0);
        host.resize(200, 100);
        host.show();
        kittest::flush();
        QVERIFY(!e->isWaitingForShow());
        QVERIFY(e->isRunning());
        QCOMPARE(e->animation()->duration(), 640);
        e->animation()->setCurrentTime(200);   // still waiting
        QCOMPARE(e->progress(), 0.0);
        QCOMPARE(e->opacity(), 0.0);
        QCOMPARE(content->pos(), QPoint(0, 20));
        e->animation()->setCurrentTime(440);   // half-way through the move
        QCOMPARE(e->progress(), 0.5);
        QCOMPARE(e->opacity(), toolkit::curves::easeOut().valueForProgress(0.5));
        finish(e->animation());
        QCOMPARE(content->pos(), QPoint(0, 0));
    }

    // A rebuild while the first build still waits for its show waits too, then enters as one.
    void rebuildBeforeTheShowWaitsToo() {
        QWidget list;
        QPointer<NuvexEntrance> slot;
        const NuvexEntranceParams params{.durationMs = 400, .delayMs = 80, .startWhenShown = true};
        auto* first = qobject_cast<NuvexEntrance*>(NuvexEntrance::forRow(new QLabel(QStringLiteral("a")), params, true, slot, &list));
        auto* second = qobject_cast<NuvexEntrance*>(NuvexEntrance::forRow(new QLabel(QStringLiteral("a")), params, false, slot, &list));
        QVERIFY(first && second);
        QVERIFY(second->isWaitingForShow());
        delete first;
        list.show();
        kittest::flush();
        QVERIFY(second->isRunning());
    }

    // What screenshots wait out: every running entrance and fade, until it ends or is destroyed.
    void runningCountFollowsEntrancesAndFades() {
        const int before = NuvexEntrance::runningCount();
        auto* host = new QWidget;
        auto* a = new NuvexEntrance(new QLabel(QStringLiteral("a")), {.durationMs = 400}, host);
        auto* waiting = new NuvexEntrance(new QLabel(QStringLiteral("b")), {.durationMs = 400, .startWhenShown = true});
        QCOMPARE(NuvexEntrance::runningCount(), before + 1);
        QVariantAnimation* fade = NuvexEntrance::fadeIn(host, 350, toolkit::curves::easeOut());
        QCOMPARE(NuvexEntrance::runningCount(), before + 2);
        finish(fade);
        QCOMPARE(NuvexEntrance::runningCount(), before + 1);
        a->animation()->setCurrentTime(100);
        delete host;   // mid-way
        QCOMPARE(NuvexEntrance::runningCount(), before);
        delete waiting;
        QCOMPARE(NuvexEntrance::runningCount(), before);
    }

    void fadeInOfAWholeScreen() {
        QWidget screen;
        screen.resize(200, 100);
        screen.show();
        QVariantAnimation* anim = NuvexEntrance::fadeIn(&screen, 350, toolkit::curves::easeOut());
        QVERIFY(anim);
        QCOMPARE(anim->duration(), 350);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(screen.graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.0);
        finish(anim);
        QCOMPARE(effect->opacity(), 1.0);
        QVERIFY(!effect->isEnabled());
        // A widget with an effect of its own keeps it.
        QWidget other;
        auto* own = new QGraphicsOpacityEffect(&other);
        other.setGraphicsEffect(own);
        QVERIFY(!NuvexEntrance::fadeIn(&other, 350, toolkit::curves::easeOut()));
        QCOMPARE(other.graphicsEffect(), own);
    }
};

QTEST_MAIN(TstKitEntrance)
#include "tst_kit_entrance.moc"
