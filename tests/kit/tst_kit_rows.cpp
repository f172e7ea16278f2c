/*
 * Checks the switch, list tile, section header, divider and card by building real widgets, sending
 * them mouse and key input, and reading back their metrics and colours. The switch reports the
 * value it wants through its callback and keeps the old one until setValue is called. Tiles and
 * cards gain an inner hoverable or tappable widget when they have a tap handler, and the tests
 * hover that widget and click its content. Haptic counts come from one shared Haptics instance, so
 * the exact counts rely on the setup that runs before each test.
 */
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_switch.h"
#include "toolkit/haptics.h"
#include "kit_test_util.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using toolkit::Haptics;

// The InstantAnimations member lives as long as the test object and so covers every test here.
// Checks read thumb positions and hover fills right after an input, without waiting.
class TstKitRows : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    // Qt Test calls this before each test function and each data row, so a theme or count left by
    // one does not carry into the next.
    void init() { kittest::lightThemeNoHaptics(); }

    // --- switch ---
    void switchSizes_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("h");
        QTest::addColumn<qreal>("w");
        // The width is 1.7 times the height in these rows, as in 30 * 1.7 = 51. Sizes 40 and 30
        // give a height of 0.72 times the size, while 44 and 36 have heights of their own: the
        // factor would give 31.68 and 25.92.
        QTest::newRow("44") << 44.0 << 30.0 << 51.0;
        QTest::newRow("36") << 36.0 << 28.0 << 47.6;
        QTest::newRow("40") << 40.0 << 28.8 << 48.96;
        QTest::newRow("30") << 30.0 << 21.6 << 36.72;
    }
    void switchSizes()
    {
        QFETCH(qreal, size);
        QFETCH(qreal, h);
        QFETCH(qreal, w);
        NuvexSwitch s(true, [](bool) {});
        s.setRequestedSize(size);
        // Compared with a tolerance because products such as 40 * 0.72 are not exact in binary.
        QVERIFY(qAbs(s.trackHeight() - h) < 1e-9);
        QVERIFY(qAbs(s.trackWidth() - w) < 1e-9);
    }

    // A tap is a request: the callback gets the opposite of the current value, and the switch
    // itself does not change.
    void switchTapAsksForOpposite()
    {
        QList<bool> asked;
        NuvexSwitch s(true, [&](bool v) { asked << v; });
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QCOMPARE(s.trackColor(), QColor(0xFF34C759));
        QCOMPARE(s.thumbPosition(), 1.0);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(1, 1));   // a corner outside the track still counts
        QCOMPARE(asked, QList<bool>{false});
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 1);
        QVERIFY(s.value());   // not until the screen says so
        QCOMPARE(s.thumbPosition(), 1.0);
        // This is the screen's answer. The thumb moves now, and the later key press asks for true
        // because the value has become false.
        s.setValue(false);
        QCOMPARE(s.thumbPosition(), 0.0);
        // Off is grey, not the red of an error.
        QCOMPARE(s.trackColor(), QColor(0xFF8E8E93));
        QVERIFY(s.trackColor().red() == s.trackColor().green() || qAbs(s.trackColor().red() - s.trackColor().green()) < 10);
        s.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&s, Qt::Key_Space);
        QCOMPARE(asked.last(), true);
    }

    // --- tiles ---
    void tilePadding()
    {
        // Without a padding of its own the tile uses its default; the next tile shows that a given
        // padding replaces it whole.
        NuvexListTile a({.title = "A"});
        QCOMPARE(a.effectivePadding(), QMarginsF(10, 8, 10, 8));
        NuvexListTile b({.title = "B", .padding = QMarginsF(16, 12, 16, 12)});
        QCOMPARE(b.effectivePadding(), QMarginsF(16, 12, 16, 12));
        // The factory is called without a parent, so the unique_ptr owns the row.
        std::unique_ptr<NuvexListTile> t(NuvexListTile::toggle(toolkit::Glyph::Bell, [](bool) {}, "Sub", "Alerts", true));
        QCOMPARE(t->effectivePadding(), QMarginsF(10, 6, 10, 6));
        // 28 is the track height that switchSizes expects for a requested size of 36.
        QCOMPARE(t->toggleSwitch()->trackHeight(), 28.0);
        // The switch takes the input in a toggle row, so there is no hoverable part.
        QVERIFY(!t->hoverable());
    }

    void contrast_data()
    {
        QTest::addColumn<QColor>("bg");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
        // sRGB 149 has a relative luminance of about 0.30.
        QTest::newRow("grey 0.3") << QColor(149, 149, 149) << QColor(Qt::white);
        // Grey 200 has a luminance of about 0.58, so the change from white to black ink lies
        // somewhere between 0.30 and 0.58. These rows do not pin it down further.
        QTest::newRow("light grey") << QColor(200, 200, 200) << QColor(Qt::black);
    }
    void contrast()
    {
        QFETCH(QColor, bg);
        QFETCH(QColor, ink);
        QCOMPARE(NuvexListTile::contrastColor(bg), ink);
        // The row must pick the same ink as the static function, and its subtitle is that ink at
        // 60 percent, not a colour chosen separately.
        NuvexListTile row({.title = "T", .subtitle = "S", .backgroundColor = bg});
        QCOMPARE(row.titleColor(), ink);
        QCOMPARE(row.subtitleColor(), NuvexTheme::withOpacity(ink, 0.6));
    }

    void luminanceBoundary()
    {
        // For a grey, luminance equals the linearised channel: ((149 / 255 + 0.055) / 1.055) ^ 2.4
        // is about 0.3005. Using the plain ratio 149 / 255, about 0.58, would fail here.
        QVERIFY(qAbs(NuvexListTile::relativeLuminance(QColor(149, 149, 149)) - 0.30) < 0.01);
        QVERIFY(qAbs(NuvexListTile::relativeLuminance(Qt::white) - 1.0) < 1e-9);
    }

    void rowWithoutTapIsInert()
    {
        NuvexListTile row({.title = "Inert"});
        // hoverable() is null when there is no tap handler, so callers must check it before use.
        QVERIFY(!row.hoverable());
        QCOMPARE(row.cursor().shape(), Qt::ArrowCursor);
    }

    void rowWithTapHoversAndTaps()
    {
        int taps = 0;
        std::unique_ptr<NuvexListTile> row(NuvexListTile::navigation(toolkit::Glyph::Settings, [&] { ++taps; }, "Settings"));
        row->resize(300, 44);
        row->show();
        QVERIFY(QTest::qWaitForWindowExposed(row.get()));
        HoverableTile* h = row->hoverable();
        QVERIFY(h);
        QCOMPARE(h->cursor().shape(), Qt::PointingHandCursor);
        // The highlight is inset by 4 on the left and right and keeps the full height: a width of
        // 300 gives a strip of 292.
        QCOMPARE(h->highlightRect(), QRectF(4, 0, h->width() - 8, h->height()));
        // At rest just the alpha is checked, since the colour under a fully transparent fill
        // cannot be seen.
        QCOMPARE(h->currentFill().alpha(), 0);
        kittest::hover(h);
        QCOMPARE(h->currentFill(), NuvexTheme::withOpacity(Qt::black, 0.04));
        // The click is sent to the label, not to the hoverable widget, to show that the text does
        // not swallow the tap.
        QTest::mouseClick(row->titleLabel(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(taps, 1);
        kittest::unhover(h);
        QCOMPARE(h->currentFill().alpha(), 0);
        QCOMPARE(row->titleLabel()->textStyle().weight, 500);
    }

    void darkHoverAndLeadingBox()
    {
        QWidget host;
        // The override is in place before the row is created under the host, so the row takes its
        // dark colours from its parent.
        NuvexThemeOverride dark(&host, NuvexBrightness::Dark);
        auto* row = NuvexListTile::destructive(toolkit::Glyph::Trash, [] {}, "Delete", {}, &host);
        row->resize(300, 44);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The icon box shows on black as it does on white.
        QCOMPARE(row->leadingFill(), NuvexTheme::withOpacity(Qt::white, 0.25));
        kittest::hover(row->hoverable());
        QCOMPARE(row->hoverable()->currentFill(), NuvexTheme::withOpacity(Qt::white, 0.05));
        // This tile has no parent, so it lies outside the dark override and shows the light values
        // for comparison.
        NuvexListTile light({.title = "x", .leading = new QLabel("i")});
        QCOMPARE(light.leadingFill(), NuvexTheme::withOpacity(Qt::black, 0.1));
        QCOMPARE(light.leadingBox()->size(), QSize(28, 28));
    }

    void toggleRowForwardsSwitch()
    {
        QList<bool> got;
        std::unique_ptr<NuvexListTile> t(NuvexListTile::toggle(toolkit::Glyph::Moon, [&](bool v) { got << v; }, {}, "Dark", false));
        t->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.get()));
        // The row starts at false, so one click asks for true.
        QTest::mouseClick(t->toggleSwitch(), Qt::LeftButton);
        QCOMPARE(got, QList<bool>{true});
        QTest::mouseClick(t->titleLabel(), Qt::LeftButton);   // the row itself does not tap
        QCOMPARE(got.size(), 1);
    }

    // --- header and divider ---
    void sectionHeader()
    {
        NuvexSectionHeader h("Payment");
        QCOMPARE(h.titleLabel()->text(), QStringLiteral("PAYMENT"));
        QCOMPARE(h.effectivePadding(), QMarginsF(0, 0, 0, 8));
        NuvexSectionHeader deep("straße", {}, nullptr, nullptr, QMarginsF(0, 0, 0, 24));
        QCOMPARE(deep.effectivePadding(), QMarginsF(0, 0, 0, 24));
        // Upper-casing must work on the whole string: the sharp s becomes two letters, turning six
        // characters into seven.
        QCOMPARE(deep.titleLabel()->text(), QStringLiteral("STRASSE"));
        QCOMPARE(h.titleLabel()->textStyle().size, 18.0);
    }

    // A subtitle that wraps gets the height of its lines: in a column, as the only row of a
    // scrolled list, and after the window narrows.
    void sectionHeaderSubtitleWraps_data()
    {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("column") << false;
        QTest::newRow("scroll area") << true;
    }
    void sectionHeaderSubtitleWraps()
    {
        QFETCH(bool, scrolled);
        const QString subtitle = QStringLiteral("Choose which method is used by default for product purchases and for shipping");
        QWidget window;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto* section = new QWidget;
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        auto* header = new NuvexSectionHeader(QStringLiteral("Payment Defaults"), subtitle, nullptr, nullptr,
                                              QMarginsF(0, 0, 0, 12), section);
        sectionColumn->addWidget(header);
        sectionColumn->addWidget(new QLabel(QStringLiteral("row")));
        column->addWidget(section);
        // The stretch takes the spare height. Without it the section would be stretched, and the
        // label heights would say little about wrapping.
        column->addStretch(1);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        if (scrolled) {
            auto* area = new QScrollArea;
            // Makes the scroll area fit the content to the viewport's width; otherwise the content
            // would keep its own width and the subtitle might not have to wrap.
            area->setWidgetResizable(true);
            area->setWidget(content);
            outer->addWidget(area);
        } else {
            outer->addWidget(content);
        }
        // The same window goes from 420 to 260, so the second pass checks that an existing layout
        // recomputes the height after narrowing.
        for (int width : {420, 260}) {
            window.resize(width, 400);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            toolkit::ElidedLabel* sub = header->subtitleLabel();
            // Layouts settle through later events, so this polls. The upper bound also keeps the
            // 260 pass from using the width left over from 420.
            QTRY_VERIFY(sub->width() > 0 && sub->width() <= width);
            // heightForWidth gives a height in pixels, not a number of lines.
            const int lines = sub->heightForWidth(sub->width());
            // Guards the next check: if the text fitted on one line, a label that ignores wrapping
            // would pass too.
            QVERIFY2(lines > sub->minimumSizeHint().height(), "the subtitle wraps at this width");
            QTRY_COMPARE(sub->height(), lines);
            QVERIFY(header->rect().contains(sub->geometry()));
            QVERIFY(!header->titleLabel()->geometry().intersects(sub->geometry()));
        }
    }

    void divider()
    {
        NuvexDivider plain;
        std::unique_ptr<NuvexDivider> spaced(NuvexDivider::spaced());
        QCOMPARE(plain.height(), 13);
        // 33 is the two margins of 16 plus 1 pixel for the line.
        QCOMPARE(spaced->height(), 33);
        QCOMPARE(spaced->margin(), QMarginsF(0, 16, 0, 16));
        QCOMPARE(plain.lineColor(), NuvexTheme::withOpacity(Qt::black, 0.06));
    }

    // --- cards ---
    void cardDefaults()
    {
        NuvexCard c(new QLabel("x"));
        QCOMPARE(c.color().alpha(), 0);
        QCOMPARE(c.effectiveRadius().topLeft, 18.0);
        QCOMPARE(c.effectivePadding(), QMarginsF(10, 10, 10, 10));
        std::unique_ptr<NuvexElevatedCard> e(NuvexCard::elevated(new QLabel("x")));
        // The elevated card is measured against a plain card with a padding of 16, so a change to
        // the shared radius or colour must reach both.
        NuvexCard same(new QLabel("x"), {.padding = QMarginsF(16, 16, 16, 16)});
        QCOMPARE(e->effectivePadding(), same.effectivePadding());
        QCOMPARE(e->effectiveRadius(), same.effectiveRadius());
        QCOMPARE(e->color(), same.color());
        std::unique_ptr<NuvexCard> t(NuvexCard::transparent(new QLabel("x")));
        QCOMPARE(t->effectivePadding(), QMarginsF(20, 16, 20, 20));
    }

    void tappableCardIsNarrowerAndHovers()
    {
        int taps = 0;
        QWidget host;
        host.resize(300, 200);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* plain = new NuvexCard(new QLabel("plain"));
        auto* tap = new NuvexCard(new QLabel("tap"), {.onTap = [&] { ++taps; }});
        lay->addWidget(plain);
        lay->addWidget(tap);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Both cards fill the same column without margins, so the 12 pixels of difference come
        // from the tappable card itself.
        QCOMPARE(tap->box()->width(), plain->box()->width() - 12);
        TappableCard* tc = tap->tappable();
        QCOMPARE(tc->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(tc->currentOverlay().alpha(), 0);
        kittest::hover(tc);
        QCOMPARE(tc->currentOverlay(), NuvexTheme::withOpacity(Qt::black, 0.04));
        QTest::mouseClick(tap->child(), Qt::LeftButton);
        QCOMPARE(taps, 1);
        kittest::unhover(tc);
        QCOMPARE(tc->currentOverlay().alpha(), 0);
    }

    void flatScope()
    {
        QWidget root;
        auto* inner = new QWidget(&root);
        QVERIFY(!NuvexCardFlatScope::flatOf(inner));
        QSignalSpy spy(NuvexCardFlatScope::instance(), &NuvexCardFlatScope::flatChanged);
        // The flag is set on the root and read from its child, so the lookup has to climb the
        // parent chain.
        NuvexCardFlatScope::set(&root, true);
        QVERIFY(NuvexCardFlatScope::flatOf(inner));
        QCOMPARE(spy.count(), 1);
        NuvexCardFlatScope::set(&root, true);   // same flag: no notification
        QCOMPARE(spy.count(), 1);
        NuvexCardFlatScope::set(&root, false);
        // Two real changes, two signals; the repeated true in between added none.
        QCOMPARE(spy.count(), 2);
        QVERIFY(NuvexCardFlatScope::updateShouldNotify(true, false));
        QVERIFY(!NuvexCardFlatScope::updateShouldNotify(true, true));
    }
};

QTEST_MAIN(TstKitRows)
#include "tst_kit_rows.moc"
