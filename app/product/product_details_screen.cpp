// The product sheet's screen: action bar, loading indicator, and the scrolling content in its
// order (image area, variant selector, title and price, location, stock, description, seller,
// information sections).

#include <QDebug>
#include "kit/display_follow.h"
#include "kit/kit_accessibility.h"
#include "kit/kit_focus.h"
#include "toolkit/painting.h"
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "product/product_details_modal.h"
#include "product/product_details_ui.h"
#include "product/values/product_details_values.h"
#include "product/product_image_gallery.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "toolkit/animation.h"
#include "toolkit/haptics.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/callback.h"

using namespace product_values;
using product_ui::label;

namespace {

// Builds the product sheet from a state object and replaces its widgets wholesale when something
// changes. The constructor makes the state and the lasting action bar, then ties the state's
// change signal, the theme and the display settings to rebuild, which swaps the body for a loading
// box or a new scroll area. The section builders read their texts from the state, and taps go back
// to it or to the sheet through weak pointers. The scroll position and the last chosen variant are
// carried over a rebuild by hand. The static open call shows a new sheet or brings forward a panel
// tab that has the product.
ProductDetailsModal::SellerProfileOpener& sellerProfileOpener() {
    // Constructed on first use, so the setter may be called at any time, however early. The
    // reference lets setSellerProfileOpener store into the same object that openSellerProfile
    // reads; until something is stored, it is an empty function.
    static ProductDetailsModal::SellerProfileOpener opener;
    return opener;
}

// Shared by the marked heart and the out-of-stock badge; kGreen belongs to the badge.
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGreen(0x2E, 0x9D, 0x4A);

// The heart over the image area: a dark translucent circle, the heart filled red when marked.
class HeartButton : public toolkit::InteractiveWidget {
public:
    // m_marked is fixed at construction. A tap calls the handler and leaves the look alone; the
    // new look comes with the button that the next rebuild makes from the state.
    HeartButton(bool marked, const QString& product, std::function<void()> onTap, QWidget* parent)
        : toolkit::InteractiveWidget(parent), m_marked(marked), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("favoriteButton"));
        // Which product's heart, as every card's heart says.
        setAccessibleName(AppLocalizations::of(this).a11yFavorite() + QStringLiteral(", ") + product);
        NuvexAccessibility::setChecked(this, marked);   // a toggle, pressed while marked
        setFixedSize(44, 44);
        refreshInteractivity();
    }
    bool isMarked() const { return m_marked; }

protected:
    void onTap() override { toolkit::invokeHandler(m_onTap); }
    // A repaint is needed because the circle's opacity depends on hover: alpha 140 of 255 under
    // the pointer, 100 otherwise.
    void onHoverChanged(bool) override { update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isHovered() ? 140 : 100));
        p.drawEllipse(QRectF(rect()));
        paintProductIcon(p, m_marked ? ProductIcon::HeartFilled : ProductIcon::Heart, QRectF(rect()), 22,
                         m_marked ? kRed : QColor(Qt::white));
    }

private:
    bool m_marked;
    std::function<void()> m_onTap;
};

// One variant chip; its look moves between chosen and not chosen over 200 ms.
class VariantChip : public toolkit::InteractiveWidget {
public:
    // Starts m_t at the look the chip had in the previous rebuild and then aims it at the present
    // one. When the choice moves from chip 0 to chip 2, the new chip 0 runs from 1 to 0, the new
    // chip 2 from 0 to 1, and chip 1 has equal start and target and stays still. Without the
    // separate start value the replacement chips would jump straight to their final look.
    VariantChip(QString title, QString unit, QString price, bool wasSelected, bool selected, bool dark,
                std::function<void()> onTap, QWidget* parent)
        : toolkit::InteractiveWidget(parent), m_title(std::move(title)), m_unit(std::move(unit)), m_price(std::move(price)),
          m_selected(selected), m_dark(dark), m_onTap(std::move(onTap)),
          m_t(this, 200, toolkit::curves::easeInOut(), wasSelected ? 1.0 : 0.0, [this] { update(); }) {
        setObjectName(QStringLiteral("variantChip"));
        setAccessibleName(m_title);
        // One variant of several, the chosen one checked.
        NuvexAccessibility::setRole(this, QAccessible::RadioButton);
        NuvexAccessibility::setChecked(this, selected);
        m_t.setTarget(selected ? 1.0 : 0.0);
        // These two fonts must stay the same as in paintEvent, since the fixed width is measured
        // with them. The wider of the two lines decides; the second is measured with its two
        // spaces even when the unit is empty.
        QFont titleFont = product_ui::font(15, 700, this);
        QFont small = product_ui::font(12, 500, this);
        const int textWidth = std::max({QFontMetrics(titleFont).horizontalAdvance(m_title),
                                        QFontMetrics(small).horizontalAdvance(m_unit + QStringLiteral("  ") + m_price)});
        // The 32 are 16 pixels of padding on either side, matching the text rectangles in
        // paintEvent, which start at x 16 and are width() - 32 wide. A text 70 wide gives a chip
        // 102 wide.
        setFixedSize(textWidth + 32, 56);
        refreshInteractivity();
    }
    bool isSelected() const { return m_selected; }
    QString title() const { return m_title; }

protected:
    void onTap() override { toolkit::invokeHandler(m_onTap); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Runs from 0 (not chosen) to 1 (chosen). Fill, text, outline and focus ring are derived
        // from this one value, so they change together.
        const qreal t = m_t.value();
        const QColor ink = m_dark ? QColor(Qt::white) : QColor(Qt::black);
        const QColor background = m_dark ? QColor(Qt::black) : QColor(Qt::white);
        const QColor plain = m_dark ? QColor(Qt::black) : QColor(0xF0, 0xF0, 0xF0);
        // An unchosen chip in the dark theme is filled black, so a thin grey outline marks its
        // edge. It is dropped from the halfway point on, when the fill is on its way to white.
        p.setPen(m_dark && t < 0.5 ? QPen(QColor(0x33, 0x33, 0x33), 1) : Qt::NoPen);
        p.setBrush(toolkit::lerp(plain, ink, t));
        // The half pixel of inset keeps the one pixel outline inside the widget instead of letting
        // its edge cut the line.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        // Mixed in the opposite direction to the fill: ink on the plain fill at 0, the background
        // colour on the ink fill at 1. Both ends therefore keep their contrast.
        const QColor text = toolkit::lerp(ink, background, t);
        QColor secondary = text;
        // The second line is fainter than the title: opacity 0.6 when not chosen, 0.72 when
        // chosen, 0.66 halfway.
        secondary.setAlphaF(float(0.72 * t + 0.6 * (1 - t)));
        p.setPen(text);
        p.setFont(product_ui::font(15, 700, this));
        p.drawText(QRectF(16, 8, width() - 32, 22), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setPen(secondary);
        p.setFont(product_ui::font(12, 500, this));
        // Without a unit the price stands alone, so that the line does not begin with the two
        // separating spaces.
        const QString line = m_unit.isEmpty() ? m_price : m_unit + QStringLiteral("  ") + m_price;
        p.drawText(QRectF(16, 30, width() - 32, 18), Qt::AlignLeft | Qt::AlignVCenter, line);
        // The ring is drawn 3 pixels inside the chip, and its radius of 13 is the chip's 16 less
        // those 3, which keeps the two curves parallel. Its colour switches at the halfway point
        // to the one that contrasts with the nearer fill.
        if (hasKeyboardFocus())
            toolkit::paintFocusRing(p, QRectF(rect()).adjusted(3, 3, -3, -3), 13, t > 0.5 ? background : ink);
    }

private:
    QString m_title, m_unit, m_price;
    bool m_selected;
    bool m_dark;
    std::function<void()> m_onTap;
    // Members are initialised in the order of their declaration, so with m_t last, the values that
    // painting reads are in place before the animation whose callback asks for a repaint.
    toolkit::AnimatedValue<qreal> m_t;
};

// The seller's round picture, cropped to cover; a person icon when there is none.
class SellerAvatar : public QWidget {
public:
    // Accepts a data: text, which is decoded on the spot, or an address starting with http, which
    // goes through the image loader. A missing source, another kind of text or a failed decode
    // leaves m_image null, and paintEvent then draws the person icon.
    SellerAvatar(const std::optional<QString>& source, bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
        setObjectName(QStringLiteral("sellerAvatar"));
        setFixedSize(48, 48);
        if (!source)
            return;
        if (source->startsWith(QLatin1String("data:"))) {
            // Takes what follows the last comma; base64 text itself contains none. If there is no
            // comma, lastIndexOf gives -1 and the whole text is taken, from position 0.
            const QByteArray payload = source->mid(source->lastIndexOf(QLatin1Char(',')) + 1).toLatin1();
            // Strict decoding rejects a payload with an illegal character instead of skipping over
            // it, so the result tests false and the picture stays null.
            const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                m_image = QImage::fromData(decoded.decoded);
        } else if (source->startsWith(QLatin1String("http"))) {
            QPointer<SellerAvatar> self(this);
            // The picture can arrive in two ways: ready in the returned value, which is stored
            // below, or later through this callback, which must ask for a repaint itself. The weak
            // pointer covers an answer that comes after a rebuild has deleted the avatar.
            const ProductPicture picture = ProductImageLoader::resolve(*source, this, [self](ProductPicture loaded) {
                if (self && loaded.state == ProductPicture::State::Ready) {
                    self->m_image = loaded.image;
                    self->update();
                }
            });
            if (picture.state == ProductPicture::State::Ready)
                m_image = picture.image;
        }
    }
    bool hasPicture() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.setClipPath(circle);
        p.fillRect(rect(), m_dark ? QColor(0x26, 0x26, 0x26) : QColor(0xE0, 0xE0, 0xE0));
        // Besides drawing the icon, this early return keeps the scale below from dividing by the
        // zero width of a null image.
        if (m_image.isNull()) {
            paintProductIcon(p, ProductIcon::Person, QRectF(rect()), 26, product_ui::grey(m_dark));
            return;
        }
        // The larger of the two ratios makes the picture cover the circle, and the surplus is cut
        // evenly on both sides. A 96 by 64 picture in the 48 square has ratios 0.5 and 0.75; 0.75
        // gives 72 by 48, drawn from x -12.
        const qreal s = std::max(width() / qreal(m_image.width()), height() / qreal(m_image.height()));
        const QSizeF size(m_image.width() * s, m_image.height() * s);
        p.drawImage(QRectF(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2), size), m_image);
    }

private:
    bool m_dark;
    QImage m_image;
};

// Lays a child over another at a fixed offset from the top right corner.
class OverlayBox : public QWidget {
public:
    // Takes over both widgets as children. The height is fixed from the base's minimum height, so
    // the caller must set that first, as buildImageArea does with 360 or 320. The overlay may be
    // null.
    OverlayBox(QWidget* base, QWidget* overlay, QWidget* parent) : QWidget(parent), m_base(base), m_overlay(overlay) {
        base->setParent(this);
        if (overlay) {
            overlay->setParent(this);
            overlay->raise();
        }
        setFixedHeight(base->minimumHeight());
    }

protected:
    // The base fills the box, and the overlay is placed anew because its distance is kept from the
    // right edge: in a box 400 wide, a heart 44 wide lands at x 340.
    void resizeEvent(QResizeEvent*) override {
        m_base->setGeometry(rect());
        if (m_overlay)
            m_overlay->move(width() - 16 - m_overlay->width(), 16);
    }

private:
    QWidget* m_base;
    QWidget* m_overlay;
};

// The bar under the add button: the sheet's surface, fading out upwards so that the content
// scrolling beneath stays readable next to the button.
class ActionBarSurface : public QWidget {
public:
    // The theme is asked for at each paint through a function, since this bar is built once and
    // outlives rebuilds, unlike the sections, which are handed a fixed dark flag.
    explicit ActionBarSurface(std::function<bool()> dark) : m_dark(std::move(dark)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor surface = m_dark() ? QColor(0x08, 0x08, 0x08) : QColor(Qt::white);
        // Same red, green and blue as the surface with zero alpha, so that along the 24 pixels of
        // the gradient just the opacity changes, not the tint.
        QColor clear = surface;
        clear.setAlpha(0);
        QLinearGradient g(0, 0, 0, 24);
        g.setColorAt(0, clear);
        g.setColorAt(1, surface);
        p.fillRect(QRect(0, 0, width(), 24), g);
        p.fillRect(QRect(0, 24, width(), height() - 24), surface);
    }

private:
    std::function<bool()> m_dark;
};

// Returns a box without a parent; the layout it is added to gives it one. The child is owned by
// the box from here on.
QWidget* sidePadded(QWidget* child) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The sheet

ProductDetailsModal::ProductDetailsModal(ProductDetailsModalParams params, QWidget* parent)
    : QWidget(parent), m_state(new ProductDetailsModalState(std::move(params), this)) {
    setObjectName(QStringLiteral("productDetailsModal"));
    // The bar must exist before the first rebuild, which sets the button's label and lays out the
    // bar without testing either pointer.
    m_actionBar = buildActionBar();
    m_actionBar->setParent(this);
    connect(m_state, &ProductDetailsModalState::changed, this, &ProductDetailsModal::rebuild);
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, &ProductDetailsModal::rebuild);
    followDisplaySettings(this, [this] { rebuild(); });
    rebuild();
}

ProductDetailsModal* ProductDetailsModal::open(QWidget* context, ProductDetailsModalParams params) {
    // A product already open in a panel tab comes forward; no second tab shows it.
    const product_values::SheetProduct record = params.product ? product_values::SheetProduct::of(*params.product)
                                                               : product_values::SheetProduct{};
    const QString id = record.idText.value_or(QString());
    const QString key = id.isEmpty() ? QString() : QStringLiteral("product:") + id;
    auto* controller = GranivoDesktopSheetStackController::instance();
    // Reuse needs an attached panel and an entry whose content is still a ProductDetailsModal; for
    // null or other content the cast gives null and a new sheet is made. On reuse the params
    // passed in are dropped, and the shown sheet goes on with its own.
    if (controller->isPanelAttached())
        if (const DesktopSheetTabEntryPtr open = controller->entryFor(key))
            if (auto* shown = qobject_cast<ProductDetailsModal*>(open->content.data())) {
                controller->focusRecord(key);
                return shown;
            }
    // The panel tab's title: the product's name (a feed record calls it its title).
    QString name = record.name.value_or(QString()).simplified();
    // The name has been simplified, so one made of blanks alone counts as empty here and the title
    // takes its place.
    if (name.isEmpty())
        name = record.title.value_or(QString()).simplified();
    // The params are moved away here, so the key and the name have to be read from the record
    // before this line.
    auto* sheet = new ProductDetailsModal(std::move(params));
    sheet->setWindowTitle(name);
    NuvexSheetOptions options;
    const QWidget* window = context ? context->window() : nullptr;
    // The sheet may take 95 percent of the window: 855 in a window 900 high. Without a context 800
    // stands in for the window height, which gives 760.
    options.maxHeight = 0.95 * (window ? window->height() : 800);
    options.useRootNavigator = true;
    options.recordKey = key;
    // Starts the show task without waiting for it; its result is not used. The task is passed as a
    // parameter, so the coroutine's frame holds it until it is done. A capture would instead
    // belong to the temporary lambda, which is gone after this statement.
    [](QCoro::Task<toolkit::PageResult> task) -> QCoro::Task<void> { co_await std::move(task); }(
        NuvexBottomSheet::show(sheet, context, options));
    return sheet;
}

// Replaces the opener for all sheets, as it is one static object. Storing an empty function brings
// back the notice in openSellerProfile.
void ProductDetailsModal::setSellerProfileOpener(SellerProfileOpener opener) {
    sellerProfileOpener() = std::move(opener);
}

// The enclosing bottom sheet decides when there is one; the theme is the fallback for a sheet
// shown without such a scope.
bool ProductDetailsModal::isDark() const {
    if (const NuvexBottomSheetScope* scope = NuvexBottomSheetScope::of(this))
        return scope->isDark();
    return !NuvexTheme::isLight(this);
}

// Qt sends this event each time the widget is shown, so startUp can be called more than once in
// the life of one sheet.
void ProductDetailsModal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->startUp();
}

void ProductDetailsModal::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

// Places the body and the bar by hand, as the sheet has no layout of its own. It runs on a resize
// and at the end of a rebuild, because a new body starts without a useful geometry. In a sheet
// lower than the bar, the body gets height 0 instead of a negative one.
void ProductDetailsModal::layoutChildren() {
    // The body ends where the sticky bar begins: what is scrolled into view (a variant's price,
    // a focused field) is never under the bar.
    if (m_body)
        m_body->setGeometry(0, 0, width(), std::max(0, height() - actionBarHeight));
    m_actionBar->setGeometry(0, height() - actionBarHeight, width(), actionBarHeight);
    // A body made by a rebuild is a newer child and would lie above the bar, so the bar is lifted
    // again.
    m_actionBar->raise();
}

void ProductDetailsModal::closeSheet() {
    NuvexBottomSheet::hide(this);
}

void ProductDetailsModal::openFullscreenImageViewer(const QList<catalogue::ImageEntry>& images, int initialIndex) {
    FullscreenProductImageViewer::open(this, images, initialIndex);
}

void ProductDetailsModal::openSellerProfile() {
    // A product without a seller name has no profile to open (not the user called "Seller").
    if (!m_state->hasSellerUsername())
        return;
    const QString name = m_state->sellerUsername();
    // The opener set from outside goes first and gets the user name for both of its text
    // arguments. Without one, the user sees a notice instead of a tap that does nothing.
    if (sellerProfileOpener()) {
        sellerProfileOpener()(this, name, name);
        return;
    }
    qDebug().noquote() << "ℹ️ Seller profile is not available yet";
    TopNotification::info(this, AppLocalizations::of(this).t(QStringLiteral("seller_profile_not_available_yet")));
}

// Runs once, from the constructor. The label and the press handler are left to rebuild, since they
// depend on the record. The margins of 16 and 32 and the 48 of the button add up to a natural
// height of 96.
QWidget* ProductDetailsModal::buildActionBar() {
    QPointer<ProductDetailsModal> self(this);
    auto* bar = new ActionBarSurface([self] { return self && self->isDark(); });
    bar->setObjectName(QStringLiteral("productActionBar"));
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(24, 16, 24, 32);
    m_action = new NuvexButton({.label = QString(), .width = NuvexButton::unboundedWidth, .height = 48}, bar);
    m_action->setObjectName(QStringLiteral("productActionButton"));
    // The sheet opens with its main action in hand.
    NuvexFocus::setFirstFocus(m_action);
    layout->addWidget(m_action);
    return bar;
}

void ProductDetailsModal::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || m_languagePending)
        return;
    // Several language events can arrive before the queued call runs; the flag folds them into one
    // rebuild. Queuing also moves the replacement of the child widgets out of the delivery of the
    // event itself.
    m_languagePending = true;
    QPointer<ProductDetailsModal> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        // Cleared before the rebuild, so that a language change arriving during it can queue
        // another one.
        self->m_languagePending = false;
        self->rebuild();
    }, Qt::QueuedConnection);
}

// Brings the whole sheet in line with the state: first the action button, then a new body in place
// of the old one. Nothing inside the body is updated in place, so pointers to its widgets must not
// be kept past this call.
void ProductDetailsModal::rebuild() {
    product_ui::BuildScope scope(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = isDark();
    // The action bar follows the record on screen, also while loading.
    if (m_state->isOutOfStock()) {
        m_action->setLabel(l10n.outOfStock2());
        // The empty handler removes the one an earlier rebuild may have set, so a product that has
        // just sold out cannot open the quantity sheet.
        m_action->setOnPressed({});
    } else {
        m_action->setLabel(l10n.addToCart());
        // A screen reader hears what the press buys at: the price and its unit, as shown above.
        const product_values::SheetVariant* variant = m_state->sheetVariant();
        const QString unit = m_state->priceUnitText();
        // Without a variant a default Money is formatted, the same fallback the price in
        // buildTitleBlock uses.
        const QString price = m_state->formatPrice(variant ? variant->price : Money());
        m_action->setAccessibleDescription(unit.isEmpty() ? price : price + QStringLiteral(" / ") + unit);
        QPointer<ProductDetailsModal> self(this);
        m_action->setOnPressed([self] {
            if (self)
                self->showQuantityBottomSheet();
        });
    }

    // Has to be read before the old scroll area is let go. It stays 0 when the old body was the
    // loading box or when there was none.
    int scrollValue = 0;
    if (m_scroll)
        scrollValue = m_scroll->verticalScrollBar()->value();
    if (m_body) {
        // A rebuild may be set off from inside the old body, for instance by a tap on a chip.
        // deleteLater keeps that widget alive until control is back in the event loop, and hiding
        // it stops it from showing beside its replacement.
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
        m_scroll = nullptr;
        m_content = nullptr;
    }
    if (m_state->isLoading) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("productLoading"));
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(new GranivoLoadingIndicator(80, box), 0, Qt::AlignCenter);
        m_body = box;
    } else {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("productScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        // The content takes the viewport's width, which is why no horizontal scroll bar is needed.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        GranivoDesktopLayout::applyScrollPhysics(m_scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
        m_content = buildContent(dark);
        m_content->setAutoFillBackground(false);
        m_scroll->setWidget(m_content);
        m_body = m_scroll;
    }
    m_body->show();
    layoutChildren();
    if (m_scroll) {
        // A scroll bar clamps values to its range, so the content needs its size before the old
        // position is put back. If the new content is shorter, the position ends at the new
        // maximum.
        m_content->adjustSize();
        m_scroll->verticalScrollBar()->setValue(scrollValue);
    }
    // Stored after the chips are built. Set any earlier, it would equal the present choice, and
    // the chips would start at their targets without a visible change.
    m_lastSelectedVariant = m_state->selectedVariantIndex;
}

// Stacks the sections from top to bottom. Most gaps are added whether or not the section before
// them is there: without a location, the 32 above it and the 24 below leave 56 between divider and
// stock badge.
QWidget* ProductDetailsModal::buildContent(bool dark) {
    const product_values::SheetVariant* variant = m_state->sheetVariant();
    qDebug().noquote() << "🧾 Product sheet" << m_state->sheetProduct().idText.value_or(QString()) << "variant"
                       << (variant ? QString::number(m_state->selectedVariantIndex) : QStringLiteral("none"));
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("productContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto add = [&](QWidget* w, bool padded = true) {
        column->addWidget(padded ? sidePadded(w) : w);
    };
    auto space = [&](int h) { column->addSpacing(h); };

    // The 32 pixel gap belongs to the picture and goes with it when the record has none.
    if (QWidget* image = buildImageArea(dark)) {
        add(image, false);
        space(32);
    }
    // A single variant leaves nothing to choose, so the selector needs at least two.
    if (m_state->loadedVariantCount() > 1)
        add(buildVariantSelector(dark));
    space(24);
    add(buildTitleBlock(dark));
    space(32);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    // A plain QWidget paints no background by itself; filling from the palette's Window colour is
    // what makes the line visible.
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xE6, 0xE6, 0xE6));
    divider->setPalette(pal);
    add(divider);
    space(32);
    if (!m_state->locationText().isEmpty())
        add(buildLocationCard(dark));
    space(24);
    add(buildStockBadge());
    space(40);
    // This test is also the guard for buildDescription, which uses the variant without checking it
    // again.
    if (variant && !variant->longDesc.value_or(QString()).isEmpty())
        add(buildDescription(dark));
    space(40);
    add(buildSellerCard(dark));
    space(40);
    // From here on a builder with no data returns a hidden widget instead of null, so its result
    // can be added without a test.
    add(buildProductDetailsTable(dark));
    space(40);
    add(buildNutritionTable(dark));
    space(40);
    add(buildIngredientsSection(dark));
    space(40);
    add(buildShippingInfo(dark));
    space(140);
    // The scroll area stretches short content to its own height; the stretch takes up the surplus
    // so that the sections do not spread apart.
    column->addStretch(1);
    return content;
}

// Chooses between a gallery of the record's images, a single picture from its image address, and
// null when it has neither. The heart is laid over the result for a signed-in user.
QWidget* ProductDetailsModal::buildImageArea(bool dark) {
    const product_values::SheetProduct& product = m_state->sheetProduct();
    QPointer<ProductDetailsModal> self(this);
    QWidget* base = nullptr;
    if (!product.images.isEmpty()) {
        const QList<catalogue::ImageEntry> shown = m_state->shownImages();
        // The index lives in the state and can outlast the list it was made for. Index 4 with
        // three pictures goes back to 0.
        if (m_state->currentImageIndex >= shown.size())
            m_state->currentImageIndex = 0;
        auto* gallery = new ProductImageGallery(shown, m_state->currentImageIndex, {.cornerRadius = 24, .singlePicture = false});
        // This is also where OverlayBox takes its fixed height from, so it has to be set before
        // the box is made.
        gallery->setMinimumHeight(360);
        connect(gallery, &ProductImageGallery::currentIndexChanged, this, [self](int index) {
            if (self)
                self->m_state->setCurrentImageIndex(index);
        });
        // The handler holds its own copy of the list, so the index refers to the pictures this
        // gallery was built with, even if the state has moved on since.
        connect(gallery, &ProductImageGallery::pageTapped, this, [self, shown](int index) {
            if (self)
                self->openFullscreenImageViewer(shown, index);
        });
        base = gallery;
    } else if (product.imageUrl) {
        // The address is wrapped into a list of one, which lets the same gallery and full-screen
        // viewer serve both cases.
        const QList<catalogue::ImageEntry> one{catalogue::ImageEntry::withSource(*product.imageUrl)};
        auto* picture = new ProductImageGallery(one, 0, {.cornerRadius = 28, .singlePicture = true});
        picture->setMinimumHeight(320);
        connect(picture, &ProductImageGallery::pageTapped, this, [self, one](int) {
            if (self)
                self->openFullscreenImageViewer(one, 0);
        });
        base = picture;
    } else {
        return nullptr;
    }
    Q_UNUSED(dark);
    QWidget* heart = nullptr;
    if (m_state->isLoggedIn) {
        QPointer<ProductDetailsModalState> state(m_state);
        heart = new HeartButton(m_state->isFavorite, m_state->titleText(), [state] {
            if (state)
                state->toggleFavorite();
        }, nullptr);
    }
    auto* area = new OverlayBox(base, heart, nullptr);
    area->setObjectName(QStringLiteral("productImageArea"));
    return area;
}

QWidget* ProductDetailsModal::buildVariantSelector(bool dark) {
    const qsizetype variants = m_state->loadedVariantCount();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("variantSelector"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(product_ui::sectionTitle(l10n::upperCase(AppLocalizations::of(this).variant(), this), dark, box));
    auto* strip = new QScrollArea(box);
    strip->setFrameShape(QFrame::NoFrame);
    // Room for a chip of 56 and the row's margins of 2 above and 2 below.
    strip->setFixedHeight(60);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    rowLayout->setSpacing(8);
    // The chips' handlers hold the state weakly and not the sheet, since choosing a variant is the
    // state's business.
    QPointer<ProductDetailsModalState> state(m_state);
    const QList<product_values::SheetVariant>& sheetVariants = m_state->sheetProduct().variants;
    for (int i = 0; i < variants; ++i) {
        // A list shorter than the count yields an empty variant here instead of a read past its
        // end.
        const product_values::SheetVariant v = sheetVariants.value(i);
        auto* chip = new VariantChip(m_state->variantChipTitle(i), v.unit.value_or(QString()), m_state->formatPrice(v.price),
                                     i == m_lastSelectedVariant, i == m_state->selectedVariantIndex, dark,
                                     [state, i] {
                                         if (state)
                                             state->selectVariant(i);
                                     },
                                     row);
        rowLayout->addWidget(chip);
    }
    rowLayout->addStretch(1);
    strip->setWidget(row);
    DesktopScrollBehavior::apply(strip);
    column->addWidget(strip);
    return box;
}

QWidget* ProductDetailsModal::buildTitleBlock(bool dark) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = label(m_state->titleText(), 32, 800, ink, box, -0.8);
    title->setObjectName(QStringLiteral("productTitle"));
    NuvexAccessibility::markHeading(title);
    column->addWidget(title);
    const QString subtitle = m_state->subtitleText();
    if (!subtitle.isEmpty()) {
        column->addSpacing(8);
        auto* sub = label(subtitle, 16, 500, product_ui::grey(dark), box);
        sub->setObjectName(QStringLiteral("productSubtitle"));
        column->addWidget(sub);
    }
    // The title block ends here; the price line follows after its gap.
    column->addSpacing(24);
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(0);
    const product_values::SheetVariant* variant = m_state->sheetVariant();
    // Without a variant the default Money is shown here too. Price and unit are both aligned to
    // the bottom, so the unit at size 20 sits at the foot of the price at 48 and not at its
    // middle.
    auto* price = label(m_state->formatPrice(variant ? variant->price : Money()), 48, 800, ink, box, -1.2, false);
    price->setObjectName(QStringLiteral("productPrice"));
    priceRow->addWidget(price, 0, Qt::AlignBottom);
    const QString unit = m_state->priceUnitText();
    if (!unit.isEmpty()) {
        auto* unitLabel = label(QStringLiteral(" / ") + unit, 20, 600, product_ui::grey(dark), box, std::nullopt, false);
        unitLabel->setObjectName(QStringLiteral("productPriceUnit"));
        priceRow->addWidget(unitLabel, 0, Qt::AlignBottom);
    }
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    return box;
}

QWidget* ProductDetailsModal::buildLocationCard(bool dark) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new ProductIconWidget(ProductIcon::Location, 24, ink), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(product_ui::sectionTitle(AppLocalizations::of(this).pickupLocation(), dark, inner));
    auto* text = label(m_state->locationText(), 15, 600, ink, inner);
    text->setObjectName(QStringLiteral("locationText"));
    texts->addWidget(text);
    row->addLayout(texts, 1);
    auto* card = new product_ui::Surface(inner, product_ui::cardFill(dark), 18, QMargins(16, 14, 16, 14));
    card->setObjectName(QStringLiteral("locationCard"));
    return card;
}

// Takes no dark flag, since its red or green is the same in both themes. The colour and the icon
// follow isOutOfStock, while the words come from getStockText.
QWidget* ProductDetailsModal::buildStockBadge() {
    const bool out = m_state->isOutOfStock();
    const QColor color = out ? kRed : kGreen;
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ProductIconWidget(out ? ProductIcon::CrossCircle : ProductIcon::CheckCircle, 18, color));
    auto* text = label(m_state->getStockText(), 14, 700, color, inner, std::nullopt, false);
    text->setObjectName(QStringLiteral("stockText"));
    row->addWidget(text);
    QColor fill = color;
    // The background is the text's own colour at 12 percent opacity, so the two cannot drift apart
    // when a colour is changed.
    fill.setAlphaF(0.12f);
    auto* pill = new product_ui::Surface(inner, fill, 16, QMargins(14, 7, 16, 7));
    pill->setObjectName(QStringLiteral("stockBadge"));
    // The column would pull the pill to full width; inside this holder the stretch takes the spare
    // room and the pill keeps its natural size.
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(pill);
    h->addStretch(1);
    return holder;
}

// Requires a variant, which is dereferenced below without a test; buildContent calls this after
// checking the variant and its text.
QWidget* ProductDetailsModal::buildDescription(bool dark) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("productDescription"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(product_ui::sectionTitle(l10n::upperCase(AppLocalizations::of(this).description(), this), dark, box));
    auto* text = label(m_state->sheetVariant()->longDesc.value_or(QString()), 16, 400, ink, box);
    text->setObjectName(QStringLiteral("descriptionText"));
    column->addWidget(text);
    return box;
}

QWidget* ProductDetailsModal::buildSellerCard(bool dark) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QString username = m_state->sellerUsername();
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new SellerAvatar(m_state->sellerProfilePic, dark, inner));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(product_ui::sectionTitle(l10n::upperCase(AppLocalizations::of(this).seller(), this), dark, inner));
    // With a business name, that name is the large line and the user name a small one beneath.
    // Without it, the user name moves up to the large line, or the word for seller if there is no
    // usable user name.
    if (m_state->sellerBusinessName) {
        auto* business = label(*m_state->sellerBusinessName, 17, 800, ink, inner);
        business->setObjectName(QStringLiteral("sellerBusinessName"));
        texts->addWidget(business);
        auto* handle = label(QStringLiteral("@") + username, 13, 500, product_ui::grey(dark), inner);
        handle->setObjectName(QStringLiteral("sellerHandle"));
        texts->addWidget(handle);
    } else {
        const bool named = m_state->hasSellerUsername();
        auto* handle = label(named ? QStringLiteral("@") + username : AppLocalizations::of(this).seller(), 17, 800, ink, inner);
        handle->setObjectName(QStringLiteral("sellerHandle"));
        texts->addWidget(handle);
    }
    row->addLayout(texts, 1);
    // Stays empty without a usable user name, and the chevron is left out under the same
    // condition, so the card does not promise a profile it cannot open.
    std::function<void()> open;
    if (m_state->hasSellerUsername()) {
        row->addWidget(new ProductIconWidget(ProductIcon::ChevronRight, 20, product_ui::grey(dark)));
        QPointer<ProductDetailsModal> self(this);
        open = [self] {
            if (self)
                self->openSellerProfile();
        };
    }
    auto* card = new product_ui::Surface(inner, product_ui::cardFill(dark), 20, QMargins(16, 14, 16, 14), std::move(open));
    card->setObjectName(QStringLiteral("sellerCard"));
    return card;
}
