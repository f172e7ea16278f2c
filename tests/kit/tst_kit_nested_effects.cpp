// A pressable card inside an entrance, and an entrance inside a pressable card: both are drawn on
// screen (and in a grab) at every point of both animations, without a painter warning. Qt draws a
// widget's effect with a painter of its own, so an effect that keeps that painter open while its
// content paints leaves a nested effect without one: the inner content then vanishes.

#include "kit/nuvex_button.h"
#include "kit/nuvex_entrance.h"
#include "kit_test_util.h"
#include "services/log_capture.h"
#include "support/painted_texts.h"
#include "toolkit/animation.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

const QColor kCardFill(0x33, 0x66, 0xCC);
const QColor kHostFill(Qt::white);

class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kCardFill);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Fresh basil"));
    }
};

struct EffectsFixture {
    QWidget host;
    Card* card = nullptr;
    NuvexTap* tap = nullptr;
    NuvexEntrance* entrance = nullptr;

    explicit EffectsFixture(bool pressAroundEntrance) {
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, kHostFill);
        host.setPalette(pal);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(20, 20, 20, 20);
        card = new Card;
        const NuvexEntranceParams params{.durationMs = 400, .offset = QPointF(0, 20)};
        if (pressAroundEntrance) {
            // As a swipeable row holds its card: the tap's content holds the entrance.
            auto* row = new QWidget;
            auto* rowLay = new QVBoxLayout(row);
            rowLay->setContentsMargins(0, 0, 0, 0);
            entrance = new NuvexEntrance(card, params, row);
            rowLay->addWidget(entrance);
            tap = new NuvexTap(row, {.onTap = [] {}});
            lay->addWidget(tap);
        } else {
            tap = new NuvexTap(card, {.onTap = [] {}});
            entrance = new NuvexEntrance(tap, params);
            lay->addWidget(entrance);
        }
        host.resize(300, 160);
    }

    void pressTo(qreal value) {
        auto* press = tap->findChild<toolkit::AnimationController*>();
        QVERIFY(press);
        press->setValue(value);
    }

    // What the window shows: painted the way the screen is painted, then read back.
    QImage onScreen() {
        host.repaint();
        return host.screen()->grabWindow(host.winId()).toImage();
    }
};

} // namespace

class TstKitNestedEffects : public QObject {
    Q_OBJECT

private slots:
    void init() {
        toolkit::setAnimationTimeScaleForTesting(1);
        kittest::lightThemeNoHaptics();
    }

    void cardIsDrawnThroughBothAnimations_data() {
        QTest::addColumn<bool>("pressAroundEntrance");
        QTest::addColumn<int>("entranceMs");   // where the entrance stands; 400 is its end
        QTest::addColumn<qreal>("press");      // 0 at rest, 1 fully pressed
        for (const bool around : {true, false}) {
            const QByteArray name = around ? "press around entrance" : "entrance around press";
            QTest::newRow(name + ", entering, at rest") << around << 200 << 0.0;
            QTest::newRow(name + ", entering, half pressed") << around << 200 << 0.5;
            QTest::newRow(name + ", entering, pressed") << around << 300 << 1.0;
            QTest::newRow(name + ", entered, half pressed") << around << 400 << 0.5;
            QTest::newRow(name + ", entered, at rest") << around << 400 << 0.0;
        }
    }
    void cardIsDrawnThroughBothAnimations() {
        QFETCH(bool, pressAroundEntrance);
        QFETCH(int, entranceMs);
        QFETCH(qreal, press);
        LogCapture log;
        EffectsFixture f(pressAroundEntrance);
        f.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));
        QVERIFY(f.entrance->animation());
        f.entrance->animation()->pause();
        f.entrance->animation()->setCurrentTime(entranceMs);
        f.pressTo(press);
        kittest::flush();

        const QImage screen = f.onScreen();
        const QImage grabbed = f.host.grab().toImage();

        // The card's middle shows the card (faded, perhaps), not the window behind it.
        const QPoint middle = f.card->mapTo(&f.host, f.card->rect().center());
        for (const QImage& image : {screen, grabbed}) {
            QVERIFY(!image.isNull());
            const QColor seen = image.pixelColor(middle * image.devicePixelRatio());
            QVERIFY2(seen.blue() > seen.red() + 40, qPrintable(seen.name()));
        }
        QVERIFY2(!log.contains(QStringLiteral("QPainter")), qPrintable(log.joined()));
    }

    // Without effects at work (entrance ended, card at rest) the card's own texts are drawn.
    void restingCardDrawsItsTexts_data() {
        QTest::addColumn<bool>("pressAroundEntrance");
        QTest::newRow("press around entrance") << true;
        QTest::newRow("entrance around press") << false;
    }
    void restingCardDrawsItsTexts() {
        QFETCH(bool, pressAroundEntrance);
        EffectsFixture f(pressAroundEntrance);
        f.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));
        f.entrance->animation()->setCurrentTime(f.entrance->animation()->totalDuration());
        QTRY_VERIFY(!f.entrance->isRunning());
        const QStringList lines = painted::lines(painted::textsOf(&f.host));
        QCOMPARE(lines, QStringList{QStringLiteral("Fresh basil")});
    }

    // At rest a card is drawn as it is, without the press effect in between.
    void restingCardPaintsWithoutThePressEffect() {
        EffectsFixture f(true);
        QVERIFY(f.tap->graphicsEffect());
        QVERIFY(!f.tap->graphicsEffect()->isEnabled());
        f.pressTo(0.5);
        QVERIFY(f.tap->graphicsEffect()->isEnabled());
        f.pressTo(0);
        QVERIFY(!f.tap->graphicsEffect()->isEnabled());
    }
};

QTEST_MAIN(TstKitNestedEffects)
#include "tst_kit_nested_effects.moc"
