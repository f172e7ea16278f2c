// Lays out every kit control in light and dark, in its normal, hover, pressed, disabled and focused
// states, and saves one sheet per theme for a person to look at.
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bar_chart.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_swipe_action.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/nuvex_value_slider.h"
#include "kit_test_util.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Each value is both the case applyState switches on and the column the shot lands in, from 0 for
// Normal to 4 for Focused. StateCount has to stay last: it sets the width of the sheet and ends
// the loops over the states.
enum State { Normal, Hover, Pressed, Disabled, Focused, StateCount };
// Indexed by State, so the order must match the enum and there must be one name for each value
// before StateCount.
const char* const kStateNames[] = {"normal", "hover", "pressed", "disabled", "focused"};

// A recipe for one line of the sheet, not a widget: make runs afresh for every state, and the
// caller owns what it returns.
struct Row {
    QString name;
    // Fixed by hand, in pixels. It is used both for the widget's geometry and for the space on the
    // sheet, so the two cannot drift apart.
    int height;
    std::function<QWidget*()> make;
    // Picks the part of the built widget that takes the pointer and the focus. It may return null;
    // the callers then fall back to the whole widget.
    std::function<QWidget*(QWidget*)> target = [](QWidget* w) { return w; };
    // When set, it takes the place of the standard hover and press. It is called in all five
    // states, so it has to check the state itself and do nothing for those it doesn't handle.
    std::function<void(QWidget*, State)> custom = {};
};

// The colour is read once, when the label is built, so the theme must be set before this runs; a
// later switch of theme doesn't reach the label.
QLabel* plainLabel(const QString& text)
{
    auto* l = new QLabel(text);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, NuvexTheme::textColor(nullptr));
    l->setPalette(p);
    return l;
}

NuvexSwipeSpec swipeSpec(const QString& label, toolkit::Glyph icon, std::optional<QColor> color, qreal rotation)
{
    NuvexSwipeSpec s;
    s.icon = icon;
    s.label = label;
    s.color = color;
    s.iconRotation = rotation;
    s.onTriggered = [] {};
    return s;
}

// Nothing is built here; the controls and their theme colours come into being when make is called.
// The lambdas outlive this function, which is why they capture noop by value: a reference to it
// would dangle.
QList<Row> rows()
{
    const auto noop = [] {};
    QList<Row> r;
    r << Row{"Button", 40, [=] { return new NuvexButton({.label = "Continue", .onPressed = noop}); }};
    r << Row{"Button quiet", 40, [=] { return new NuvexButton({.label = "Cancel", .onPressed = noop, .isSecondary = true}); }};
    r << Row{"Button icon", 40,
             [=] { return new NuvexButton({.label = "Add to cart", .onPressed = noop, .icon = toolkit::Glyph::Cart}); }};
    r << Row{"Button loading", 40, [=] { return new NuvexButton({.label = "Pay", .onPressed = noop, .isLoading = true}); }};
    r << Row{"Button custom", 40,
             [=] { return new NuvexButton({.label = "Accept", .onPressed = noop, .backgroundColor = QColor(0xFF34C759),
                                           .foregroundColor = QColor(Qt::white), .height = 44}); }};
    // Hover, press and focus go to the first NuvexIconButton that findChild meets, while the
    // disabled state covers the whole group, because Qt passes it on to the children.
    r << Row{"Icon buttons", 40, [=] {
                 auto* w = new QWidget;
                 auto* l = new QHBoxLayout(w);
                 l->setContentsMargins(0, 0, 0, 0);
                 l->addWidget(NuvexButton::icon(toolkit::Glyph::Close, noop, 44));
                 l->addWidget(NuvexButton::icon(toolkit::Glyph::Heart, noop, 40, true));
                 l->addWidget(new NuvexButton({.onPressed = noop, .icon = toolkit::Glyph::Plus}));
                 l->addStretch();
                 return w;
             },
             [](QWidget* w) { return w->findChild<NuvexIconButton*>(); }};
    r << Row{"Tap", 40, [=] { return new NuvexTap(plainLabel("Tap wrapper"), {.onTap = noop}); }};
    r << Row{"Text field", 48, [] { return new NuvexTextField({.hintText = "Company name"}); },
             [](QWidget* w) { return w; }};
    // The cast in target is unchecked and relies on what make returns, so the two must be changed
    // together. The same holds for the tile, card and swipe rows below.
    r << Row{"Labelled field", 70, [] {
                 return NuvexTextField::withLabel(nullptr, "you@example.com", {}, NuvexKeyboardType::Email, "E-mail",
                                                  NuvexPrefixIcon{toolkit::Glyph::Mail, {}, {}});
             },
             [](QWidget* w) { return static_cast<NuvexLabeledTextField*>(w)->field(); }};
    r << Row{"Code field", 60, [] {
                 auto* ctl = new NuvexTextController(QStringLiteral("12"));
                 auto* f = NuvexTextField::code(ctl, 6);
                 // The controller has to exist before its field and starts without a parent. As
                 // the field's child it is deleted together with it after each shot.
                 ctl->setParent(f);
                 return f;
             }};
    r << Row{"Search field", 48, [] { return NuvexTextField::search("Search products", {}); }};
    r << Row{"Password", 48, [] {
                 auto* ctl = new NuvexTextController(QStringLiteral("secret"));
                 auto* f = new NuvexTextField({.controller = ctl, .hintText = "Password", .suffixIcon = NuvexButton::icon(
                                                                                            toolkit::Glyph::Eye, [] {}, 30, true),
                                               .obscureText = true});
                 ctl->setParent(f);
                 return f;
             }};
    r << Row{"Multi-line", 80, [] { return NuvexTextField::multiline(nullptr, "Comment"); }};
    r << Row{"Switches", 34, [=] {
                 auto* w = new QWidget;
                 auto* l = new QHBoxLayout(w);
                 l->setContentsMargins(0, 0, 0, 0);
                 l->addWidget(new NuvexSwitch(true, [](bool) {}));
                 l->addWidget(new NuvexSwitch(false, [](bool) {}));
                 auto* small = new NuvexSwitch(true, [](bool) {});
                 small->setRequestedSize(36);
                 l->addWidget(small);
                 l->addStretch();
                 return w;
             },
             [](QWidget* w) { return w->findChild<NuvexSwitch*>(); }};
    r << Row{"Navigation tile", 52,
             [=] { return NuvexListTile::navigation(toolkit::Glyph::Settings, noop, "Settings", QMarginsF(12, 12, 12, 12), "Language, theme"); },
             [](QWidget* w) { return static_cast<NuvexListTile*>(w)->hoverable(); }};
    // The target is the switch inside the tile, so the pointer and the focus go there, but the
    // disabled state is set on the whole tile.
    r << Row{"Toggle tile", 48, [] { return NuvexListTile::toggle(toolkit::Glyph::Bell, [](bool) {}, "Orders and chat", "Alerts", true); },
             [](QWidget* w) { return static_cast<NuvexListTile*>(w)->toggleSwitch(); }};
    r << Row{"Destructive tile", 44, [=] {
                 auto* t = NuvexListTile::destructive(toolkit::Glyph::Trash, noop, "Delete account");
                 return t;
             },
             [](QWidget* w) { return static_cast<NuvexListTile*>(w)->hoverable(); }};
    r << Row{"Tile on colour", 52, [=] {
                 return new NuvexListTile({.title = "Wallet", .subtitle = "Balance and top-up", .leading = new NuvexIcon(toolkit::Glyph::Star, 18, QColor(Qt::white)),
                                           .onTap = noop, .backgroundColor = QColor(0xFF1C6DD0)});
             },
             [](QWidget* w) { return static_cast<NuvexListTile*>(w)->hoverable(); }};
    r << Row{"Section header", 44, [] { return new NuvexSectionHeader("Payment", "Cards and wallet"); }};
    r << Row{"Dividers", 46, [] {
                 auto* w = new QWidget;
                 auto* l = new QVBoxLayout(w);
                 l->setContentsMargins(0, 0, 0, 0);
                 l->setSpacing(0);
                 l->addWidget(new NuvexDivider);
                 l->addWidget(NuvexDivider::spaced());
                 return w;
             }};
    r << Row{"Card", 56, [] {
                 auto* c = new NuvexCard(plainLabel("Flat card"), {.color = QColor(0x80, 0x80, 0x80, 40)});
                 return c;
             }};
    r << Row{"Tappable card", 56,
             [=] { return new NuvexCard(plainLabel("Tappable card"), {.color = QColor(0x80, 0x80, 0x80, 40), .onTap = noop}); },
             [](QWidget* w) { return static_cast<NuvexCard*>(w)->tappable(); }};
    // The points are the middles of the outer thirds: at a width of 234, hover lands at x = 39 and
    // the press at x = 195. The middle option, index 1, is touched by neither.
    r << Row{"Selector", 48, [] { return new NuvexSlider({"Pickup", "Delivery", "Freight"}, 1, [](int) {}); },
             [](QWidget* w) { return w; },
             [](QWidget* w, State s) {
                 if (s == Hover) QTest::mouseMove(w, QPoint(w->width() / 6, 22));
                 if (s == Pressed) QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() * 5 / 6, 22));
             }};
    r << Row{"Selector wide", 48, [] { return new NuvexSliderExpanded({"Card", "Wallet"}, 0, [](int) {}, 16); }};
    // The press must hit the thumb, so its x is asked of the painter for the current width; the
    // geometry has to be set by then. The move by 6 pixels with the button still down makes it a
    // drag.
    r << Row{"Value slider", 58, [] { return new NuvexValueSlider(450, [](qreal) {}, 5, 1610); },
             [](QWidget* w) { return w; },
             [](QWidget* w, State s) {
                 if (s == Pressed) {
                     const int x = int(static_cast<NuvexValueSlider*>(w)->painter().thumbX(w->width()));
                     QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, 37));
                     QTest::mouseMove(w, QPoint(x + 6, 37));
                 }
             }};
    r << Row{"Bar chart", 100, [] {
                 QList<qreal> v;
                 // A wave of about 25 points on a rising line: i = 0 gives 40, i = 6 about 76 and
                 // i = 56 about 126.
                 for (int i = 0; i < 57; ++i) v << 40 + 30 * std::sin(i / 4.0) + i;
                 return new NuvexBarChart(v, NuvexTheme::appBrightness() == NuvexBrightness::Light,
                                          [](qreal x) { return QStringLiteral("€%1").arg(x, 0, 'f', 2); });
             },
             [](QWidget* w) { return w; },
             [](QWidget* w, State s) {
                 // Selects an entry directly instead of sending a mouse press. Hover has no case
                 // here, so that column gets no pointer event.
                 if (s == Pressed) static_cast<NuvexBarChart*>(w)->select(20);
             }};
    // The edge case of a chart with no values and no formatter.
    r << Row{"Bar chart empty", 60, [] { return new NuvexBarChart({}, NuvexTheme::appBrightness() == NuvexBrightness::Light, {}); }};
    // The hover and pressed columns are used for something else here: they show the row dragged 70
    // one way and 110 the other, without any mouse events.
    r << Row{"Swipe row", 56, [] {
                 auto* row = new NuvexSwipeAction(plainLabel("   Order #1042 · swipe me"),
                                                  {.leading = swipeSpec("Pin", toolkit::Glyph::Pin, std::nullopt, -0.4),
                                                   .trailing = swipeSpec("Delete", toolkit::Glyph::Trash, QColor(0xFFFF3B30), 0),
                                                   .onTap = [] {}, .borderRadius = 20,
                                                   .backgroundColor = NuvexTheme::backgroundColor(nullptr)});
                 return row;
             },
             [](QWidget* w) { return static_cast<NuvexSwipeAction*>(w)->tap(); },
             [](QWidget* w, State s) {
                 auto* row = static_cast<NuvexSwipeAction*>(w);
                 if (s == Hover) row->onDragUpdate(70);
                 if (s == Pressed) row->onDragUpdate(-110);
             }};
    r << Row{"Placeholder / spinner", 60, [] {
                 auto* w = new QWidget;
                 auto* l = new QHBoxLayout(w);
                 l->setContentsMargins(0, 0, 0, 0);
                 l->addWidget(new DesktopSheetPlaceholder);
                 l->addWidget(new GranivoLoadingIndicator(40));
                 return w;
             }};
    return r;
}

// Puts a freshly built widget into one state and leaves it there for the grab. The custom step
// runs before the switch; for a row that has one, the hover and pressed cases then do nothing
// more, while disabled and focused still apply.
void applyState(const Row& row, QWidget* w, State s)
{
    QWidget* t = row.target(w);
    if (!t) t = w;
    if (row.custom) row.custom(w, s);
    switch (s) {
    case Normal:
        break;
    case Hover: {
        if (row.custom) break;
        const QPoint c = t->rect().center();
        QTest::mouseMove(t, c);
        // The enter event is sent straight to the target, so its handler runs at once without
        // waiting for the window system. It needs the same point in three systems: for a 234 by 40
        // widget standing at y = 200, the centre is (116, 19) in the widget and (116, 219) in the
        // window.
        QEnterEvent enter(c, t->mapTo(t->window(), c), t->mapToGlobal(c));
        QCoreApplication::sendEvent(t, &enter);
        break;
    }
    case Pressed:
        // The button stays down so that the shot shows the pressed look; gallery releases it after
        // the grab.
        if (!row.custom) QTest::mousePress(t, Qt::LeftButton, {}, t->rect().center());
        break;
    case Disabled:
        // Set on the whole widget rather than the target, so that labels and neighbours inside it
        // are disabled too.
        w->setEnabled(false);
        break;
    case Focused:
        // The Tab reason makes it keyboard focus, which a widget can tell apart from focus by a
        // click.
        t->setFocus(Qt::TabFocusReason);
        break;
    default:
        break;
    }
    kittest::flush();
}

} // namespace

class TstKitGallery : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Runs once for each theme. The theme and palette are set first, since the controls read them
    // while being built; then each row is built, put into a state, grabbed and deleted five times,
    // and the finished sheet is saved.
    void gallery()
    {
        QFETCH(bool, dark);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        // What the app root does: plain widgets take the theme's palette.
        const QPalette oldPalette = QApplication::palette();
        QApplication::setPalette(NuvexTheme::palette(NuvexTheme::appBrightness()));
        const QList<Row> all = rows();
        constexpr int labelW = 130, cellW = 250, pad = 8, headerH = 24;
        int totalH = headerH;
        // Must add up the same steps as y in the drawing loop below, or the last rows would fall
        // off the image. With two rows of height 40 it is 24 + 48 + 48 = 120, which is where the
        // third row starts.
        for (const Row& r : all) totalH += r.height + pad;
        QImage sheet(labelW + StateCount * cellW, totalH, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(NuvexTheme::backgroundColor(nullptr));
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = NuvexTheme::textColor(nullptr);
        QFont small = QApplication::font();
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(NuvexTheme::withOpacity(ink, 0.5));
        for (int s = 0; s < StateCount; ++s)
            p.drawText(QRect(labelW + s * cellW, 0, cellW, headerH), Qt::AlignCenter, QString::fromLatin1(kStateNames[s]));

        QWidget stage;
        stage.setAttribute(Qt::WA_TranslucentBackground);
        // Cells sit low in the stage; the pointer is parked above them between shots so that no
        // cell starts out hovered.
        constexpr int cellTop = 200;
        // Leaves 120 pixels below cellTop, enough for the tallest row at 100. A taller row needs a
        // taller stage.
        stage.resize(cellW, cellTop + 120);
        stage.show();
        QApplication::setActiveWindow(&stage);
        // Without an active window setFocus would give no widget the keyboard focus, and the
        // focused column would look like the normal one.
        QVERIFY(QTest::qWaitForWindowActive(&stage));

        int y = headerH;
        for (const Row& row : all) {
            p.setPen(NuvexTheme::withOpacity(ink, 0.6));
            p.drawText(QRect(4, y, labelW - 8, row.height), Qt::AlignLeft | Qt::AlignVCenter, row.name);
            for (int s = 0; s < StateCount; ++s) {
                // A new widget for each state, so that no press, focus or drag carries over from
                // the column before.
                QWidget* w = row.make();
                w->setParent(&stage);
                QTest::mouseMove(&stage, QPoint(5, 5));
                w->setGeometry(0, cellTop, cellW - 2 * pad, row.height);
                // Needed even though the stage is visible, because setParent hides the widget.
                w->show();
                kittest::flush();
                applyState(row, w, State(s));
                const QPixmap shot = w->grab();
                p.drawPixmap(labelW + s * cellW + pad, y, shot);
                // Sent after every shot, pressed or not, so that no button is still held when the
                // next cell starts. It has to come after the grab, to leave the picture alone, and
                // before the delete, while the target still exists.
                QTest::mouseRelease(row.target(w) ? row.target(w) : w, Qt::LeftButton);
                // The stage owns the widget by now and would keep it until the end, under the next
                // one at the same place.
                delete w;
                kittest::flush();
            }
            y += row.height + pad;
        }
        // The painter has to be finished with the image before it is saved.
        p.end();
        const QString dir = QStringLiteral(GRANIVO_SCREENSHOT_DIR);
        // Saving an image doesn't create directories, so the whole path is made first.
        QDir().mkpath(dir);
        const QString path = dir + (dark ? "/kit_gallery_dark.png" : "/kit_gallery_light.png");
        QVERIFY(sheet.save(path));
        // Theme and palette belong to the whole application, so they are put back for whatever
        // runs next: the brightness to Light, the palette to the one kept at the start.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QApplication::setPalette(oldPalette);
    }
};

QTEST_MAIN(TstKitGallery)
#include "tst_kit_gallery.moc"
