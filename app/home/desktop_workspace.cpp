/*
 * Shows the desktop home screen: a sidebar, a tab bar and, below it, either a stack of pages or
 * the split view, plus a painted intro layer. Selection and session live in MyHomePageState; a
 * sidebar tap goes there, and DesktopWorkspace::render brings the widgets in line with it. Stack
 * pages start as empty slots, are built when first shown and carry their kind as a property, which
 * decides the changes that redraw them. Built pages off screen collect what they missed. A new
 * theme, language or text size empties the stack; a sign-in or sign-out keeps a built Home page.
 */
#include "home/desktop_workspace.h"

#include "home/desktop_tab_bar.h"
#include "toolkit/home_render_stats.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QHelpEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include "kit/kit_focus.h"
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "services/record_readers.h"
#include "sheet_openers.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

namespace {
bool darkAt(const QWidget* w) { return !NuvexTheme::isLight(w); }

QLabel* makeLabel(const QString& text, const QWidget* context, qreal size, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(toolkit::scaledFont(context, toolkit::TextStyle{size, weight, {}, 0}));
    label->setWordWrap(true);
    return label;
}

// Changes one role in a copy of the label's palette, so its other colours stay as they were.
void colourLabel(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// One sidebar row. The index is the page number sent on a tap, and the key serves both as the
// translation key of the label and as the end of the object name.
struct EntrySpec {
    int index;
    SidebarIcon icon;
    const char* key;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Artwork

std::optional<toolkit::Glyph> sidebarGlyph(SidebarIcon icon, bool filled) {
    using M = toolkit::MaterialIcon;
    // House and Document have no glyph here; the empty result tells paintSidebarIcon to draw its
    // own path for them.
    switch (icon) {
    case SidebarIcon::House:
    case SidebarIcon::Document: return std::nullopt;
    case SidebarIcon::ChatBubble: return toolkit::Glyph(filled ? M::ChatBubble : M::ChatBubbleOutline);
    case SidebarIcon::Heart: return toolkit::Glyph(filled ? M::Favorite : M::FavoriteBorder);
    case SidebarIcon::Person: return toolkit::Glyph(filled ? M::Person : M::PersonOutline);
    }
    // Reached just by a value outside the enum; a new icon without a case above would be drawn by
    // paintSidebarIcon as the document shape.
    return std::nullopt;
}

void paintSidebarIcon(QPainter& p, const QRectF& box, SidebarIcon icon, bool filled, const QColor& color) {
    if (const std::optional<toolkit::Glyph> glyph = sidebarGlyph(icon, filled)) {
        glyph->paint(p, box, std::min(box.width(), box.height()), color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The shapes below use a 24 by 24 grid, and the pen widths scale with it: a 48 box doubles the
    // 1.6 line to 3.2. A box that isn't square stretches the shape, whereas the glyph branch above
    // fits the shorter side.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPainterPath path;
    if (icon == SidebarIcon::House) {
        path.moveTo(3, 11);
        path.lineTo(12, 3.5);
        path.lineTo(21, 11);
        path.lineTo(19, 11);
        path.lineTo(19, 20);
        path.lineTo(14.5, 20);
        path.lineTo(14.5, 14.5);
        path.lineTo(9.5, 14.5);
        path.lineTo(9.5, 20);
        path.lineTo(5, 20);
        path.lineTo(5, 11);
        path.closeSubpath();
    } else {
        path.moveTo(6, 3);
        path.lineTo(14, 3);
        path.lineTo(19, 8);
        path.lineTo(19, 21);
        path.lineTo(6, 21);
        path.closeSubpath();
    }
    const bool document = icon == SidebarIcon::Document;
    if (filled) {
        p.fillPath(path, color);
        if (document) {
            // The text lines lie on the filled sheet, so they need the opposite tone: a white fill
            // has lightness 255, above 128, and gets black lines.
            QPen pen(NuvexTheme::withOpacity(color.lightness() > 128 ? Qt::black : Qt::white, 0.9), 1.4);
            p.setPen(pen);
            p.drawLine(QPointF(9, 12), QPointF(16, 12));
            p.drawLine(QPointF(9, 16), QPointF(16, 16));
        }
    } else {
        QPen pen(color, 1.6);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (document) {
            p.drawLine(QPointF(9, 12), QPointF(16, 12));
            p.drawLine(QPointF(9, 16), QPointF(16, 16));
            // The folded corner is drawn in outline mode alone; the filled sheet has just its cut
            // corner.
            p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        }
    }
    p.restore();
}

void paintGranivoMark(QPainter& p, const QRectF& box, bool dark) {
    // A grain: two leaves meeting on a stem, in the theme's ink.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    // With the origin at the centre and 36 units to the shorter side, the drawing runs from -16 to
    // 17 vertically and so stays inside the box's ±18.
    p.translate(box.center());
    p.scale(s / 36.0, s / 36.0);
    const QColor ink = dark ? QColor(Qt::white) : QColor(0x11, 0x11, 0x11);
    QPainterPath grain;
    grain.moveTo(0, -16);
    grain.cubicTo(9, -10, 9, 4, 0, 10);
    grain.cubicTo(-9, 4, -9, -10, 0, -16);
    p.fillPath(grain, ink);
    // The vein is cut into the leaves in the opposite colour; the stem below them goes back to the
    // ink, since it lies on the background.
    p.setPen(QPen(dark ? QColor(Qt::black) : QColor(Qt::white), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -11), QPointF(0, 7));
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 10), QPointF(0, 17));
    p.restore();
}

void paintGranivoWordMark(QPainter& p, const QPointF& centre, qreal height, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // All measures derive from the height: 140 gives a font size and a mark of 70, a gap of 14 and
    // a letter spacing of -1.68. The font is unscaled, so the user's text size doesn't change the
    // logo's proportions.
    QFont font = toolkit::unscaledFont(toolkit::TextStyle{height * 0.5, 800, -height * 0.012, 0});
    const QString word = QStringLiteral("granivo");
    const QFontMetricsF metrics(font);
    const qreal markSize = height * 0.5;
    const qreal gap = height * 0.1;
    const qreal textWidth = metrics.horizontalAdvance(word);
    const qreal total = markSize + gap + textWidth;
    // Mark, gap and word are centred as one block, so the word alone sits right of the centre.
    const qreal left = centre.x() - total / 2;
    paintGranivoMark(p, QRectF(left, centre.y() - markSize / 2, markSize, markSize), dark);
    p.setFont(font);
    p.setPen(dark ? QColor(Qt::white) : QColor(0x11, 0x11, 0x11));
    // Text is drawn from its baseline. With an ascent of 60 and a descent of 20 the baseline lands
    // 20 below the centre, and the text then reaches 40 above and 40 below it.
    const qreal baseline = centre.y() + (metrics.ascent() - metrics.descent()) / 2;
    p.drawText(QPointF(left + markSize + gap, baseline), word);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Sidebar entry

SidebarItem::SidebarItem(int pageIndex, SidebarIcon icon, const QString& label, QWidget* parent)
    : QWidget(parent), m_pageIndex(pageIndex), m_icon(icon), m_label(label),
      m_selection(this, animationMs, toolkit::curves::easeOutCubic(), 0.0, [this] { update(); }) {
    // The text is set here once; the timer below sends a tooltip event, and QWidget's own handling
    // shows this text.
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(48, 48);
    // The label shows after 400 ms of hovering, sooner than the platform's usual delay.
    m_tipTimer = new QTimer(this);
    m_tipTimer->setSingleShot(true);
    connect(m_tipTimer, &QTimer::timeout, this, [this] {
        if (!m_hovered)
            return;
        // The help event carries the pointer's place at the time the timer fires, not where it
        // entered, so the tip appears beside the pointer.
        QHelpEvent help(QEvent::ToolTip, mapFromGlobal(QCursor::pos()), QCursor::pos());
        QCoreApplication::sendEvent(this, &help);
    });
}

// DesktopSidebar::render calls this for each item on each pass. The early return keeps unchanged
// items from telling accessibility clients about a change or starting the animation again.
void SidebarItem::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    NuvexAccessibility::notifyStateChanged(this, false, true);
    // The fill fades to its new value while m_selected has changed at once, so for a moment the
    // icon's filled shape and the fill behind it come from different stages.
    m_selection.setTarget(selected ? 1.0 : 0.0);
    update();
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = darkAt(this);
    const QRectF field = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(dark ? Qt::white : Qt::black, 0.05));
        p.drawRoundedRect(field, 10, 10);
    }
    // The animated value serves directly as the fill's opacity: at 0.3 the ink covers the field at
    // 30 percent, over the hover tint if there is one.
    const qreal t = m_selection.value();
    if (t > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(NuvexTheme::textColor(this), t));
        p.drawRoundedRect(field, 10, 10);
    }
    const QRectF iconBox(width() / 2.0 - iconSize / 2.0, height() / 2.0 - iconSize / 2.0, iconSize, iconSize);
    const QColor idle = dark ? NuvexTheme::withOpacity(Qt::white, 0.72) : NuvexTheme::withOpacity(Qt::black, 0.62);
    // The icon follows the fill as drawn now: past half way to the ink it is drawn light, so a
    // page just left or just chosen never shows an icon in the colour of its fill.
    if (t > 0.5)
        paintSidebarIcon(p, iconBox, m_icon, m_selected, NuvexTheme::backgroundColor(this));
    else
        paintSidebarIcon(p, iconBox, m_icon, m_selected, idle);
    if (hasFocus())
        toolkit::paintFocusRing(p, field.adjusted(3, 3, -3, -3), 7, NuvexTheme::ink(this));
}

void SidebarItem::enterEvent(QEnterEvent*) {
    m_hovered = true;
    // Goes through scaledMs, so the delay follows the same time scale as the state's other scaled
    // durations.
    m_tipTimer->start(MyHomePageState::scaledMs(tooltipDelayMs));
    update();
}

void SidebarItem::leaveEvent(QEvent*) {
    m_hovered = false;
    m_tipTimer->stop();
    // Leaving drops the press as well, so a release that comes after it is no tap.
    m_pressed = false;
    update();
}

void SidebarItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void SidebarItem::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs the left button pressed on this item and released inside it. Moving off before
    // letting go cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        emit tapped(m_pageIndex);
}

void SidebarItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped(m_pageIndex);
        return;
    }
    // Other keys go to the base class, which leaves them unhandled so that they can reach the
    // parent.
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Sidebar

// The entries' labels are texts of the interface language.
QString DesktopSidebar::sidebarKey() const {
    // Holds the two things rebuildItems depends on: the sign-in state picks the list and the
    // language gives the labels. Anything new that the items take when built must join this key,
    // or they would keep the old value.
    return QStringLiteral("%1|%2").arg(m_state->session->isLoggedIn ? 1 : 0).arg(AppLocalizations::of(this).lang());
}

DesktopSidebar::DesktopSidebar(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("DesktopSidebar"));
    // m_builtFor is still empty here and a key contains at least the bar sign, so this first
    // render builds the items.
    render();
}

void DesktopSidebar::rebuildItems() {
    qDeleteAll(m_items);
    m_items.clear();
    // The indices must match DesktopWorkspace::pageKindFor, which maps the same numbers to pages.
    static const QList<EntrySpec> signedIn{{0, SidebarIcon::House, "home"},
                                           {1, SidebarIcon::Document, "orders"},
                                           {2, SidebarIcon::ChatBubble, "messages"},
                                           {3, SidebarIcon::Heart, "favorites"},
                                           {4, SidebarIcon::Person, "account"}};
    // Signed out there are two pages, so the account sits at 1, the number that means orders when
    // signed in.
    static const QList<EntrySpec> signedOut{{0, SidebarIcon::House, "home"}, {1, SidebarIcon::Person, "profile"}};
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (const EntrySpec& spec : m_state->session->isLoggedIn ? signedIn : signedOut) {
        auto* item = new SidebarItem(spec.index, spec.icon, l10n.t(QString::fromLatin1(spec.key)), this);
        item->setObjectName(QStringLiteral("sidebar_") + QString::fromLatin1(spec.key));
        connect(item, &SidebarItem::tapped, m_state, &MyHomePageState::selectSidebarEntry);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
        m_items.append(item);
    }
    m_builtFor = sidebarKey();
    layoutItems();
}

void DesktopSidebar::render() {
    // Items are made again when the key differs; otherwise they are kept, so their selection can
    // animate from one to the other.
    if (m_builtFor != sidebarKey())
        rebuildItems();
    for (SidebarItem* item : std::as_const(m_items))
        item->setSelected(item->pageIndex() == m_state->sidebarIndex);
    update();
}

void DesktopSidebar::layoutItems() {
    // The logo: 36 high with 32 above and 10 below; then the entries.
    int y = 32 + 36 + 10;
    // The first entry starts at 78. With items 48 high and 6 between them, the next ones follow at
    // 132, 186, 240 and 294.
    for (SidebarItem* item : std::as_const(m_items)) {
        item->move((width() - item->width()) / 2, y);
        y += item->height() + 6;
    }
}

void DesktopSidebar::resizeEvent(QResizeEvent*) { layoutItems(); }

void DesktopSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = darkAt(this);
    // In dark mode nothing is filled, and the black painted by the workspace behind shows through.
    if (!dark)
        p.fillRect(rect(), Qt::white);
    // The intro can make the sidebar narrower than the mark; it is left out until its 36 fit.
    if (width() >= 36)
        paintGranivoMark(p, QRectF((width() - 36) / 2.0, 32, 36, 36), dark);
}

// ---------------------------------------------------------------------------------------------
// Pages

MessagesPage::MessagesPage(MyHomePageState* state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MessagesPage"));
    qDebug().noquote() << "🔍 _buildMessagesPage called";
    qDebug().noquote() << "🔍 _isBusiness = " + QVariant(state->session->isBusiness).toString();
    qDebug().noquote() << "🔍 _isLoggedIn = " + QVariant(state->session->isLoggedIn).toString();
    qDebug().noquote() << "🔍 _currentUser isBusiness = " +
                              (state->session->currentUser ? QVariant(state->session->isBusiness).toString() : QStringLiteral("null"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Sign-in state and theme are fixed at this point. This page isn't redrawn on state changes;
    // the workspace replaces it when either of the two changes.
    m_content = SheetOpeners::standard().messagesList(state->session->isLoggedIn, darkAt(this), this);
    column->addWidget(m_content);
}

// The title is fixed when the page is built, while the note is a function asked again on each
// render, so its text can follow the state. A missing function gives an empty note.
PlaceholderPage::PlaceholderPage(MyHomePageState* state, QString title, std::function<QString()> note, QWidget* parent)
    : QWidget(parent), m_state(state), m_note(std::move(note)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(GranivoDesktopLayout::pageContentPadding(this));
    auto* heading = makeLabel(title, this, 24, 800, this);
    colourLabel(heading, NuvexTheme::textColor(this));
    column->addWidget(heading);
    m_noteLabel = makeLabel({}, this, 14, 400, this);
    colourLabel(m_noteLabel, NuvexTheme::hintColor(this, 0.6));
    column->addWidget(m_noteLabel);
    column->addStretch(1);
    render();
}

void PlaceholderPage::render() { m_noteLabel->setText(m_note ? m_note() : QString()); }

// ---------------------------------------------------------------------------------------------
// Workspace

DesktopWorkspace::DesktopWorkspace(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("DesktopWorkspace"));
    m_sidebar = new DesktopSidebar(state, this);
    m_area = new QWidget(this);
    m_pages = new QStackedWidget(m_area);
    m_pages->setObjectName(QStringLiteral("WorkspacePageView"));
    m_tabBar = new DesktopTabBar(state, m_area);
    // Panes come from the same builder as the stack's pages but are separate widgets, so a page
    // can exist once in the stack and once in the split.
    m_split = new DesktopSplitView(state, [this](int index, QWidget* parent) { return buildDesktopPageByIndex(index, parent); },
                                   m_area);
    m_split->hide();
    // F6 goes round these, in this order; the sheet panel marks itself.
    NuvexFocus::setRegion(m_sidebar, NuvexFocus::Region::Sidebar);
    NuvexFocus::setRegion(m_pages, NuvexFocus::Region::Page);
    NuvexFocus::setRegion(m_split, NuvexFocus::Region::Page);
    NuvexFocus::setRegion(m_tabBar, NuvexFocus::Region::TabBar);
    connect(m_pages, &QStackedWidget::currentChanged, this, [this](int page) {
        // Passes on page changes that the stack makes by itself. Changes made by this class set
        // m_syncing first, and an emptied stack reports -1; neither may reach the state as a
        // choice of page.
        if (!m_syncing && page >= 0)
            m_state->onPageShown(page);
    });
    // Comes last because render touches all the parts created above.
    render();
}

int DesktopWorkspace::pageCount() const { return m_pages->count(); }

QWidget* DesktopWorkspace::currentPage() const { return m_pages->currentWidget(); }

QString DesktopWorkspace::pageNameFor(int index) const {
    if (m_state->session->isLoggedIn) {
        static const QStringList names{QStringLiteral("Home"), QStringLiteral("Orders"), QStringLiteral("Messages"),
                                       QStringLiteral("Favourites"), QStringLiteral("Account")};
        // Clamped to the five names: -1 gives Home and 9 gives Account.
        return names.at(std::clamp(index, 0, 4));
    }
    return index < 1 ? QStringLiteral("Home") : QStringLiteral("Account");
}

QWidget* DesktopWorkspace::buildDesktopPageByIndex(int index, QWidget* parent) {
    MyHomePageState* state = m_state;
    const int page = state->clampPageIndex(index);
    home_render_stats::countPageBuild(pageNameFor(page));
    QWidget* built = nullptr;
    PageKind kind = pageKindFor(page);
    switch (kind) {
    case PageKind::Home: built = state->buildHomePage(darkAt(this), parent); break;
    case PageKind::Orders: built = state->ordersPage->buildOrdersPage(darkAt(this), parent); break;
    case PageKind::Messages: built = new MessagesPage(state, parent); break;
    case PageKind::Favourites: built = state->buildFavouritesPage(darkAt(this), parent); break;
    case PageKind::Account: built = state->buildAccountPage(darkAt(this), parent); break;
    }
    // The workspace decides when its pages redraw: a page built on its own follows every change.
    disconnect(state, &MyHomePageState::changed, built, nullptr);
    // The mark that tells a real page from an empty slot. builtPage relies on it, and kindsShownBy
    // reads it to find which changes concern the page.
    built->setProperty("granivoPageKind", int(kind));
    return built;
}

// Turns a page number into a kind. The number alone isn't enough: 1 is Orders when signed in and
// Account when signed out, so the sign-in test has to come before the tests for 1 and 2.
DesktopWorkspace::PageKind DesktopWorkspace::pageKindFor(int index) const {
    const int page = m_state->clampPageIndex(index);
    if (page == 0)
        return PageKind::Home;
    if (!m_state->session->isLoggedIn || page == 4)
        return PageKind::Account;
    if (page == 1)
        return PageKind::Orders;
    if (page == 2)
        return PageKind::Messages;
    return PageKind::Favourites;
}

DesktopWorkspace::ChangeKinds DesktopWorkspace::kindsShownBy(PageKind kind) {
    using C = MyHomePageState::Change;
    // Each mask names the state a page displays; renderNow drops changes outside it. A page that
    // starts to show more state needs that kind added here, or it will keep old content.
    switch (kind) {
    case PageKind::Home: return C::Session | C::Catalogue | C::Cart | C::Favourites | C::Display;
    case PageKind::Orders: return C::Session | C::Orders | C::Display;
    case PageKind::Messages: return {};   // the list keeps its own loading
    case PageKind::Favourites: return C::Session | C::Catalogue | C::Favourites | C::Display;
    case PageKind::Account: return C::Session | C::Display | C::Shell;   // quick actions hide under a sheet
    }
    return C::All;
}

DesktopWorkspace::ChangeKinds DesktopWorkspace::kindsShownBy(const QWidget* page) {
    const QVariant kind = page ? page->property("granivoPageKind") : QVariant();
    // A widget without the mark counts as showing everything: one redraw too many rather than one
    // missed.
    return kind.isValid() ? kindsShownBy(PageKind(kind.toInt())) : ChangeKinds(MyHomePageState::Change::All);
}

QWidget* DesktopWorkspace::builtPage(int index) const {
    QWidget* page = m_pages->widget(index);
    // Null for an empty slot as well as for an index outside the stack.
    return page && page->property("granivoPageKind").isValid() ? page : nullptr;
}

void DesktopWorkspace::renderPage(QWidget* page) {
    if (auto* placeholder = qobject_cast<PlaceholderPage*>(page))
        placeholder->render();
    else
        SheetOpeners::standard().renderPage(page);
}

// Replaces the stack's pages with empty slots and records what they stand for. With keepHome a
// Home page already built is moved into the new stack instead of being thrown away.
void DesktopWorkspace::resetPages(bool keepHome) {
    // Removing and adding pages changes the stack's current index; without the flag the state
    // would be told of pages nobody chose.
    m_syncing = true;
    QWidget* home = keepHome ? builtPage(0) : nullptr;
    // Scroll offsets are kept by page number for ensurePage to put back. Pages at the top aren't
    // stored, and a kept Home page holds its own position.
    m_keptScroll.clear();
    for (int i = 0; i < m_pages->count(); ++i)
        if (QWidget* page = builtPage(i); page && page != home)
            if (auto* area = page->findChild<QScrollArea*>())
                if (const int offset = area->verticalScrollBar()->value(); offset > 0)
                    m_keptScroll.insert(i, offset);
    // Home must leave the stack before the loop below, which deletes whatever it still finds.
    // Removing a widget from the stack doesn't delete it.
    if (home)
        m_pages->removeWidget(home);
    while (m_pages->count() > 0) {
        QWidget* page = m_pages->widget(0);
        m_pages->removeWidget(page);
        page->hide();
        page->deleteLater();   // a press on the page may have led here
    }
    // The keys are pointers to pages that are about to be deleted, so no entry may outlive them.
    m_stale.clear();
    // An empty key never equals homeSessionKey, which contains bars, so the next session change
    // isn't skipped for Home.
    m_homeSessionSeen.clear();
    // One slot for each index, the highest included, so stack positions equal page numbers: a
    // highest index of 4 gives five slots.
    for (int i = 0; i <= m_state->highestPageIndex(); ++i) {
        if (i == 0 && home) {
            m_pages->addWidget(home);
            continue;
        }
        auto* slot = new QWidget(m_pages);   // the page comes when it is first shown
        slot->setObjectName(QStringLiteral("UnbuiltPage"));
        m_pages->addWidget(slot);
    }
    // Home was drawn for the previous session; this mark makes renderNow redraw it when it is
    // shown.
    if (home)
        m_stale.insert(home, MyHomePageState::Change::Session);
    m_builtFor = buildKey();
    m_builtSignedIn = m_state->session->isLoggedIn;
    m_syncing = false;
}

// Builds the page for a slot on first use and returns true if it did so, which tells renderNow
// that the page is already up to date. The index must lie within the stack.
bool DesktopWorkspace::ensurePage(int index) {
    if (builtPage(index))
        return false;
    QWidget* slot = m_pages->widget(index);
    QWidget* page = buildDesktopPageByIndex(index, m_pages);
    m_syncing = true;
    const bool wasCurrent = m_pages->currentIndex() == index;
    // The new page goes in before the slot leaves: it takes the index, the slot moves one up, and
    // removing the slot brings later pages back to their numbers.
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(slot);
    slot->deleteLater();
    // The insertion leaves the old slot current, and its removal may pick another page, so the
    // index is set again.
    if (wasCurrent)
        m_pages->setCurrentIndex(index);
    m_syncing = false;
    // take also removes the offset, so it is applied to one build and not to a later one.
    if (m_keptScroll.contains(index))
        restoreScroll(page, m_keptScroll.take(index));
    return true;
}

void DesktopWorkspace::restoreScroll(QWidget* page, int offset) {
    auto* area = page->findChild<QScrollArea*>();
    if (!area)
        return;
    // The content is laid out after this turn: the offset goes in once the range holds it.
    QScrollBar* bar = area->verticalScrollBar();
    // The timer and the signal run later, when the page may be gone; the guard turns null with the
    // bar.
    QPointer<QScrollBar> guard(bar);
    // Sets the offset once the range reaches it and reports whether the bar now stands there.
    // Setting it earlier would clamp it: 900 in a range of 600 would become 600.
    auto apply = [guard, offset] {
        if (guard && guard->maximum() >= offset)
            guard->setValue(offset);
        return guard && guard->value() == offset;
    };
    if (apply())
        return;
    // Shared, because the slot has to disconnect itself and the connection exists only after the
    // slot has been passed to connect.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, bar, [connection, apply](int, int) {
        if (apply())
            QObject::disconnect(*connection);
    });
    // A page that never grows that far keeps what it can show.
    QTimer::singleShot(2000, bar, [connection, guard, offset] {
        // Disconnecting fails if the offset has already been applied. The timer then does nothing,
        // so it can't undo scrolling the user has done since.
        if (!QObject::disconnect(*connection))
            return;
        if (guard)
            guard->setValue(std::min(offset, guard->maximum()));
    });
}

QString DesktopWorkspace::homeSessionKey() const {
    // The two names are filled in by one call, so a percent sign and digit inside the first aren't
    // taken for a place to fill.
    return QStringLiteral("%1|%2|%3").arg(m_state->session->isLoggedIn).arg(m_state->session->userUsername, m_state->session->userName);
}

// Texts, colours and font sizes are taken when the pages are built, so a change of any builds
// them again.
QString DesktopWorkspace::buildKey() const {
    // For a dark theme, language en and a factor of 1.25 this gives 1|en|1.25. Sign-in is left out
    // on purpose: renderNow checks it separately so that Home can stay.
    return QStringLiteral("%1|%2|%3")
        .arg(darkAt(this) ? 1 : 0)
        .arg(AppLocalizations::of(this).lang())
        .arg(toolkit::TextScale::of(this).factor);
}

void DesktopWorkspace::render(ChangeKinds kinds) {
    // A change announced while a page is being built waits for the build to finish.
    if (m_rendering) {
        // Kinds are flags, so several changes during one pass merge into a single further pass.
        m_pendingKinds |= kinds;
        return;
    }
    m_rendering = true;
    renderNow(kinds);
    while (m_pendingKinds) {
        // Cleared before the pass runs, so changes announced during it are collected for the next
        // round rather than wiped afterwards.
        const ChangeKinds pending = std::exchange(m_pendingKinds, ChangeKinds());
        renderNow(pending);
    }
    m_rendering = false;
}

// One pass. Stale pages are replaced first, because what follows looks pages up by index and needs
// the stack to fit the current session.
void DesktopWorkspace::renderNow(ChangeKinds kinds) {
    home_render_stats::countWorkspaceRender();
    using C = MyHomePageState::Change;
    // The pages take their colours and texts when built: a theme or language change builds them
    // again as they are shown (what the user typed lives in the state's controllers). A sign-in
    // or sign-out changes the set of pages; the Home page stays and redraws.
    if (m_builtFor != buildKey())
        resetPages(false);
    else if (m_builtSignedIn != m_state->session->isLoggedIn)
        resetPages(true);
    if (kinds & (C::Session | C::Shell | C::Display))
        m_sidebar->render();
    if (kinds & (C::Session | C::Shell | C::Display))
        m_tabBar->render();
    const bool split = m_state->hasValidDesktopSplit();
    // The sign-in state joins the key because the same two page numbers stand for other pages
    // after a sign-in.
    if (split)
        m_split->render(m_builtFor + QLatin1Char('|') + QString::number(m_state->session->isLoggedIn), kinds);
    m_split->setVisible(split);
    m_pages->setVisible(!split);

    const int current = m_state->clampPageIndex(m_state->currentPageIndex);
    QWidget* shown = nullptr;
    if (!split) {
        // A page built just now has read the current state, so its pending changes below are
        // empty.
        const bool fresh = ensurePage(current);
        shown = m_pages->widget(current);
        if (m_pages->currentIndex() != current) {
            m_syncing = true;
            m_pages->setCurrentIndex(current);
            m_syncing = false;
        }
        // Joins this change with those missed off screen, then keeps what the page shows. A Cart
        // change on the Orders page leaves nothing, so no redraw. take clears the missed ones as
        // they are now dealt with.
        ChangeKinds pending = (fresh ? ChangeKinds() : kinds | m_stale.take(shown)) & kindsShownBy(shown);
        // Of the session the Home page shows only who is signed in: the sign-in's other steps
        // (the busy flag, payment methods, the profile's details) leave it as it is.
        const bool home = pageKindFor(current) == PageKind::Home;
        // Applies when Session is the sole pending kind; together with Catalogue, for example,
        // Home is still redrawn.
        if (home && pending == ChangeKinds(C::Session) && m_homeSessionSeen == homeSessionKey())
            pending = {};
        if (pending) {
            renderPage(shown);
            // Drawn before the window shows: sizes and what is in view come with the showing.
            m_drawnHidden = !isVisible();
        }
        // Noted after a fresh build too, since the page then shows this account.
        if (home)
            m_homeSessionSeen = homeSessionKey();
    }
    // Pages off screen note what changed and redraw when they are next shown.
    for (int i = 0; i < m_pages->count(); ++i) {
        // During a split no stack page counts as shown, so all built ones collect changes. Slots
        // are skipped: they read the state when built.
        QWidget* page = builtPage(i);
        if (!page || page == shown)
            continue;
        if (const ChangeKinds missed = kinds & kindsShownBy(page))
            m_stale[page] |= missed;
    }
    // The area should be hidden exactly while the intro shows. isHidden reads the area's own flag;
    // isVisible would also be false while the window itself isn't up. The layout follows because
    // the intro sets the sidebar's width.
    if (kinds & C::Shell || m_area->isHidden() != m_state->showIntro) {
        m_area->setVisible(!m_state->showIntro);
        layoutParts();
    }
    if (kinds & (C::Shell | C::Display))
        update();
}

void DesktopWorkspace::layoutParts() {
    const int sidebar = m_state->showIntro ? int(m_state->introSidebarWidth) : sidebarWidth;
    m_sidebar->setGeometry(0, 0, sidebar, height());
    m_sidebar->setVisible(sidebar > 0);
    // Inset 10 left, 6 right, 4 at the top and 10 at the bottom; at most 1380 wide, top centre.
    const QRect space(sidebar + 10, 4, std::max(0, width() - sidebar - 16), std::max(0, height() - 14));
    // In a 1600 by 900 window with a sidebar of 80, the space starts at 90 and is 1504 wide and
    // 886 high. The area takes 1380 of that and starts at 90 + 62 = 152.
    const int w = std::min(space.width(), maxWorkspaceWidth);
    m_area->setGeometry(space.x() + (space.width() - w) / 2, space.y(), w, space.height());
    const int bar = DesktopTabBar::barHeight;
    m_tabBar->setGeometry(0, 0, m_area->width(), bar);
    const QRect below(0, bar, m_area->width(), std::max(0, m_area->height() - bar));
    // Stack and split view share one rectangle, so switching between them needs no new layout.
    m_pages->setGeometry(below);
    m_split->setGeometry(below);
}

void DesktopWorkspace::resizeEvent(QResizeEvent*) { layoutParts(); }

void DesktopWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is cleared as it is read, so a page drawn while hidden is drawn once more at the
    // first showing and not at later ones. Split panes aren't covered by it.
    if (!std::exchange(m_drawnHidden, false) || m_split->isVisibleTo(this))
        return;
    if (QWidget* page = builtPage(m_pages->currentIndex()))
        renderPage(page);
}

void DesktopWorkspace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), darkAt(this) ? Qt::black : Qt::white);
}

// ---------------------------------------------------------------------------------------------
// Intro

HomeIntroLayer::HomeIntroLayer(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("HomeIntroLayer"));
    // The layer lies over the workspace, and clicks pass through it at any opacity.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeIntroLayer::paintEvent(QPaintEvent*) {
    const qreal opacity = std::clamp(m_state->introOverlayOpacity, 0.0, 1.0);
    if (opacity <= 0)
        return;
    QPainter p(this);
    // Applies to the background and the word-mark alike, so both fade together and uncover what
    // lies beneath.
    p.setOpacity(opacity);
    const bool dark = darkAt(this);
    p.fillRect(rect(), dark ? Qt::black : Qt::white);
    // The word-mark is 140 high, scaled by the intro.
    paintGranivoWordMark(p, QRectF(rect()).center(), 140 * m_state->introLogoScale, dark);
}
