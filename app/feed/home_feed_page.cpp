/*
 * Builds the scrolling product feed: greeting, search bar, chips, the loading, empty and failure
 * states, and a grid that holds cards only for rows near the viewport. The parts read the host's
 * feedState(); their buttons change that state or call the host, and HomeFeedPage::render() brings
 * the children in line with it. Layout has to come before the cards: layoutContent() fixes the
 * content width and m_gridTop, from which cellRect() places a card and updateCells() picks the
 * rows to build. The search bar lies over the scroll area rather than in it, so placeStickyBar()
 * moves it on every scroll.
 */
#include "feed/home_feed_page.h"

#include "toolkit/home_render_stats.h"

#include <cmath>

#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "feed/header_cart_button.h"
#include "feed/product_card.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/scroll_edge_arrows.h"
#include "l10n/app_localizations.h"
#include "feed/values/feed_host.h"
#include "toolkit/haptics.h"
#include "toolkit/text_scale.h"
#include "kit/kit_accessibility.h"

namespace {
toolkit::TextStyle textStyle(qreal size, int weight) { return toolkit::TextStyle{size, weight, {}, 0}; }
bool darkAt(const QWidget* w) { return !NuvexTheme::isLight(w); }

// Scrolling faster than this (pixels per millisecond) defers picture loading.
constexpr double kFastScroll = 3.0;
// How long scrolling has to rest before put-off pictures load; each scroll step during a fast
// scroll starts the wait again.
constexpr int kSettleMs = 150;

// The label is a member function pointer, so the text is looked up in the current language when
// the row is built. The value is what goes into sortOption and what a chip is recognised by.
struct SortChip {
    QString (AppLocalizations::*label)() const;
    const char* value;
};
const SortChip kSortChips[] = {{&AppLocalizations::sortAZ, "name_asc"},
                               {&AppLocalizations::sortZA, "name_desc"},
                               {&AppLocalizations::unit, "unit"},
                               {&AppLocalizations::lowPrice, "price_asc"},
                               {&AppLocalizations::highPrice, "price_desc"}};

// A chip is as wide as its label (and icon) with 16 on either side.
qreal chipWidth(const QWidget* context, const QString& label, bool hasIcon) {
    const QFont font = toolkit::scaledFont(context, toolkit::TextStyle{13, 600, -0.2, 0});
    // A label 40.3 wide with an icon gives 40.3 + 32 + 23 = 95.3, rounded up to 96 and then 98.
    // Rounding up and the spare 2 keep the label from being cut by a fraction of a pixel.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(label) + 32 + (hasIcon ? 23 : 0)) + 2;
}

// Gives a chip its complete look. The width is fixed from the label, so a change of label or icon
// has to come through here again instead of setting the label alone. A secondary chip is one that
// is not the selected choice; the context widget supplies the text scale and the theme.
NuvexButtonParams chipParams(const QWidget* context, const QString& label, std::function<void()> onPressed,
                             bool secondary, toolkit::Glyph icon = {}) {
    NuvexButtonParams p;
    p.label = label;
    p.onPressed = std::move(onPressed);
    p.icon = icon;
    p.isSecondary = secondary;
    p.width = chipWidth(context, label, !icon.isNull());
    p.height = FeedChipRow::chipHeight;
    p.padding = QMarginsF(16, 0, 16, 0);
    p.borderRadius = NuvexBorderRadius::circular(14);
    // The kit's quiet look has no fill on black; a chip should still read as one.
    if (secondary && darkAt(context))
        p.backgroundColor = NuvexTheme::withOpacity(Qt::white, 0.1);
    return p;
}

// A centred column: an icon or spinner above one or two lines of text. An empty feed that the
// radius alone empties says how many products lie beyond it and offers the whole map.
class FeedStateView : public QWidget {
public:
    // The two variants own different children: the loading one has only m_spinner, the empty one
    // only m_all. The early return leaves m_all null, and sync(), placeButton() and neededHeight()
    // test that pointer to tell them apart.
    FeedStateView(bool loading, FeedHost* host, QWidget* parent) : QWidget(parent), m_loading(loading), m_host(host) {
        if (loading) {
            m_spinner = new GranivoLoadingIndicator(80, this);
            m_spinner->resize(80, 80);
            return;
        }
        NuvexButtonParams all;
        all.label = AppLocalizations::of(this).all();
        all.onPressed = [host] {
            FeedHost* const s = host;   // the redraw may replace this callback
            toolkit::Haptics::selectionClick();
            // From 9999 upwards FeedChipRow::radiusLabel() shows the radius as all locations.
            s->setRadiusKm(9999);
            s->filterProducts();
        };
        all.width = 160;
        all.height = 44;
        m_all = new NuvexButton(all, this);
        m_all->setObjectName(QStringLiteral("FeedRadiusAll"));
        m_all->hide();
    }
    QString title() const {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        return m_loading ? l10n.loadingProducts() : l10n.noProductsFound();
    }
    QString subtitle() const {
        if (m_loading)
            return {};
        const AppLocalizations& l10n = AppLocalizations::of(this);
        if (m_host->feedState().productsHiddenByRadius > 0)
            return l10n.radiusHidesProducts(
                FeedChipRow::radiusLabel(m_host->feedState().radiusKm, m_host->resolveDistanceUnit(), l10n.allLocations()),
                m_host->feedState().productsHiddenByRadius);
        return l10n.tryDifferentSearch();
    }
    // The height the column needs at the width it has.
    int neededHeight() const { return (m_all && m_host->feedState().productsHiddenByRadius > 0) ? 290 : 220; }
    // Has to run whenever the feed state changes: the count of hidden products decides both
    // whether the button shows and which sentence stands above it, and a sentence of another
    // length moves the button.
    void sync() {
        if (m_all)
            m_all->setVisible(m_host->feedState().productsHiddenByRadius > 0);
        placeButton();
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (m_spinner)
            m_spinner->move((width() - 80) / 2, 20);
        placeButton();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Running top of the column. The fixed steps for the icon, 20 and 64 + 16, and the fonts
        // are repeated in placeButton(), which must match them or the button lands on the text.
        qreal y = 20;
        if (m_loading) {
            y += 80 + 12;
        } else {
            paintFeedIcon(p, QRectF(width() / 2.0 - 32, y, 64, 64), FeedIcon::BagOutline, NuvexTheme::hintColor(this, 0.3));
            y += 64 + 16;
        }
        const QFont titleFont = toolkit::scaledFont(this, textStyle(m_loading ? 15 : 18, m_loading ? 500 : 700));
        y += paintElidedLines(p, QRectF(24, y, width() - 48, 0), title(), titleFont,
                              m_loading ? NuvexTheme::hintColor(this, 0.6) : NuvexTheme::textColor(this), 2, Qt::AlignHCenter);
        if (!subtitle().isEmpty())
            paintElidedLines(p, QRectF(24, y + 6, width() - 48, 0), subtitle(), toolkit::scaledFont(this, textStyle(14, 400)),
                             NuvexTheme::hintColor(this, 0.55), 2, Qt::AlignHCenter);
    }

private:
    void placeButton() {
        if (!m_all)
            return;
        // Below the icon, the title and up to two lines of the sentence.
        const qreal titleH = elidedLinesHeight(title(), toolkit::scaledFont(this, textStyle(18, 700)), width() - 48, 2);
        const qreal subH = elidedLinesHeight(subtitle(), toolkit::scaledFont(this, textStyle(14, 400)), width() - 48, 2);
        // With a title 22 high and a sentence of 34 this is 20 + 64 + 16 + 22 + 6 + 34 + 16 = 178.
        // The 44 high button then ends at 222, within the 290 that neededHeight() asks for when it
        // shows.
        const int y = int(std::ceil(20 + 64 + 16 + titleH + 6 + subH + 16));
        m_all->move((width() - m_all->width()) / 2, y);
    }

    bool m_loading;
    FeedHost* m_host;
    GranivoLoadingIndicator* m_spinner = nullptr;
    NuvexButton* m_all = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Grid metrics

FeedGridMetrics FeedGridMetrics::forWidth(double availableWidth) {
    // The first match wins, so the limits must run from wide to narrow. They are exclusive here:
    // exactly 1200 still gets four columns. The second number is width divided by height, so a
    // card 180 wide at 0.86 is about 209 high.
    if (availableWidth > 1200)
        return {5, 0.84};
    if (availableWidth > 900)
        return {4, 0.78};
    if (availableWidth > 600)
        return {3, 0.72};
    // A narrow pane (a split half, a window with the panel open) keeps cards wide enough to read:
    // two only where each gets some 180 pixels, else one.
    if (availableWidth >= 380)
        return {2, 0.86};
    return {1, 0.86};
}

// ---------------------------------------------------------------------------------------------
// Greeting

FeedGreeting::FeedGreeting(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("FeedGreeting"));
}

// "Welcome back" with the name "ana" becomes "Welcome back, @ana!"; without a name the comma and
// the @ go too, leaving "Welcome back!".
QString FeedGreeting::greetingText(const QString& welcomeBack, const QString& username) {
    return welcomeBack + (username.isEmpty() ? QString() : QStringLiteral(", @") + username) + QStringLiteral("!");
}

QString FeedGreeting::titleText() const {
    // Nobody signed in is greeted as a newcomer: "back" is for an account that came back.
    if (!m_host->isSignedIn())
        return greetingText(AppLocalizations::of(this).welcomeToGranivo(), QString());
    return greetingText(AppLocalizations::of(this).welcomeBack(), m_host->signedInUsername());
}

QString FeedGreeting::subtitleText() const { return AppLocalizations::of(this).discoverFreshProducts(); }

namespace {
constexpr qreal kGreetingIcon = 30;
constexpr qreal kGreetingGap = 12;
} // namespace

// Must reserve what paintEvent() draws, with the same fonts, text width and two-line limit. A
// title 31 high and a subtitle of 17 give 31 + 4 + 17 + 8 = 60; a title lower than the icon counts
// as 30, the icon's height.
int FeedGreeting::heightForWidth(int width) const {
    const qreal textW = width - kGreetingIcon - kGreetingGap;
    const qreal title = elidedLinesHeight(titleText(), toolkit::scaledFont(this, textStyle(26, 800)), textW, 2);
    const qreal sub = elidedLinesHeight(subtitleText(), toolkit::scaledFont(this, textStyle(14, 500)), textW, 2);
    return int(std::ceil(std::max(title, kGreetingIcon) + 4 + sub + 8));
}

void FeedGreeting::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = toolkit::scaledFont(this, textStyle(26, 800));
    // The icon is centred on the title's first line, not on the whole title, so it stays at the
    // top when the title wraps.
    const qreal lineH = QFontMetricsF(titleFont).height();
    paintFeedIcon(p, QRectF(0, (lineH - kGreetingIcon) / 2, kGreetingIcon, kGreetingIcon), FeedIcon::Bag,
                  NuvexTheme::textColor(this));
    const qreal x = kGreetingIcon + kGreetingGap;
    const qreal used = paintElidedLines(p, QRectF(x, 0, width() - x, 0), titleText(), titleFont, NuvexTheme::textColor(this), 2);
    paintElidedLines(p, QRectF(x, std::max(used, kGreetingIcon) + 4, width() - x, 0), subtitleText(),
                     toolkit::scaledFont(this, textStyle(14, 500)), NuvexTheme::hintColor(this, 0.55), 2);
}

// ---------------------------------------------------------------------------------------------
// Search bar

namespace {
int signInWidth(const QWidget* context, const QString& label) {
    // The button's label style (13, semibold) with 22 on either side.
    const QFont font = toolkit::scaledFont(context, toolkit::TextStyle{13, 600, -0.2, 0});
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(label))) + 44;
}
} // namespace

FeedSearchBar::FeedSearchBar(FeedHost* host, QWidget* parent)
    : QWidget(parent), m_host(host),
      m_boxWidth(this, boxAnimationMs, toolkit::curves::easeOutCubic(), 0.0, [this] { layoutParts(); }),
      m_opacity(this, fadeMs, toolkit::curves::easeOutCubic(), 1.0, [this] {
          m_fade->setOpacity(m_opacity.value());
          // A widget at zero opacity would still take clicks and keyboard focus, so once faded out
          // it is hidden as well.
          m_extra->setVisible(m_opacity.value() > 0.001);
          layoutParts();
      }) {
    setObjectName(QStringLiteral("FeedSearchBar"));
    const bool dark = darkAt(this);
    m_clear = NuvexButton::icon(toolkit::Glyph::CancelCircle, [host] { host->clearSearch(); }, 38);
    m_clear->setAccessibleName(AppLocalizations::of(this).a11yClearSearch());
    NuvexTextFieldParams params;
    params.controller = host->feedSearchController();
    params.hintText = AppLocalizations::of(this).searchProducts();
    params.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Search, {}, {}};
    params.suffixIcon = m_clear;
    params.keyboardType = NuvexKeyboardType::Text;
    params.maxLines = 1;
    params.textInputAction = NuvexInputAction::Search;
    params.textCapitalization = NuvexCapitalization::None;
    params.onChanged = [host](const QString& text) { host->onSearchChanged(text); };
    // As tall as the row: the field's height is its padding plus one line.
    const qreal line = std::ceil(QFontMetricsF(toolkit::scaledFont(this, toolkit::TextStyle{13, 500, -0.2, 0})).height()) + 2;
    // Large text can leave less than 8 above and below the line; the padding then stays at 8 and
    // the field grows taller than the row. layoutParts() centres it on the row by its real height.
    const qreal vertical = std::max<qreal>(8, (rowHeight - line) / 2);
    params.contentPadding = QMarginsF(16, vertical, 16, vertical);
    m_field = new NuvexTextField(params, this);
    m_field->setObjectName(QStringLiteral("FeedSearchField"));

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("FeedButtonBox"));
    m_boxContent = new QWidget(m_box);
    m_categories = new CategoriesButton(host, dark);
    m_categories->setParent(m_boxContent);
    m_extra = new QWidget(m_boxContent);
    // One effect on the common parent fades whichever of the cart and the sign-in button is
    // showing.
    m_fade = new QGraphicsOpacityEffect(m_extra);
    m_fade->setOpacity(1.0);
    m_extra->setGraphicsEffect(m_fade);
    m_cart = new HeaderCartButton(host, m_extra);
    // A visitor sees how to sign in, not only a person icon in the sidebar.
    NuvexButtonParams signIn;
    signIn.label = AppLocalizations::of(this).signIn();
    signIn.onPressed = [host] {
        FeedHost* const s = host;   // the page change redraws this bar
        s->showSignIn();
    };
    signIn.width = signInWidth(this, signIn.label);
    signIn.height = 48;
    signIn.borderRadius = NuvexBorderRadius::circular(16);
    m_signIn = new NuvexButton(signIn, m_extra);
    m_signIn->setObjectName(QStringLiteral("FeedSignInButton"));
    // Jumps instead of animating, so the bar first appears in its final state. It has to come
    // after the children are made: the target width reads m_signIn's width, and the animation
    // callbacks use m_fade, m_extra and the parts that layoutParts() moves.
    m_boxWidth.jumpTo(buttonBoxTargetWidth());
    m_opacity.jumpTo(hidesExtra() ? 0.0 : 1.0);
    m_fade->setOpacity(m_opacity.value());
    m_extra->setVisible(m_opacity.value() > 0.001);
    render();
}

// While the field holds text the sign-in button steps aside for it; the cart stays, so that what
// was just added from a search result is one press away.
bool FeedSearchBar::hidesExtra() const { return m_host->feedState().hasSearchText && !m_host->isSignedIn(); }

// With a sign-in button 90 wide the box goes from 74 + 8 + 90 = 172 down to 74 once text is typed.
// Beside a categories button 62 wide both widths leave the same 12 at the left: 172 - 90 - 8 - 62
// and 74 - 62.
qreal FeedSearchBar::buttonBoxTargetWidth() const {
    if (hidesExtra())
        return 74;
    return m_host->isSignedIn() ? 170 : 74 + 8 + m_signIn->width();
}

// Called on every redraw of the page. The width and the opacity are given as targets, so signing
// in or typing slides the buttons; the closing layoutParts() covers changes that move neither
// value, such as the swap of visible buttons.
void FeedSearchBar::render() {
    m_clear->setVisible(!m_host->feedState().searchQuery.isEmpty());
    m_cart->render();
    m_signIn->setVisible(!m_host->isSignedIn());
    m_boxWidth.setTarget(buttonBoxTargetWidth());
    m_opacity.setTarget(hidesExtra() ? 0.0 : 1.0);
    layoutParts();
}

// Places the parts from the animated values, so it runs on each animation step as well as on a
// resize or redraw. It must only read those values: setting a target here would start an animation
// from its own callback.
void FeedSearchBar::layoutParts() {
    const int rowTop = (height() - rowHeight) / 2;
    const int box = int(std::round(m_boxWidth.value()));
    const int gap = box > 0 ? 12 : 0;
    // The field keeps the height it has; only its width gives way to the button box, down to zero
    // in a very narrow bar.
    const int fieldH = m_field->height();
    m_field->setGeometry(0, rowTop + (rowHeight - fieldH) / 2, std::max(0, width() - box - gap), fieldH);
    m_box->setGeometry(width() - box, rowTop, box, rowHeight);
    m_boxContent->setGeometry(0, 0, box, rowHeight);
    // The buttons stand at the box's right edge; the cart (or Sign In) slides out to the right as
    // it fades, and the categories button follows it to the edge.
    // Each button gets its own size: the categories button is 62 square like the cart button.
    const QSize catSize = m_categories->sizeHint().expandedTo(m_categories->minimumSize()).expandedTo(QSize(62, 62));
    const int catH = std::min(rowHeight, catSize.height());
    const bool cart = m_host->isSignedIn();
    const int extraW = cart ? 62 : m_signIn->width();
    const qreal shown = m_opacity.value();
    // In a box of 172 with a sign-in button of 90, half faded, the button starts at 172 - 45 = 127
    // and a categories button of 62 at 127 - 4 - 62 = 61. At zero opacity the button starts at the
    // box's right edge, where its parent clips it away.
    const int extraX = box - int(std::round(extraW * shown));
    const int catX = extraX - int(std::round(8 * shown)) - catSize.width();
    m_categories->setGeometry(catX, (rowHeight - catH) / 2, catSize.width(), catH);
    m_extra->setGeometry(extraX, 0, extraW, rowHeight);
    m_cart->setGeometry(0, 0, cart ? 62 : 0, rowHeight);
    m_cart->setVisible(cart);
    m_signIn->move(0, (rowHeight - m_signIn->height()) / 2);
}

void FeedSearchBar::resizeEvent(QResizeEvent*) { layoutParts(); }

void FeedSearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The bar lies over the scrolling content, so without an opaque ground the cards would show
    // through it.
    p.fillRect(rect(), NuvexTheme::backgroundColor(this));
    // The field has no fill of its own on black; a faint surface shows where to type.
    if (darkAt(this)) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(Qt::white, 0.08));
        const qreal radius = NuvexTheme::inputSurfaceBorderRadius().topLeft;
        p.drawRoundedRect(QRectF(m_field->geometry()), radius, radius);
    }
}

// ---------------------------------------------------------------------------------------------
// Chips

FeedChipRow::FeedChipRow(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("FeedChipRow"));
    setFixedHeight(rowHeight);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps the width that adjustSize() gives it, which may exceed the viewport; that is
    // what makes it scroll sideways instead of squeezing the chips.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    DesktopScrollBehavior::apply(m_scroll);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 1, 0, 1);
    m_layout->setSpacing(12);
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false);   // setWidget turns it on; the page colour shows through
    // A row cut at the window's edge shows that more chips follow.
    m_arrows = ScrollEdgeArrows::attach(m_scroll);
    rebuild();
}

void FeedChipRow::resizeEvent(QResizeEvent*) { m_scroll->setGeometry(rect()); }

// The fraction is dropped, not rounded: 50 km in miles is 31.07 and reads "31 mi", and 25.9 km
// reads "25 km". A unit other than "miles" is shown in kilometres.
QString FeedChipRow::radiusLabel(double radiusKm, const QString& distanceUnit, const QString& allLocations) {
    if (radiusKm >= 9999)
        return allLocations;
    if (distanceUnit == QLatin1String("miles"))
        return QString::number(qint64(std::trunc(radiusKm * 0.621371))) + QStringLiteral(" mi");
    return QString::number(qint64(std::trunc(radiusKm))) + QStringLiteral(" km");
}

// Adds to the layout and to m_sorts without clearing either, so it is for an empty row only; a
// second call would repeat the chips. Later changes go through render(), which alters the existing
// buttons.
void FeedChipRow::rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    FeedHost* host = m_host;
    const bool dark = darkAt(this);
    m_radius = new NuvexButton(chipParams(this, radiusLabel(host->feedState().radiusKm, host->resolveDistanceUnit(), l10n.allLocations()),
                                          [host, dark] {
                                              toolkit::Haptics::lightImpact();
                                              host->showRadiusSettings(dark);
                                          },
                                          true, toolkit::Glyph::Pin),
                               m_row);
    m_radius->setObjectName(QStringLiteral("RadiusChip"));
    m_layout->addWidget(m_radius);
    for (const SortChip& chip : kSortChips) {
        const QString value = QString::fromLatin1(chip.value);
        auto* button = new NuvexButton(chipParams(this, (l10n.*chip.label)(),
                                                  [host, value] {
                                                      // The redraw replaces this callback: work on copies.
                                                      FeedHost* const s = host;
                                                      const QString chosen = value;
                                                      toolkit::Haptics::lightImpact();
                                                      // Stored before the two calls, because a redraw they
                                                      // cause finds the selected chip by comparing
                                                      // sortOption with each chip's value.
                                                      s->feedState().sortOption = chosen;
                                                      s->feedState().notifyChanged();
                                                      s->applySorting();
                                                  },
                                                  host->feedState().sortOption != value),
                                       m_row);
        // Lets render() tell which option a button stands for without relying on the order of the
        // list.
        button->setProperty("sortValue", value);
        m_sorts << button;
        m_layout->addWidget(button);
    }
    QWidget* terms = new IncotermsButton(host, dark);
    terms->setParent(m_row);
    m_layout->addWidget(terms);
    m_builtFor = buildKey();
    m_row->adjustSize();
}

// Joins the state the chips show, for example "50|miles|price_asc", so that render() can return
// early when none of it changed. A chip that comes to depend on further state needs that state in
// the key, or it keeps its old look.
QString FeedChipRow::buildKey() const {
    return QStringLiteral("%1|%2|%3").arg(m_host->feedState().radiusKm).arg(m_host->resolveDistanceUnit(), m_host->feedState().sortOption);
}

// Changes the buttons in place, because the redraw may come from the very chip being pressed and
// deleting it would pull the button away under its own callback. The old callbacks are handed on
// to the new parameters.
void FeedChipRow::render() {
    if (m_builtFor == buildKey())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString radius = radiusLabel(m_host->feedState().radiusKm, m_host->resolveDistanceUnit(), l10n.allLocations());
    if (m_radius->params().label != radius) {
        // A reference into the button's present parameters, which setParams() replaces.
        // chipParams() takes the callback by value and returns a finished set before setParams()
        // starts, so nothing is read from the old one afterwards.
        const NuvexButtonParams& was = m_radius->params();
        m_radius->setParams(chipParams(this, radius, was.onPressed, true, was.icon));
    }
    for (NuvexButton* chip : std::as_const(m_sorts)) {
        const bool selected = chip->property("sortValue").toString() == m_host->feedState().sortOption;
        // Secondary means not selected, so equal flags mean the look is out of date. Going from
        // "name_asc" to "unit" thus touches two chips and leaves the other three alone.
        if (chip->params().isSecondary == selected) {
            const NuvexButtonParams& was = chip->params();
            chip->setParams(chipParams(this, was.label, was.onPressed, !selected));
        }
    }
    m_builtFor = buildKey();
    // The scroll area does not size the row itself, so a changed chip width has to be passed on
    // here.
    m_row->adjustSize();
}

// ---------------------------------------------------------------------------------------------
// Page

HomeFeedPage::HomeFeedPage(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("HomeFeedPage"));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("HomeFeedScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutContent() sets the size of the content; the scroll area must not stretch it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    GranivoDesktopLayout::applyScrollPhysics(m_scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(m_scroll);
    // Written into the style sheet with its alpha, as HexArgb; the plain colour name would drop it
    // and make the handle opaque.
    const QColor handle = NuvexTheme::hintColor(this, 0.22);
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("HomeFeedContent"));
    m_scroll->setWidget(m_content);
    QPalette palette = m_scroll->viewport()->palette();
    palette.setColor(QPalette::Window, NuvexTheme::backgroundColor(this));
    m_scroll->viewport()->setPalette(palette);
    m_content->setPalette(palette);

    m_greeting = new FeedGreeting(host, m_content);
    // A function rather than a fixed string, since the title changes when someone signs in or out.
    NuvexAccessibility::markHeading(m_greeting, [greeting = m_greeting] { return greeting->titleText(); });
    m_chips = new FeedChipRow(host, m_content);
    m_loading = new FeedStateView(true, host, m_content);
    m_loading->setObjectName(QStringLiteral("HomeFeedLoading"));
    m_empty = new FeedStateView(false, host, m_content);
    m_empty->setObjectName(QStringLiteral("HomeFeedEmpty"));
    m_failure = new QWidget(m_content);
    m_failure->setObjectName(QStringLiteral("HomeFeedFailure"));
    auto* failureColumn = new QVBoxLayout(m_failure);
    failureColumn->setContentsMargins(24, 12, 24, 12);
    failureColumn->setSpacing(12);
    m_failureText = new QLabel(m_failure);
    m_failureText->setObjectName(QStringLiteral("HomeFeedFailureText"));
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignHCenter);
    m_failureText->setFont(toolkit::scaledFont(this, textStyle(16, 600)));
    failureColumn->addWidget(m_failureText);
    NuvexButtonParams retry;
    retry.label = AppLocalizations::of(this).tryAgain();
    retry.onPressed = [host] {
        FeedHost* const s = host;   // the load's redraws run while this call returns
        toolkit::Haptics::lightImpact();
        s->refreshHomePage();
    };
    retry.width = 160;
    retry.height = 44;
    m_retry = new NuvexButton(retry, m_failure);
    m_retry->setObjectName(QStringLiteral("HomeFeedRetry"));
    failureColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    NuvexButtonParams more;
    more.onPressed = [host] {
        FeedHost* const s = host;   // the redraw may replace this callback
        toolkit::Haptics::lightImpact();
        // May overshoot the list, as cellCount() limits it: with 12 of 17 products showing it
        // becomes 22, 17 cells are laid out and the button disappears.
        s->feedState().visibleProductCount += 10;
        s->feedState().notifyChanged();
    };
    more.isSecondary = true;
    more.width = NuvexButton::unboundedWidth;
    more.height = 48;
    m_more = new NuvexButton(more, m_content);
    m_more->setObjectName(QStringLiteral("ShowMoreButton"));
    // Above the scrolling content: pinned at the top once the greeting has scrolled away.
    m_bar = new FeedSearchBar(host, this);
    m_bar->installEventFilter(this);
    // The grid follows the viewport's own size: a page shown later (a split pane) is laid out at
    // the width it gets, not the one it had while hidden.
    m_scroll->viewport()->installEventFilter(this);

    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    // The flag is cleared first, so cards built from now on load at once; those already built are
    // released here one by one.
    connect(m_settle, &QTimer::timeout, this, [this] {
        m_fastScroll = false;
        for (ProductCard* card : std::as_const(m_cards))
            card->setPicturesDeferred(false);
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &HomeFeedPage::onScrolled);
    new GranivoSliverRefreshControl(m_scroll, [host]() { return host->refreshHomePage(); });
    // Comes last because it shows, fills and lays out the children made above.
    render();
}

HeaderCartButton* HomeFeedPage::cartButton() const { return m_bar->cartButton(); }

QString HomeFeedPage::showMoreLabel(int remaining) {
    return AppLocalizations::current().showMoreRemaining(remaining);
}

bool HomeFeedPage::isShowingLoading() const { return m_host->feedState().isLoading; }

// Loading outranks both other states, and a failure outranks the empty state, so these two never
// show together. A failure does not rule out cards: with products still in the list it stands
// above the grid.
bool HomeFeedPage::isShowingEmpty() const {
    return !m_host->feedState().isLoading && !m_host->feedState().productsLoadFailure && m_host->feedState().filteredProducts.isEmpty();
}

QString HomeFeedPage::emptyTitle() const { return static_cast<const FeedStateView*>(m_empty)->title(); }

QString HomeFeedPage::emptySubtitle() const { return static_cast<const FeedStateView*>(m_empty)->subtitle(); }

bool HomeFeedPage::isShowingFailure() const { return !m_host->feedState().isLoading && m_host->feedState().productsLoadFailure.has_value(); }

int HomeFeedPage::cellCount() const {
    return int(std::max<qsizetype>(0, std::min<qsizetype>(m_host->feedState().visibleProductCount, m_host->feedState().filteredProducts.size())));
}

QList<ProductCard*> HomeFeedPage::builtCards() const { return m_cards.values(); }

FeedGridMetrics HomeFeedPage::gridMetrics() const {
    return FeedGridMetrics::forWidth(m_content->width() - 2 * gridSidePadding);
}

// Gives a cell in the content's coordinates, so the content width and m_gridTop must be current.
// With three columns index 7 is row 2, column 1.
QRect HomeFeedPage::cellRect(int index) const {
    const FeedGridMetrics metrics = gridMetrics();
    const double available = m_content->width() - 2 * gridSidePadding;
    const double cellW = (available - (metrics.columns - 1) * cellSpacing) / metrics.columns;
    const double cellH = cellW / metrics.aspectRatio;
    const int row = index / metrics.columns, column = index % metrics.columns;
    // Whole pixels: each edge rounded on its own, so rounding never adds up along a row.
    const double x = gridSidePadding + column * (cellW + cellSpacing);
    const double y = m_gridTop + row * (cellH + cellSpacing);
    const int left = int(std::lround(x)), top = int(std::lround(y));
    // The second corner of a QRect is inclusive, hence the - 1. A cell from 10.4 with a width of
    // 100.3 runs from 10 to 110, since its far edge 110.7 rounds to 111.
    return QRect(QPoint(left, top), QPoint(int(std::lround(x + cellW)) - 1, int(std::lround(y + cellH)) - 1));
}

// The order matters: visibility is settled first because layoutContent() leaves room for "show
// more" only if it is to be shown, and the cells come last because they are placed from the
// layout's results. The same call serves every change of state, so it must cope with nothing
// having changed.
void HomeFeedPage::render() {
    home_render_stats::countPageRender(QStringLiteral("Home"));
    const bool loading = m_host->feedState().isLoading;
    m_loading->setVisible(loading);
    m_empty->setVisible(isShowingEmpty());
    static_cast<FeedStateView*>(m_empty)->sync();
    m_failure->setVisible(isShowingFailure());
    if (m_host->feedState().productsLoadFailure) {
        m_failureText->setText(m_host->feedState().productsLoadFailure->sentence);
        QPalette pal = m_failureText->palette();
        pal.setColor(QPalette::WindowText, NuvexTheme::textColor(this));
        m_failureText->setPalette(pal);
    }
    const qsizetype total = m_host->feedState().filteredProducts.size();
    const bool more = m_host->feedState().visibleProductCount < total;
    m_more->setVisible(more);
    if (more)
        m_more->setLabel(showMoreLabel(int(total - m_host->feedState().visibleProductCount)));
    m_greeting->update();
    m_bar->render();
    m_chips->render();
    layoutContent();
    updateCells();
}

// Walks down the page with y as the top of the next part. The search bar gets only an empty slot
// here, remembered in m_barSlotY, since the real bar lies outside the content.
void HomeFeedPage::layoutContent() {
    const int width = m_scroll->viewport()->width();
    const QMargins pad = GranivoDesktopLayout::pageContentPadding(this);
    const int inner = std::max(0, width - pad.left() - pad.right());
    int y = pad.top();
    const int greetingH = m_greeting->heightForWidth(inner);
    m_greeting->setGeometry(pad.left(), y, inner, greetingH);
    y += greetingH + 6;
    m_barSlotY = y;
    y += FeedSearchBar::barHeight;
    m_chips->setGeometry(pad.left(), y, inner, FeedChipRow::rowHeight);
    y += FeedChipRow::rowHeight + gridTopSpace;
    if (isShowingFailure()) {
        // Wrapped text makes the height depend on the width. When the layout gives no such height
        // the size hint stands in, and 120 is the least either way.
        const int h = std::max(120, m_failure->heightForWidth(width) > 0 ? m_failure->heightForWidth(width)
                                                                         : m_failure->sizeHint().height());
        m_failure->setGeometry(0, y, width, h);
        y += h + 12;
    }
    m_gridTop = y;
    // The height is not reduced yet: a content shorter for a moment would make the scroll bar
    // clamp its value, and the reader would lose their place. The final height follows once y is
    // known.
    m_content->resize(width, std::max(m_content->height(), y));   // the grid reads the width
    if (m_host->feedState().isLoading) {
        m_loading->setGeometry(0, y, width, 220);
        y += 220;
    } else if (cellCount() > 0) {
        // QRect::bottom() is the last pixel inside the cell, so the next free one is 1 further.
        y = cellRect(cellCount() - 1).bottom() + 1;
    } else if (isShowingEmpty()) {
        const int h = static_cast<FeedStateView*>(m_empty)->neededHeight();
        m_empty->setGeometry(0, y, width, h);
        y += h;
    }
    // isVisible() would be false for as long as the page itself is hidden and the button would get
    // no room; this asks only whether the button would show along with the content.
    if (m_more->isVisibleTo(m_content)) {
        y += 24;
        m_more->setGeometry(gridSidePadding, y, std::max(0, width - 2 * gridSidePadding), 48);
        y += 48;
    }
    y += endSpace;
    m_content->resize(width, y);
    // After the final resize, which may have changed the scroll position the bar is placed by.
    placeStickyBar();
    // Waits for a viewport with a height, since before that the scroll range is not the real one
    // and the saved offset could be clamped. It happens once, so later layouts do not pull the
    // reader back.
    if (!m_scrollRestored && m_scroll->viewport()->height() > 0) {
        m_scrollRestored = true;
        m_scroll->verticalScrollBar()->setValue(m_host->feedState().homeScrollOffset);
    }
}

// With its slot at 90 the bar stands at 60 after scrolling 30 and stays at 0 after scrolling 200.
// The subtraction gives page coordinates because the scroll area fills the page from its top and
// has no frame.
void HomeFeedPage::placeStickyBar() {
    const QMargins pad = GranivoDesktopLayout::pageContentPadding(this);
    const int scroll = m_scroll->verticalScrollBar()->value();
    const int width = m_scroll->viewport()->width();
    m_bar->setGeometry(pad.left(), std::max(0, m_barSlotY - scroll), std::max(0, width - pad.left() - pad.right()),
                       FeedSearchBar::barHeight);
    m_bar->raise();
}

void HomeFeedPage::updateCells() {
    // A card built or hidden here may lead to another redraw: that one runs after this pass,
    // never inside it while the cards are being walked.
    if (m_updatingCells) {
        m_cellsDirty = true;
        return;
    }
    m_updatingCells = true;
    // Bounded: a pass that keeps asking for another stops after a few.
    for (int pass = 0; pass < 4; ++pass) {
        // Cleared before the pass, so afterwards it tells whether a nested call arrived meanwhile.
        // If the fourth pass is still asked for another, that waits for the next redraw, scroll or
        // resize.
        m_cellsDirty = false;
        updateCellsOnce();
        if (!m_cellsDirty)
            break;
    }
    m_updatingCells = false;
}

// Works in three steps: lists the indices within reach of the viewport, takes the other cards out
// of m_cards, then creates or refreshes a card for each listed index. m_cards maps a grid index to
// its card, not a product to its card, so sorting can put a different product under the same key.
void HomeFeedPage::updateCellsOnce() {
    // While a load runs the loading state stands in for the grid.
    const int count = m_host->feedState().isLoading ? 0 : cellCount();
    const bool wide = m_host->isWideScreen();
    QList<ProductCard*> dropped;
    // A card is told whether the screen is wide only when it is built, so a change replaces all of
    // them.
    if (wide != m_wideCards) {
        m_wideCards = wide;
        dropped = m_cards.values();
        m_cards.clear();
    }
    const int scroll = m_scroll->verticalScrollBar()->value();
    const int top = scroll - cacheExtent;
    const int bottom = scroll + m_scroll->viewport()->height() + cacheExtent;
    QList<int> wanted;
    if (count > 0 && m_scroll->viewport()->height() > 0) {
        const FeedGridMetrics metrics = gridMetrics();
        const QRect first = cellRect(0);
        const int rowStep = first.height() + cellSpacing;
        // Jumps near the first row in reach instead of walking down from the top: with top at
        // 1500, the grid at 300 and a step of 250 it starts at row 4. Above the grid the result is
        // negative and becomes 0, and the inner limit prevents a division by zero. Rows that still
        // end above the reach are skipped in the loop.
        const int firstRow = std::max(0, (top - m_gridTop) / std::max(1, rowStep));
        for (int row = firstRow;; ++row) {
            const int index0 = row * metrics.columns;
            if (index0 >= count)
                break;
            const QRect rowRect = cellRect(index0);
            if (rowRect.top() > bottom)
                break;
            if (rowRect.bottom() < top)
                continue;
            // The last row may be short: 11 cells in four columns give only 8, 9 and 10 for row 2.
            for (int i = index0; i < std::min(count, index0 + metrics.columns); ++i)
                wanted.append(i);
        }
    }
    const QSet<int> wantedSet(wanted.cbegin(), wanted.cend());
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!wantedSet.contains(it.key())) {
            dropped.append(it.value());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // The map is settled before any card is touched. Dropped later: the card may be the one whose
    // tap led here.
    for (ProductCard* card : std::as_const(dropped)) {
        card->hide();
        card->deleteLater();
    }
    const catalogue::ProductList shown = m_host->feedState().filteredProducts;   // a copy: a redraw may replace the list
    for (int i : std::as_const(wanted)) {
        // Hiding a card above may have led to a redraw that shortened the list after the indices
        // were worked out.
        if (i >= shown.size())
            break;
        const catalogue::ProductPtr& product = shown.at(i);
        ProductCard* card = m_cards.value(i);
        // After sorting, filtering or a reload the index may hold another product or a changed
        // record. Such a card is replaced; one whose record is the same is kept and only
        // refreshed.
        if (card && !catalogue::sameRecord(*card->product(), *product)) {
            m_cards.remove(i);
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (!card) {
            card = new ProductCard(m_host, product, wide, m_content);
            // Cards built during a fast scroll start without their pictures; the settle timer
            // releases them.
            card->setPicturesDeferred(m_fastScroll);
            m_cards.insert(i, card);
        } else {
            card->refresh();
        }
        // Kept cards are placed again too, since the column width or the grid's top may have
        // moved. A new child of a visible parent stays hidden until show() is called.
        card->setGeometry(cellRect(i));
        card->show();
    }
}

void HomeFeedPage::onScrolled(int value) {
    // Kept in the feed state, from which layoutContent() restores the position when the page is
    // built again.
    m_host->feedState().homeScrollOffset = value;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At least 1, so two events within the same millisecond, or a clock set back, cannot cause a
    // division by zero or a negative speed.
    const qint64 dt = std::max<qint64>(1, now - m_lastScrollMs);
    // 240 pixels in 60 ms are 4 per millisecond and count as fast; 120 in the same time are 2 and
    // do not. The first event has nothing to compare with, and a gap of 100 ms or more is taken as
    // a new movement.
    if (m_lastScrollMs > 0 && dt < 100 && double(std::abs(value - m_lastScroll)) / double(dt) > kFastScroll)
        m_fastScroll = true;
    m_lastScroll = value;
    m_lastScrollMs = now;
    // Once set, the flag stays until the timer fires, so slower steps at the end of a fast scroll
    // also put the pictures off further.
    if (m_fastScroll)
        m_settle->start(kSettleMs);
    placeStickyBar();
    updateCells();
}

void HomeFeedPage::resizeEvent(QResizeEvent*) {
    // The scroll area is sized first because layoutContent() takes its width from the viewport.
    m_scroll->setGeometry(rect());
    layoutContent();
    updateCells();
}

void HomeFeedPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), NuvexTheme::backgroundColor(this));
}

bool HomeFeedPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && !m_inViewportResize) {
        // Guarded: laying out may show or hide the scroll bar, which resizes the viewport again.
        m_inViewportResize = true;
        layoutContent();
        updateCells();
        m_inViewportResize = false;
        // Only observed, not consumed: the viewport still handles its own resize.
        return false;
    }
    // The wheel over the pinned bar scrolls the page beneath it.
    if (watched == m_bar && event->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(m_scroll->verticalScrollBar(), event);
        // Consumed, so the bar does not handle the same wheel step a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
