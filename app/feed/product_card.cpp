/*
 * Draws one product as a card with picture, name, price, seller and heart button, and holds the
 * icon and text helpers for it. The constructor copies the product's fields; takeTexts() works out
 * price and category again when the page redraws or the language changes. paintLayer() paints the
 * resting look into a cached pixmap, and paintEvent() adds the hover, press and focus marks on
 * top. New texts or a new picture must go through invalidateLayer(), since update() alone would
 * show the old pixmap. Pictures come from inline data, the loader's cache or, later, its finished
 * signal.
 */
#include "feed/product_card.h"
#include "kit/kit_accessibility.h"

#include <cmath>

#include <QFocusEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "l10n/app_localizations.h"
#include "toolkit/image_loader.h"
#include "kit/nuvex_theme.h"
#include "services/favourites_store.h"
#include "feed/values/product_views_host.h"
#include "services/record_readers.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

// ---------------------------------------------------------------------------------------------
// Icons and text helpers

toolkit::Glyph feedGlyph(FeedIcon icon) {
    using M = toolkit::MaterialIcon;
    switch (icon) {
    // The set has the bag only filled.
    case FeedIcon::Bag:
    case FeedIcon::BagOutline: return M::ShoppingBag;
    case FeedIcon::LeafCycle: return M::Compost;
    case FeedIcon::Tag: return M::LocalOffer;
    case FeedIcon::Location: return M::Place;
    case FeedIcon::Arrow: return M::ArrowForward;
    case FeedIcon::Box: return M::Inventory2;
    case FeedIcon::Cart: return M::ShoppingCart;
    case FeedIcon::Eye: return M::Visibility;
    case FeedIcon::Heart: return M::Favorite;
    case FeedIcon::HeartOutline: return M::FavoriteBorder;
    case FeedIcon::People: return M::PeopleOutline;
    case FeedIcon::Search: return M::Search;
    }
    // Reached only by a value without a case above; the caller then gets a default-constructed
    // glyph.
    return {};
}

// The glyph takes the shorter side as its size, so a box that is not square does not enlarge it
// past its edges.
void paintFeedIcon(QPainter& p, const QRectF& box, FeedIcon icon, const QColor& color) {
    feedGlyph(icon).paint(p, box, std::min(box.width(), box.height()), color);
}

namespace {
// Lays out text into at most maxLines lines of the given width; the last line takes the rest,
// elided. Returns the lines' texts.
QStringList breakLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible, but splits a single word that is wider than the line
    // instead of letting it run over.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are read, because it decides
        // how much text the line takes.
        line.setLineWidth(width);
        // With maxLines 2, the first line is stored as laid out; at the second, size() is 1, so
        // everything from that line's start to the end of the text is joined and elided. Text that
        // fits comes back from elidedText() unchanged.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}
} // namespace

// Counts the lines the text really needs, using the same breaking as paintElidedLines(), so the
// result equals the height that function returns. Empty text or no width gives 0.
qreal elidedLinesHeight(const QString& text, const QFont& font, qreal width, int maxLines) {
    return breakLines(text, font, width, maxLines).size() * QFontMetricsF(font).height();
}

// Only the left, top and width of rect are used: its height neither limits nor clips the lines,
// and a caller may pass 0. Returns the height of the lines drawn.
qreal paintElidedLines(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                       int maxLines, Qt::Alignment align) {
    const QStringList lines = breakLines(text, font, rect.width(), maxLines);
    const QFontMetricsF metrics(font);
    p.save();
    p.setFont(font);
    p.setPen(color);
    qreal y = rect.top();
    for (const QString& line : lines) {
        p.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()), int(align | Qt::AlignVCenter), line);
        y += metrics.height();
    }
    p.restore();
    return y - rect.top();
}

void paintCoverMedia(QPainter& p, const QRectF& area, const QImage& image) {
    if (image.isNull() || area.isEmpty())
        return;
    // The larger ratio makes the picture fill the area on both sides, and the excess is cropped
    // evenly. For a 200 x 100 area and a 400 x 400 image the scale is max(0.5, 0.25) = 0.5, the
    // visible part is 400 x 200 and the source starts at (0, 100).
    const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF shown(area.width() / scale, area.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    p.drawImage(area, image, source);
}

// ---------------------------------------------------------------------------------------------
// Favourite button

FavoriteHeartButton::FavoriteHeartButton(int diameter, int heartSize, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_heart(heartSize) {
    setFixedSize(diameter, diameter);
    setObjectName(QStringLiteral("FavoriteHeartButton"));
    // The button is reached with the Tab key; a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    // A toggle: pressed while the product is a favourite.
    NuvexAccessibility::setChecked(this, false);
}

// Changes only what the button shows and reports to assistive tools. The favourite itself is
// changed through the host, and the card's refresh() brings the result back here.
void FavoriteHeartButton::setFavorite(bool favorite) {
    if (m_favorite == favorite)
        return;
    m_favorite = favorite;
    NuvexAccessibility::setChecked(this, favorite);
    update();
}

void FavoriteHeartButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge of the circle inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    // The shadow goes first, one pixel lower, so the circle painted next leaves only a thin rim of
    // it visible at the bottom.
    p.drawEllipse(circle.translated(0, 1));
    p.setBrush(isPressed() ? QColor(0xEE, 0xEE, 0xEE) : isHovered() ? QColor(0xF7, 0xF7, 0xF7) : QColor(Qt::white));
    p.drawEllipse(circle);
    const QRectF heart(circle.center().x() - m_heart / 2.0, circle.center().y() - m_heart / 2.0 + 0.5, m_heart, m_heart);
    if (m_favorite)
        paintFeedIcon(p, heart, FeedIcon::Heart, QColor(0xE5, 0x39, 0x35));
    else
        paintFeedIcon(p, heart, FeedIcon::HeartOutline, QColor(0x22, 0x22, 0x22));
    // Inside the circle: a ring round it lay outside the button, where nothing of it showed.
    if (hasKeyboardFocus())
        toolkit::paintFocusRing(p, circle.adjusted(3.75, 3.75, -3.75, -3.75), circle.width() / 2 - 3.75, Qt::black);
}

// ---------------------------------------------------------------------------------------------
// Card

namespace {
constexpr qreal kRadius = 24;   // NuvexTheme::borderRadiusXL

toolkit::TextStyle textStyle(qreal size, int weight) { return toolkit::TextStyle{size, weight, {}, 0}; }

} // namespace

// The product must not be null, as its fields are read right away. They are read through m_product
// because the parameter has been moved from. The host may be null: each use of host() in the card
// checks for it.
ProductCard::ProductCard(ProductViewsHost* viewsHost, catalogue::ProductPtr product, bool wide, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_host(viewsHost), m_hostLife(dynamic_cast<QObject*>(viewsHost)),
      m_product(std::move(product)), m_wide(wide) {
    ProductViewsHost* const state = this->host();
    setObjectName(QStringLiteral("ProductCard"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const catalogue::Product& p = *m_product;
    m_id = p.id;
    m_name = p.name;
    m_source = p.imageUrl;
    m_unit = p.unit;
    m_seller = p.cardSeller;
    m_organic = p.organic;
    // Only a wide card copies these facts, and only the wide branch of paintLayer() draws them.
    if (m_wide) {
        m_stock = p.totalStock;
        m_always = p.alwaysAvailable;
        m_views = p.views;
        m_place = p.city;
        // The text "null" counts as no delivery term, just like an empty one; "fob" becomes "FOB".
        m_incoterm = p.incoterm.isEmpty() || p.incoterm == QLatin1String("null") ? QString() : p.incoterm.toUpper();
        m_minOrder = p.minOrder;
    }
    const int diameter = m_wide ? 30 : 28;
    m_heart = new FavoriteHeartButton(diameter, m_wide ? 14 : 13, this);
    // The tap does not set the heart directly. It asks the host to toggle the favourite, and the
    // heart changes when the store reports this product's id.
    connect(m_heart, &toolkit::InteractiveWidget::tapped, this, [this] {
        toolkit::Haptics::lightImpact();
        if (ProductViewsHost* h = host())
            h->toggleFavourite(m_id);
    });
    // Needs the name, unit and seller copied above and the heart created, since it sets the
    // heart's accessible name too.
    takeTexts();
    // The heart follows this product's favourite record, not the page's redraws.
    if (state)
        connect(&state->favouritesStore(), &FavouritesStore::productsChanged, this, [this](const QList<qint64>& ids) {
            if (ids.contains(m_id))
                refresh();
        });
    refresh();
    resolvePicture();
}

// Recomputes price and category and returns true if they differ from those held, or if the card
// has no accessible name yet. The heart's name is updated before the early return, because a new
// language can change it while price and category stay the same.
bool ProductCard::takeTexts() {
    ProductViewsHost* const state = host();
    const catalogue::Product& p = *m_product;
    // A price range over the variants wins over the host's display price. Without either, the
    // price stays empty.
    QString price;
    if (const std::optional<QString> range = catalogue::variantPriceRange(p))
        price = *range;
    else if (state)
        price = state->displayPrice(p);
    const QString category = !m_wide || p.category.isEmpty() || !state ? QString() : state->categoryName(p.category);
    // Which product: every card has its heart.
    if (const QString heart = AppLocalizations::of(this).a11yFavorite() + QStringLiteral(", ") + m_name; m_heart->accessibleName() != heart)
        m_heart->setAccessibleName(heart);
    // The check on the accessible name lets the first call through even when price and category
    // are both empty, so the card still gets its name.
    if (price == m_price && category == m_category && !accessibleName().isEmpty())
        return false;
    m_price = price;
    m_category = category;
    // Name "Apples", price "4.50", unit "kg" and seller "farm" read as "Apples, 4.50/kg, @farm".
    // The unit is left out when there is no price.
    QString accessible = m_name;
    if (!m_price.isEmpty())
        accessible += QStringLiteral(", ") + m_price + (m_unit.isEmpty() ? QString() : QStringLiteral("/") + m_unit);
    if (!m_seller.isEmpty())
        accessible += QStringLiteral(", @") + m_seller;
    setAccessibleName(accessible);
    return true;
}

QString ProductCard::sellerLine() const { return m_seller.isEmpty() ? QString() : QStringLiteral("@") + m_seller; }

// Always available wins over the count, so such a product shows as in stock even at 0. Otherwise a
// count below 1 gives no text, and the facts row leaves the item out.
QString ProductCard::stockText() const {
    if (m_always)
        return AppLocalizations::of(this).inStock();
    if (m_stock < 1)
        return {};
    return AppLocalizations::of(this).stockLeft(m_stock);
}

// A minimum of 1 restricts nothing and is not shown.
QString ProductCard::minOrderText() const {
    return m_minOrder > 1 ? AppLocalizations::of(this).minOrderCount(m_minOrder) : QString();
}

QString ProductCard::viewsText() const { return m_views > 0 ? QString::number(m_views) : QString(); }

// Brings the heart and the texts up to date. The heart is a child widget that paints itself, so a
// changed favourite leaves the cached layer valid; only changed texts discard it.
void ProductCard::refresh() {
    ProductViewsHost* const h = host();
    const bool signedIn = h && h->isSignedIn();
    m_heart->setVisible(signedIn);
    m_heart->setFavorite(h && h->favouritesStore().isFavourite(m_id));
    // The page redraws its cards on a new currency or number format: only the texts change.
    if (takeTexts())
        invalidateLayer();
}

// The size goes into the loader's calls along with the address, so lookup, failure check, key and
// request must all use this same value. It depends on the card's kind and source, not on its
// current width, so resizing the card does not ask for another picture.
QSize ProductCard::decodeSize() const {
    const bool data = m_source.startsWith(QLatin1String("data:image"));
    if (data)
        return m_wide ? QSize(240, 240) : QSize(140, 140);
    return m_wide ? QSize(220, 220) : QSize(150, 150);
}

void ProductCard::setPicturesDeferred(bool deferred) {
    if (m_deferred == deferred)
        return;
    m_deferred = deferred;
    // Ending the deferral starts the load that was held back; a card that already has its picture
    // keeps it.
    if (!deferred && m_pictureKind == Picture::Placeholder)
        resolvePicture();
}

// Tries inline data first, then the loader's cache, and requests the picture only if neither
// applies and no earlier load failed. Whenever it returns without a picture, the placeholder
// stays.
void ProductCard::resolvePicture() {
    if (m_deferred || m_source.isEmpty())
        return;
    if (m_source.startsWith(QLatin1String("data:image"))) {
        ProductViewsHost* const h = host();
        if (!h)
            return;
        const std::optional<QByteArray> bytes = h->decodeDataImage(m_source);
        if (!bytes)
            return;
        m_image = ImageLoader::decodeCovering(*bytes, decodeSize());
        if (!m_image.isNull()) {
            m_pictureKind = Picture::Memory;
            invalidateLayer();
        }
        return;
    }
    ImageLoader* loader = ImageLoader::instance();
    const QImage ready = loader->cached(m_source, decodeSize());
    if (!ready.isNull()) {
        m_image = ready;
        m_pictureKind = Picture::Network;
        invalidateLayer();
        return;
    }
    if (loader->hasFailed(m_source, decodeSize()))
        return;
    // Key and connection are set before the request, so a finished signal sent during the request
    // itself would still be matched. This method can run again while a load is pending, and
    // UniqueConnection then keeps the slot from being connected twice.
    m_networkKey = ImageLoader::keyFor(m_source, decodeSize());
    connect(loader, &ImageLoader::finished, this, &ProductCard::onImageLoaded, Qt::UniqueConnection);
    loader->request(m_source, decodeSize());
}

// The loader's signal reaches every waiting card, so the key picks out this card's picture. The
// signal carries no image: it is fetched from the cache, and a null one there leaves the
// placeholder.
void ProductCard::onImageLoaded(const QString& key) {
    if (key != m_networkKey)
        return;
    disconnect(ImageLoader::instance(), &ImageLoader::finished, this, &ProductCard::onImageLoaded);
    const QImage image = ImageLoader::instance()->cached(m_source, decodeSize());
    if (image.isNull())
        return;
    m_image = image;
    m_pictureKind = Picture::Network;
    invalidateLayer();
}

void ProductCard::invalidateLayer() {
    m_layerValid = false;
    update();
}

void ProductCard::onTap() {
    if (ProductViewsHost* h = host())
        h->openProduct(m_product);
}

void ProductCard::focusInEvent(QFocusEvent* e) {
    toolkit::InteractiveWidget::focusInEvent(e);
    // The focus ring is painted over the cached layer, so a repaint is enough and the layer stays
    // valid.
    update();
}

void ProductCard::focusOutEvent(QFocusEvent* e) {
    toolkit::InteractiveWidget::focusOutEvent(e);
    update();
}

void ProductCard::changeEvent(QEvent* e) {
    toolkit::InteractiveWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        invalidateLayer();
    // A new language: the category, the stock and the minimum read again; the picture stays.
    if (e->type() == QEvent::LanguageChange) {
        // The result is ignored on purpose: stock, minimum order, delivery term and the organic
        // badge are translated during painting, so the layer must be redrawn even if price and
        // category did not change.
        takeTexts();
        invalidateLayer();
    }
}

void ProductCard::resizeEvent(QResizeEvent*) {
    placeHeart();
    invalidateLayer();
}

// Must add up to the same steps as y takes in paintLayer(), or the text would leave the card's
// bottom edge. With line heights of 17, 19 and 15 for name, price and small text, a narrow card
// needs 8 + 34 + 2 + 19 + 1 + 15 + 10 = 89, so a card 200 high has a picture 111 high.
qreal ProductCard::textBlockHeight() const {
    const qreal nameH = 2 * QFontMetricsF(toolkit::scaledFont(this, textStyle(m_wide ? 14 : 13, 700))).height();
    const qreal priceH = QFontMetricsF(toolkit::scaledFont(this, textStyle(m_wide ? 16 : 15, 800))).height();
    const qreal smallH = QFontMetricsF(toolkit::scaledFont(this, textStyle(12, 500))).height();
    if (!m_wide)
        return 8 + nameH + 2 + priceH + 1 + smallH + 10;
    // Place, delivery term, facts and seller each keep their line, so the pictures line up.
    return 10 + nameH + 2 + priceH + 4 + 4 * smallH + 3 * 2 + 10;
}

void ProductCard::placeHeart() {
    // On a wide card 220 across, the 30-pixel heart lands at x = 220 - 7 - 30 = 183, y = 7.
    const int inset = m_wide ? 7 : 6;
    m_heart->move(width() - inset - m_heart->width(), inset);
}

void ProductCard::paintPicture(QPainter& p, const QRectF& area) {
    // Painted first so that transparent parts of a picture show the page's background colour.
    p.fillRect(area, NuvexTheme::backgroundColor(this));
    if (m_pictureKind != Picture::Placeholder && !m_image.isNull()) {
        p.save();
        // Data pictures are drawn without smoothing, network ones with a light one.
        p.setRenderHint(QPainter::SmoothPixmapTransform, m_pictureKind == Picture::Network);
        paintCoverMedia(p, area, m_image);
        p.restore();
        return;
    }
    p.fillRect(area, NuvexTheme::surfaceTint(this, 0.05));
    const QRectF icon(area.center().x() - 14, area.center().y() - 14, 28, 28);
    paintFeedIcon(p, icon, FeedIcon::LeafCycle, NuvexTheme::hintColor(this, 0.15));
}

void ProductCard::paintLayer(QPainter& p) {
    const bool dark = !NuvexTheme::isLight(this);
    const QColor ink = NuvexTheme::textColor(this);
    const QRectF all = rect();
    const QPainterPath clip = toolkit::roundedRectPath(all, kRadius);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    p.fillRect(all, dark ? QColor(0x16, 0x16, 0x17) : QColor(0xF6, 0xF6, 0xF4));
    const qreal textH = textBlockHeight();
    // A card shorter than its text gets a picture of height 0, not a negative one.
    const QRectF picture(0, 0, width(), std::max<qreal>(0, height() - textH));
    paintPicture(p, picture);
    const bool showsPicture = m_pictureKind != Picture::Placeholder;
    if (m_wide) {
        if (showsPicture) {
            // The shade runs from clear at the picture's middle to its darkest at the bottom edge,
            // and is left out over the placeholder.
            QLinearGradient shade(picture.left(), picture.center().y(), picture.left(), picture.bottom());
            shade.setColorAt(0, QColor(0, 0, 0, 0));
            shade.setColorAt(1, QColor(0, 0, 0, 70));
            p.fillRect(QRectF(picture.left(), picture.center().y(), picture.width(), picture.height() / 2), shade);
        }
        if (m_organic) {
            const QFont font = toolkit::scaledFont(this, textStyle(11, 700));
            const QFontMetricsF m(font);
            const QString text = AppLocalizations::of(this).organic();
            // The 26 extra pixels are 6 before the icon, 12 for the icon, 2 between it and the
            // text, and 6 after the text. The text rectangle below uses the same 20 on the left
            // and 6 on the right.
            const QRectF badge(8, picture.bottom() - 8 - (m.height() + 6), m.horizontalAdvance(text) + 26, m.height() + 6);
            toolkit::fillRoundedRect(p, badge, badge.height() / 2, QColor(255, 255, 255, 235));
            paintFeedIcon(p, QRectF(badge.left() + 6, badge.center().y() - 6, 12, 12), FeedIcon::LeafCycle,
                          QColor(0x2E, 0x7D, 0x32));
            p.setFont(font);
            p.setPen(QColor(0x1B, 0x1B, 0x1B));
            p.drawText(badge.adjusted(20, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }

    const qreal pad = m_wide ? 12 : 10;
    const qreal w = width() - 2 * pad;
    qreal y = picture.bottom() + (m_wide ? 10 : 8);
    const QFont nameFont = toolkit::scaledFont(this, textStyle(m_wide ? 14 : 13, 700));
    paintElidedLines(p, QRectF(pad, y, w, 0), m_name, nameFont, ink, 2);
    // Moves down by two lines even when the name fills one, as textBlockHeight() reserves both.
    y += 2 * QFontMetricsF(nameFont).height() + 2;

    // Price with the unit on its baseline.
    const QFont priceFont = toolkit::scaledFont(this, textStyle(m_wide ? 16 : 15, 800));
    const QFont unitFont = toolkit::scaledFont(this, textStyle(12, 500));
    const QFontMetricsF pm(priceFont), um(unitFont);
    const qreal baseline = y + pm.ascent();
    const QString unitText = m_unit.isEmpty() ? QString() : QStringLiteral("/") + m_unit;
    // The unit takes at most 45% of the row and the price is elided to the rest. On a narrow card
    // 150 wide, w is 130: a unit 30 wide takes 32 with its gap, which leaves 98 for the price.
    const qreal unitW = unitText.isEmpty() ? 0 : std::min(um.horizontalAdvance(unitText) + 2, w * 0.45);
    const QString price = pm.elidedText(m_price, Qt::ElideRight, w - unitW);
    p.setFont(priceFont);
    p.setPen(ink);
    p.drawText(QPointF(pad, baseline), price);
    if (!unitText.isEmpty()) {
        p.setFont(unitFont);
        p.setPen(NuvexTheme::hintColor(this, 0.55));
        p.drawText(QPointF(pad + pm.horizontalAdvance(price) + 2, baseline), um.elidedText(unitText, Qt::ElideRight, unitW));
    }
    y += pm.height() + (m_wide ? 4 : 1);

    const QFont smallFont = toolkit::scaledFont(this, textStyle(12, 500));
    const QFontMetricsF sm(smallFont);
    const qreal lineH = sm.height();
    const QColor soft = NuvexTheme::hintColor(this, 0.6);
    const qreal iconSize = 13;
    // Centres the icon in the text line and returns where its text starts, 13 + 4 = 17 pixels
    // further right.
    auto iconAt = [&](qreal x, qreal top, FeedIcon icon) {
        paintFeedIcon(p, QRectF(x, top + (lineH - iconSize) / 2, iconSize, iconSize), icon, soft);
        return x + iconSize + 4;
    };
    // Returns the end of the text as shown, not of the space it was offered, so the next item
    // follows closely after a short text.
    auto textAt = [&](qreal x, qreal top, const QString& text, qreal maxW, const QColor& c) {
        p.setFont(smallFont);
        p.setPen(c);
        const QString shown = sm.elidedText(text, Qt::ElideRight, std::max<qreal>(0, maxW));
        p.drawText(QRectF(x, top, maxW, lineH), Qt::AlignVCenter | Qt::AlignLeft, shown);
        return x + sm.horizontalAdvance(shown);
    };
    if (m_wide) {
        const qreal right = pad + w;
        // Place row: the category, then the place with its own marker.
        if (!m_category.isEmpty()) {
            qreal x = iconAt(pad, y, FeedIcon::Tag);
            // With a place to show, the category gets at most 55% of the space. On a card 220
            // wide, right is 208 and x is 29 after the icon, so the category may take 179 * 0.55,
            // about 98 pixels; the place gets whatever the category leaves.
            const qreal share = m_place.isEmpty() ? right - x : (right - x) * 0.55;
            x = textAt(x, y, m_category, share, soft);
            if (!m_place.isEmpty()) {
                x = iconAt(x + 8, y, FeedIcon::Location);
                textAt(x, y, m_place, right - x, soft);
            }
        } else if (!m_place.isEmpty()) {
            const qreal x = iconAt(pad, y, FeedIcon::Location);
            textAt(x, y, m_place, right - x, soft);
        }
        y += lineH + 2;
        if (!m_incoterm.isEmpty()) {
            const qreal x = iconAt(pad, y, FeedIcon::Arrow);
            textAt(x, y, AppLocalizations::of(this).incotermLabel(m_incoterm), right - x, soft);
        }
        y += lineH + 2;
        // Facts: stock, minimum order, and the views at the right end.
        qreal x = pad;
        // The width of the views is worked out first because stock and minimum order, drawn before
        // them, must stop 6 pixels short. Views 20 wide need 13 + 4 + 20 = 37, so with right at
        // 208 they start at 171 and the other texts end by 165.
        qreal viewsW = 0;
        const QString views = viewsText();
        if (!views.isEmpty())
            viewsW = iconSize + 4 + sm.horizontalAdvance(views);
        const QString stock = stockText();
        if (!stock.isEmpty()) {
            x = iconAt(x, y, FeedIcon::Box);
            x = textAt(x, y, stock, right - viewsW - 6 - x, soft);
        }
        const QString minimum = minOrderText();
        if (!minimum.isEmpty()) {
            // The gap of 6 is added only when the stock stands in front; otherwise the minimum
            // order starts at the left edge.
            x = iconAt(stock.isEmpty() ? x : x + 6, y, FeedIcon::Cart);
            textAt(x, y, minimum, right - viewsW - 6 - x, soft);
        }
        if (!views.isEmpty()) {
            const qreal vx = iconAt(right - viewsW, y, FeedIcon::Eye);
            textAt(vx, y, views, right - vx, soft);
        }
        y += lineH + 2;
        // The seller sits at the bottom of the card.
        y = std::max(y, height() - 10 - lineH);
    }
    textAt(pad, y, sellerLine(), w, NuvexTheme::hintColor(this, 0.5));
    // Clipping ends before the border is drawn, so the rounded clip cannot cut into the stroke.
    p.setClipping(false);
    if (!dark)
        toolkit::strokeRoundedRect(p, all, kRadius, 1, NuvexTheme::hintColor(this, 0.06));
    else
        toolkit::strokeRoundedRect(p, all, kRadius, 1, NuvexTheme::hintColor(this, 0.08));
}

void ProductCard::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // The size is compared in device pixels, so moving to a screen with another scale rebuilds the
    // layer too: 200 x 260 at a ratio of 1.5 needs 300 x 390.
    if (!m_layerValid || m_layer.size() != size() * dpr) {
        m_layer = QPixmap(size() * dpr);
        // Set before painting, so that paintLayer() can work in the widget's own coordinates at
        // any scale.
        m_layer.setDevicePixelRatio(dpr);
        m_layer.fill(Qt::transparent);
        QPainter layer(&m_layer);
        paintLayer(layer);
        m_layerValid = true;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, m_layer);
    const QRectF all = rect();
    // These marks change often and lie over the finished layer, so hovering or pressing costs no
    // new text layout. A press replaces the hover tint, while the hover outline can still show
    // with it.
    if (isPressed())
        toolkit::fillRoundedRect(p, all, kRadius, NuvexTheme::hintColor(this, 0.08));
    else if (isHovered())
        toolkit::fillRoundedRect(p, all, kRadius, NuvexTheme::hintColor(this, 0.035));
    if (isHovered())
        toolkit::strokeRoundedRect(p, all, kRadius, 1.2, NuvexTheme::hintColor(this, 0.16));
    if (hasKeyboardFocus())
        toolkit::paintFocusRing(p, all.adjusted(1.5, 1.5, -1.5, -1.5), kRadius, NuvexTheme::ink(this));
}
