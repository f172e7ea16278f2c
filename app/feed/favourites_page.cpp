/*
 * Builds the favourites page: count cards, a two-segment switch and, under it, product rows,
 * seller rows or an empty card. The chosen segment and both lists belong to the host and its
 * stores; the page keeps only a snapshot of what it last built. Taps on the switch, a heart or
 * "Following" go to the host, and the list changes only when render() runs again, compares fresh
 * data with the snapshot and calls rebuildContent() on a difference. Rows copy their texts when
 * constructed, so a changed record means a new row. The sections slide in once, on the first show
 * event.
 */
#include "feed/favourites_page.h"

#include "toolkit/home_render_stats.h"

#include <algorithm>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "toolkit/image_loader.h"
#include "feed/product_card.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "feed/values/feed_host.h"
#include "services/catalogue_store.h"
#include "services/record_readers.h"
#include "toolkit/animation.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"
#include "kit/kit_accessibility.h"

namespace {
// Callers give only size and weight; the other two fields stay empty and 0.
toolkit::TextStyle textStyle(qreal size, int weight) { return toolkit::TextStyle{size, weight, {}, 0}; }

// Titles and counts of this page use Poppins where it is installed.
QFont poppins(const QWidget* context, qreal size, int weight) {
    QFont font = toolkit::scaledFont(context, textStyle(size, weight));
    // Poppins goes first and the families of the scaled font stay behind it, so text still has a
    // fallback where Poppins is missing. Size and weight are those scaledFont() chose.
    font.setFamilies(QStringList{QStringLiteral("Poppins")} + font.families() + QStringList{font.family()});
    return font;
}

// Shared by the cards and both kinds of row. It is asked for during painting, so a repaint is
// enough to pick up the current light or dark look.
QColor cardFill(const QWidget* w) {
    return NuvexTheme::isLight(w) ? QColor(0xF6, 0xF6, 0xF4) : QColor(0x16, 0x16, 0x17);
}

// Used for the card fills, the hover tint and the focus ring alike, so their corners coincide.
constexpr qreal kCardRadius = 18;

// The remove button of a favourite row: the kit's secondary look with a solid red heart.
class RedHeartButton : public NuvexButton {
public:
    // The parameters come from a static function because they are needed before the NuvexButton
    // base exists, when no member may be used yet.
    RedHeartButton(std::function<void()> onPressed, QWidget* parent) : NuvexButton(params(std::move(onPressed)), parent) {}

protected:
    // The colour handed in is ignored, so the heart keeps its red whatever colour the base would
    // draw content in. In a 44 px box the 20 px heart covers 12 to 32 both ways.
    void paintContent(QPainter& p, const QRectF& box, const QColor&) override {
        const QRectF heart(box.center().x() - 10, box.center().y() - 10, 20, 20);
        paintFeedIcon(p, heart, FeedIcon::Heart, QColor(0xE5, 0x39, 0x35));
    }

private:
    static NuvexButtonParams params(std::function<void()> onPressed) {
        NuvexButtonParams p;
        p.onPressed = std::move(onPressed);
        p.isSecondary = true;
        p.width = 44;
        p.height = 44;
        p.padding = QMarginsF(0, 0, 0, 0);
        p.borderRadius = NuvexBorderRadius::circular(12);
        // The button shows only a drawn heart, so this text is what names it for assistive tools.
        p.accessibleName = AppLocalizations::current().t(QStringLiteral("remove_from_favorites"));
        return p;
    }
};

// A count card: icon, the number and its label.
class CountCard : public QWidget {
public:
    // Number and label are passed as functions and called on each paint. A plain update()
    // therefore shows a new count; the card stores no text that could go stale.
    CountCard(FeedIcon icon, std::function<QString()> number, std::function<QString()> label, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_number(std::move(number)), m_label(std::move(label)) {
        setMinimumHeight(112);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 112}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        toolkit::fillRoundedRect(p, rect(), kCardRadius, cardFill(this));
        // Centred vertically: at the height of 112 the circle starts at y = 34 and spans x = 18 to
        // 62. The icon is inset by 11 on each side, which leaves it 22 px, and the text begins at
        // x = 78.
        const QRectF iconCircle(18, (height() - 44) / 2.0, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::textColor(this));
        p.drawEllipse(iconCircle);
        paintFeedIcon(p, iconCircle.adjusted(11, 11, -11, -11), m_icon, NuvexTheme::backgroundColor(this));
        const QFont numberFont = poppins(this, 28, 700);
        const QFont labelFont = toolkit::scaledFont(this, textStyle(13, 500));
        const qreal nh = QFontMetricsF(numberFont).height(), lh = QFontMetricsF(labelFont).height();
        // Number and label are centred as one block. With line heights of 40 and 18, for example,
        // the block starts at (112 - 58) / 2 = 27 and the label at 67.
        const qreal top = (height() - nh - lh) / 2;
        const qreal x = iconCircle.right() + 16;
        toolkit::drawElidedText(p, QRectF(x, top, width() - x - 12, nh), m_number(), numberFont, NuvexTheme::textColor(this),
                                Qt::AlignLeft | Qt::AlignVCenter);
        toolkit::drawElidedText(p, QRectF(x, top + nh, width() - x - 12, lh), m_label(), labelFont,
                                NuvexTheme::hintColor(this, 0.55), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    FeedIcon m_icon;
    std::function<QString()> m_number;
    std::function<QString()> m_label;
};

// The page title: a solid heart and "Favorites".
class FavouritesTitle : public QWidget {
public:
    explicit FavouritesTitle(QWidget* parent) : QWidget(parent) {
        // Measured with the same font paintEvent() uses, so change both together or the title may
        // be cut off. The extra 8 px are free space below the text.
        setFixedHeight(int(QFontMetricsF(poppins(this, 32, 700)).height()) + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = poppins(this, 32, 700);
        const qreal h = QFontMetricsF(font).height();
        // The heart is centred on the text line and then lowered by 2 px: for a line height of 46
        // it starts at y = 10. It ends at x = 30, 12 px before the text.
        paintFeedIcon(p, QRectF(0, (h - 30) / 2 + 2, 30, 30), FeedIcon::Heart, NuvexTheme::textColor(this));
        toolkit::drawElidedText(p, QRectF(42, 0, width() - 42, h), AppLocalizations::of(this).favorites(), font,
                                NuvexTheme::textColor(this), Qt::AlignLeft | Qt::AlignVCenter);
    }
};

// A heading of the chosen list.
class ListHeading : public QWidget {
public:
    ListHeading(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        // The height is fixed from the font that paintEvent() draws with; the two must stay the
        // same.
        setFixedHeight(int(QFontMetricsF(poppins(this, 20, 700)).height()) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        toolkit::drawElidedText(p, QRectF(rect()), m_text, poppins(this, 20, 700), NuvexTheme::textColor(this),
                                Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QString m_text;
};

// The empty card: an icon, a title and a hint, centred.
class EmptyCard : public QWidget {
public:
    EmptyCard(FeedIcon icon, QString title, QString hint, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_title(std::move(title)), m_hint(std::move(hint)) {
        setFixedHeight(220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        toolkit::fillRoundedRect(p, rect(), kCardRadius, cardFill(this));
        paintFeedIcon(p, QRectF(width() / 2.0 - 28, 34, 56, 56), m_icon, NuvexTheme::hintColor(this, 0.35));
        // The title may take one or two lines, so the hint is placed from the height actually
        // used. A title of 22 px puts the hint at 104 + 22 + 6 = 132.
        const qreal used = paintElidedLines(p, QRectF(24, 104, width() - 48, 0), m_title,
                                            toolkit::scaledFont(this, textStyle(18, 700)), NuvexTheme::textColor(this), 2,
                                            Qt::AlignHCenter);
        paintElidedLines(p, QRectF(24, 104 + used + 6, width() - 48, 0), m_hint, toolkit::scaledFont(this, textStyle(14, 400)),
                         NuvexTheme::hintColor(this, 0.55), 2, Qt::AlignHCenter);
    }

private:
    FeedIcon m_icon;
    QString m_title, m_hint;
};

// Holds a section and lets it slide a few pixels up into place while it fades in.
class SlideInSection : public QWidget {
public:
    // Adding the child to the layout also makes this section its parent. The slide distance is
    // reserved as bottom margin from the start, so the resting layout is the same before and after
    // the animation.
    SlideInSection(QWidget* child, QWidget* parent) : QWidget(parent) {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, kSlide);
        m_layout->addWidget(child);
        m_effect = new QGraphicsOpacityEffect(this);
        m_effect->setOpacity(1.0);
        setGraphicsEffect(m_effect);
    }
    void play(int ms) {
        // The start state is set at once, so the section is not seen in its final place before the
        // first animation step.
        setProgress(0);
        toolkit::animate(this, ms, toolkit::curves::easeOutCubic(), [this](qreal t) { setProgress(t); });
    }

private:
    static constexpr int kSlide = 16;
    void setProgress(qreal t) {
        m_effect->setOpacity(t);
        // At t = 1 the effect is switched off, so a section at rest is painted directly instead of
        // through an opacity effect.
        m_effect->setEnabled(t < 1.0);
        // The top margin shrinks as the bottom margin grows and their sum stays 16, so the section
        // keeps its height and those below it do not move. At t = 0.25 the margins are 12 above
        // and 4 below.
        const int top = int(std::round(kSlide * (1 - t)));
        m_layout->setContentsMargins(0, top, 0, kSlide - top);
    }
    QVBoxLayout* m_layout;
    QGraphicsOpacityEffect* m_effect;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Favourite product row

FavoriteProductRow::FavoriteProductRow(FeedHost* host, catalogue::ProductPtr product, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_host(host), m_product(std::move(product)) {
    setObjectName(QStringLiteral("FavoriteProductRow"));
    setFixedHeight(92);
    m_id = m_product->id;
    m_name = m_product->name;
    // The fallback must be in place before the accessible name is put together, so that the
    // painted and the spoken name agree.
    if (m_name.isEmpty())
        m_name = AppLocalizations::of(this).unknownProduct();
    m_seller = host->getSellerName(*m_product);
    m_price = host->displayPrice(*m_product);
    setAccessibleName(m_name + QStringLiteral(", ") + m_price);
    // A local copy lets the heart's callback work with the host and the id alone, without reaching
    // back into this row.
    const qint64 id = m_id;
    m_heart = new RedHeartButton([host, id] { host->toggleFavourite(id); }, this);
    loadPicture(m_product->listImageUrl);
}

// Fills m_image at once from a data URI or the loader's cache, or later when a download finishes.
// While it stays null, whether the source is empty, undecodable or failed, paintEvent() draws the
// bag icon instead.
void FavoriteProductRow::loadPicture(const QString& source) {
    // Twice the 60 px square the picture is painted in, which leaves detail for high-density
    // screens.
    const QSize size(120, 120);
    if (source.isEmpty())
        return;
    if (source.startsWith(QLatin1String("data:image"))) {
        if (const std::optional<QByteArray> bytes = m_host->decodeDataImage(source))
            m_image = ImageLoader::decodeCovering(*bytes, size);
        return;
    }
    ImageLoader* loader = ImageLoader::instance();
    m_image = loader->cached(source, size);
    // A source already marked as failed is not requested again, so rebuilding the list does not
    // repeat hopeless downloads.
    if (!m_image.isNull() || loader->hasFailed(source, size))
        return;
    // The loader is shared and its finished signal reports other pictures too; this key tells the
    // row which one is its own.
    m_networkKey = ImageLoader::keyFor(source, size);
    // Connected before the request is made, so a result reported straight away is not missed. With
    // the row as context object, the connection ends when the row is destroyed.
    connect(loader, &ImageLoader::finished, this, [this, source, size](const QString& key) {
        if (key != m_networkKey)
            return;
        m_image = ImageLoader::instance()->cached(source, size);
        update();
    });
    loader->request(source, size);
}

void FavoriteProductRow::onTap() {
    if (m_host)
        m_host->openProduct(m_product);
}

void FavoriteProductRow::resizeEvent(QResizeEvent*) {
    // The 44 px size and the 16 px right margin are counted again in the text width in
    // paintEvent(); change them in both places.
    m_heart->setGeometry(width() - 16 - 44, (height() - 44) / 2, 44, 44);
}

void FavoriteProductRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    toolkit::fillRoundedRect(p, rect(), kCardRadius, cardFill(this));
    // The tint lies over the card fill and under the content. Pressing doubles it from 0.035 to
    // 0.07, but only while the pointer is over the row.
    if (isHovered())
        toolkit::fillRoundedRect(p, rect(), kCardRadius, NuvexTheme::hintColor(this, isPressed() ? 0.07 : 0.035));
    const QRectF picture(16, (height() - 60) / 2.0, 60, 60);
    // The rounded clip is meant for the picture alone. Without the matching restore() the texts
    // and the focus ring would be clipped away.
    p.save();
    p.setClipPath(toolkit::roundedRectPath(picture, 12));
    p.fillRect(picture, NuvexTheme::surfaceTint(this, 0.06));
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintCoverMedia(p, picture, m_image);
    } else {
        paintFeedIcon(p, picture.adjusted(18, 18, -18, -18), FeedIcon::BagOutline, NuvexTheme::hintColor(this, 0.4));
    }
    p.restore();
    const qreal x = picture.right() + 14;
    // Leaves out the right margin, the heart and a 12 px gap. In a row 400 px wide the text starts
    // at x = 90 and is 238 px wide, so it ends at 328, and the heart begins at 340.
    const qreal w = width() - x - 16 - 44 - 12;
    const QFont nameFont = toolkit::scaledFont(this, textStyle(16, 600));
    const QFont sellerFont = toolkit::scaledFont(this, textStyle(14, 400));
    const QFont priceFont = toolkit::scaledFont(this, textStyle(15, 600));
    const qreal nh = QFontMetricsF(nameFont).height(), sh = QFontMetricsF(sellerFont).height(),
                ph = QFontMetricsF(priceFont).height();
    // The 4 stands for the two gaps of 2 px between the three lines. With line heights of 20, 18
    // and 19 the block starts at (92 - 57 - 4) / 2 = 15.5.
    qreal y = (height() - nh - sh - ph - 4) / 2;
    toolkit::drawElidedText(p, QRectF(x, y, w, nh), m_name, nameFont, NuvexTheme::textColor(this), Qt::AlignLeft | Qt::AlignVCenter);
    y += nh + 2;
    toolkit::drawElidedText(p, QRectF(x, y, w, sh), m_seller, sellerFont, NuvexTheme::hintColor(this, 0.55),
                            Qt::AlignLeft | Qt::AlignVCenter);
    y += sh + 2;
    toolkit::drawElidedText(p, QRectF(x, y, w, ph), m_price, priceFont, NuvexTheme::textColor(this), Qt::AlignLeft | Qt::AlignVCenter);
    // Drawn last so nothing covers it, and inset by 1.5 px so the stroke is not cut off at the
    // widget's edge.
    if (hasKeyboardFocus())
        toolkit::paintFocusRing(p, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kCardRadius, NuvexTheme::ink(this));
}

// ---------------------------------------------------------------------------------------------
// Followed seller row

FollowedSellerRow::FollowedSellerRow(FeedHost* host, favourites::FollowedSeller seller, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FollowedSellerRow"));
    const QString username = seller.username;
    // An empty username gives "?" in the circle and the localized "unknown" as name; "mira" gives
    // "M" and "mira".
    m_initial = username.isEmpty() ? QStringLiteral("?") : username.left(1).toUpper();
    m_name = username.isEmpty() ? AppLocalizations::of(this).unknown() : username;
    m_bio = seller.bio;
    setAccessibleName(m_name);   // the name is painted, not a label
    NuvexButtonParams p;
    p.label = AppLocalizations::of(this).following();
    // The callback keeps its own copy of the seller, since the constructor's parameter is gone by
    // the time the button is pressed.
    p.onPressed = [host, seller] { host->unfollowSeller(seller); };
    p.height = 36;
    p.padding = QMarginsF(16, 0, 16, 0);
    m_button = new NuvexButton(p, this);
    // sizeHint() depends on m_bio, so this must come after the bio is stored.
    setFixedHeight(sizeHint().height());
}

QSize FollowedSellerRow::sizeHint() const {
    const qreal nh = QFontMetricsF(toolkit::scaledFont(this, textStyle(16, 600))).height();
    // Space for two bio lines is reserved even if the bio needs one, because the row's width, and
    // so the wrapping, is not considered here. With a name line of 20 and bio lines of 17 the text
    // needs 20 + 36 = 56 and the row is 96 high; without a bio the 50 px circle decides and it is
    // 90.
    const qreal bh = m_bio.isEmpty() ? 0 : 2 * QFontMetricsF(toolkit::scaledFont(this, textStyle(14, 400))).height() + 2;
    return {400, int(std::max<qreal>(50, nh + bh)) + 40};
}

void FollowedSellerRow::resizeEvent(QResizeEvent*) {
    // The button's width follows its translated label, so it is asked for here rather than fixed.
    // paintEvent() reads the resulting width to know where the text must end.
    const QSize hint = m_button->sizeHint();
    m_button->setGeometry(width() - 20 - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
}

void FollowedSellerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    toolkit::fillRoundedRect(p, rect(), kCardRadius, cardFill(this));
    const QRectF circle(20, (height() - 50) / 2.0, 50, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(NuvexTheme::textColor(this));
    p.drawEllipse(circle);
    p.setFont(toolkit::scaledFont(this, textStyle(20, 700)));
    p.setPen(NuvexTheme::backgroundColor(this));
    p.drawText(circle, Qt::AlignCenter, m_initial);
    const qreal x = circle.right() + 14;
    const qreal w = width() - x - 20 - m_button->width() - 12;
    const QFont nameFont = toolkit::scaledFont(this, textStyle(16, 600));
    const QFont bioFont = toolkit::scaledFont(this, textStyle(14, 400));
    const qreal nh = QFontMetricsF(nameFont).height();
    // Unlike sizeHint(), this measures the lines the bio really takes at the current width, so a
    // one-line bio is still centred together with the name.
    const qreal bh = m_bio.isEmpty() ? 0 : elidedLinesHeight(m_bio, bioFont, w, 2) + 2;
    const qreal y = (height() - nh - bh) / 2;
    toolkit::drawElidedText(p, QRectF(x, y, w, nh), m_name, nameFont, NuvexTheme::textColor(this), Qt::AlignLeft | Qt::AlignVCenter);
    if (!m_bio.isEmpty())
        paintElidedLines(p, QRectF(x, y + nh + 2, w, 0), m_bio, bioFont, NuvexTheme::hintColor(this, 0.55), 2);
}

// ---------------------------------------------------------------------------------------------
// Page

FavouritesPage::FavouritesPage(FeedHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("FavouritesPage"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(m_scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(m_scroll);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* column = new QWidget;
    QPalette palette = column->palette();
    // QScrollArea makes its widget fill its own background, so the Window colour has to be the
    // page colour. The viewport gets the same palette for any area the column leaves uncovered.
    palette.setColor(QPalette::Window, NuvexTheme::backgroundColor(this));
    column->setPalette(palette);
    m_scroll->viewport()->setPalette(palette);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(GranivoDesktopLayout::pageContentPadding(this));
    layout->setSpacing(4);

    auto* title = new FavouritesTitle(column);
    NuvexAccessibility::markHeading(title, [title] { return AppLocalizations::of(title).favorites(); });
    m_countCards = new QWidget(column);
    auto* cards = new QHBoxLayout(m_countCards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    // The card calls these functions when it paints. They capture the page, which is safe to rely
    // on as the cards are its descendants.
    cards->addWidget(new CountCard(FeedIcon::Bag, [this] { return productCountText(); },
                                   [this] { return AppLocalizations::of(this).products(); }, m_countCards), 1);
    cards->addWidget(new CountCard(FeedIcon::People, [this] { return followingCountText(); },
                                   [this] { return AppLocalizations::of(this).following(); }, m_countCards), 1);
    // Starts on the segment the host remembers, so a newly created page opens on the list chosen
    // last.
    m_switch = new NuvexSliderExpanded({l10n.products(), l10n.following()}, host->shownFavouritesSegment(),
                                       [this](int i) { onSegmentChosen(i); }, 0);
    m_switch->setParent(column);
    m_content = new QWidget(column);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(16);
    // The order here is the order on screen and also the order of the durations in showEvent().
    // Each part is moved from the column into its own section.
    for (QWidget* part : {static_cast<QWidget*>(title), m_countCards, static_cast<QWidget*>(m_switch), m_content}) {
        auto* section = new SlideInSection(part, column);
        m_sections << section;
        layout->addWidget(section);
    }
    layout->addSpacing(120);
    // Takes up the spare height, so short content stays at the top instead of being spread over
    // the page.
    layout->addStretch(1);
    m_scroll->setWidget(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    // Must come last: render() uses the switch, the count cards and the content layout created
    // above.
    render();
}

// Both counts come straight from the store rather than from the built lists, because the list of
// the segment not on show is kept empty.
QString FavouritesPage::productCountText() const { return QString::number(m_host->favouritesStore().productIds().size()); }

QString FavouritesPage::followingCountText() const { return QString::number(m_host->favouritesStore().sellers().size()); }

namespace {
// The rows on show; rows of an earlier build wait hidden for their deletion.
template <typename Row>
QList<Row*> shownRows(const QWidget* content) {
    // The rows are created with the content widget as their parent, so searching direct children
    // finds them without descending into the rows.
    QList<Row*> rows;
    for (Row* row : content->findChildren<Row*>(Qt::FindDirectChildrenOnly))
        if (!row->isHidden())
            rows << row;
    return rows;
}
} // namespace

QList<FavoriteProductRow*> FavouritesPage::productRows() const { return shownRows<FavoriteProductRow>(m_content); }

QList<FollowedSellerRow*> FavouritesPage::sellerRows() const { return shownRows<FollowedSellerRow>(m_content); }

QString FavouritesPage::emptyTitle() const { return m_emptyTitle; }

// Follows the order of the store's ids and leaves out those the catalogue has no record for. The
// result can thus be shorter than productCountText() says, but it holds no null pointers, which
// render() relies on.
catalogue::ProductList FavouritesPage::favouriteProducts() const {
    catalogue::ProductList found;
    for (qint64 id : m_host->favouritesStore().productIds())
        if (catalogue::ProductPtr product = m_host->catalogueStore().product(id))
            found << product;
    return found;
}

void FavouritesPage::onSegmentChosen(int index) {
    toolkit::Haptics::selectionClick();
    // Only the host's state is changed here; the list itself is replaced by the next render().
    m_host->showFavouritesSegment(index);
}

// May be called as often as wanted: the switch and counts are refreshed each time, while the rows
// are rebuilt only if the segment or its data differ from the last build. This spares the rows,
// and their pictures, needless rebuilding.
void FavouritesPage::render() {
    home_render_stats::countPageRender(QStringLiteral("Favourites"));
    m_switch->setSelectedIndex(m_host->shownFavouritesSegment());
    m_countCards->update();
    // The numbers are drawn by the child cards and not by their container, so each child is asked
    // to repaint.
    for (QWidget* card : m_countCards->findChildren<QWidget*>())
        card->update();
    const int segment = m_host->shownFavouritesSegment();
    // Only the chosen segment's list is filled. The other stays empty, so following a seller while
    // the products are shown changes a count but rebuilds no rows.
    const catalogue::ProductList products = segment == 0 ? favouriteProducts() : catalogue::ProductList();
    const QList<favourites::FollowedSeller> sellers = segment == 1 ? m_host->favouritesStore().sellers() : QList<favourites::FollowedSeller>();
    // Compares the records and not the pointers, so a reloaded but equal product causes no
    // rebuild. Passing both ends makes lists of different length unequal; a changed order counts
    // as a difference too.
    const bool sameProducts = std::equal(products.cbegin(), products.cend(), m_builtProducts.cbegin(), m_builtProducts.cend(),
                                         [](const catalogue::ProductPtr& a, const catalogue::ProductPtr& b) {
                                             return catalogue::sameRecord(*a, *b);
                                         });
    // m_builtSegment starts at -1, which matches neither segment, so the first call gets past this
    // even when both lists are empty.
    if (segment == m_builtSegment && sameProducts && sellers == m_builtSellers)
        return;
    // The snapshot is stored first because rebuildContent() builds from these members, not from
    // arguments.
    m_builtSegment = segment;
    m_builtProducts = products;
    m_builtSellers = sellers;
    rebuildContent();
}

void FavouritesPage::rebuildContent() {
    // takeAt() hands over the layout item, which is deleted here; that does not delete the widget
    // it held, so the widget is dealt with separately.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding takes effect at once, so the old row neither shows beside the new ones nor is
            // returned by shownRows() while it waits for deletion.
            w->hide();
            w->deleteLater();   // the row whose tap led here may still be on the stack
        }
        delete item;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Set again only in the branches that add an empty card, so a non-empty title tells that such
    // a card is on show.
    m_emptyTitle.clear();
    if (m_builtSegment == 0) {
        if (!m_host->favouritesStore().productIds().isEmpty()) {
            m_contentLayout->addWidget(new ListHeading(l10n.favoriteProducts(), m_content));
            for (const catalogue::ProductPtr& product : std::as_const(m_builtProducts))
                m_contentLayout->addWidget(new FavoriteProductRow(m_host, product, m_content));
        } else {
            m_emptyTitle = l10n.noFavoriteProductsYet();
            m_contentLayout->addWidget(new EmptyCard(FeedIcon::HeartOutline, m_emptyTitle,
                                                     l10n.tapTheHeartIconOnProductsToAddThemToYour(), m_content));
        }
    } else {
        if (!m_builtSellers.isEmpty()) {
            m_contentLayout->addWidget(new ListHeading(l10n.following(), m_content));
            for (const favourites::FollowedSeller& seller : std::as_const(m_builtSellers))
                m_contentLayout->addWidget(new FollowedSellerRow(m_host, seller, m_content));
        } else {
            m_emptyTitle = l10n.notFollowingAnyoneYet();
            m_contentLayout->addWidget(new EmptyCard(FeedIcon::People, m_emptyTitle,
                                                     l10n.startFollowingUsersToSeeTheirProfilesHere(), m_content));
        }
    }
    // Shown now rather than when the layout gets to it, so that the rows count at once.
    for (int i = 0; i < m_contentLayout->count(); ++i)
        if (QWidget* w = m_contentLayout->itemAt(i)->widget())
            w->show();
}

void FavouritesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page may be hidden and shown many times; the flag limits the animation to the first
    // time.
    if (m_introPlayed)
        return;
    m_introPlayed = true;
    // Milliseconds, matched by index to m_sections: title, cards, switch, content. A further
    // section needs a further entry here, or the loop would read past the end.
    const int durations[] = {400, 500, 500, 400};
    // The cast holds because the constructor puts nothing but SlideInSection objects into
    // m_sections.
    for (int i = 0; i < m_sections.size(); ++i)
        static_cast<SlideInSection*>(m_sections.at(i))->play(durations[i]);
}

void FavouritesPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), NuvexTheme::backgroundColor(this));
}
