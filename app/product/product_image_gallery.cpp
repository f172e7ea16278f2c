/*
 * Loads product pictures and shows them in a swipeable gallery and a full-screen viewer with zoom.
 * Both widgets ask ProductImageLoader::resolve() for a picture and get a state back at once; when
 * that state is Loading, the result follows through the handler they passed. Decoded pictures and
 * running downloads sit in two process-wide tables without a lock, so the loader belongs on one
 * thread. The gallery turns drags and arrow keys into settle(), which slides the chosen page home.
 * The viewer leaves zoom, pan and swipe detection to ZoomableImageView and changes its page on
 * that view's signal.
 */
#include "product/product_image_gallery.h"
#include "kit/kit_accessibility.h"

#include <QCache>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

#include "product/product_details_icons.h"
#include "product/product_details_modal.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"

// ---------------------------------------------------------------------------------------------
// Loader

namespace {

// The cache owns its images and drops the least recently used ones when the budget is exceeded. A
// 1024 x 1024 picture at 4 bytes a pixel costs 4096, so twelve of them fit.
QCache<QString, QImage>& imageCache() {
    // Cost in kilobytes: about 48 MB of decoded pictures.
    static QCache<QString, QImage> cache(48 * 1024);
    return cache;
}

// The handlers waiting for one source. Receivers are held weakly, so a widget destroyed during the
// download is skipped instead of called.
struct PendingFetch {
    QList<QPair<QPointer<QObject>, std::function<void(ProductPicture)>>> waiting;
};

QHash<QString, PendingFetch>& pending() {
    static QHash<QString, PendingFetch> map;
    return map;
}

// Takes the entry out of the table before running the handlers. A handler may therefore call
// resolve() for the same source again without changing the list being walked here, and after a
// failure such a call starts a new request.
void finishFetch(const QString& source, const ProductPicture& picture) {
    const PendingFetch fetch = pending().take(source);
    for (const auto& [receiver, done] : fetch.waiting)
        if (receiver && done)
            done(picture);
}

} // namespace

// Decodes the text after the last comma; without a comma, lastIndexOf() gives -1 and the whole
// string is used. The two failures stay apart because the gallery treats them differently: BadData
// is not tappable in a gallery of several pictures, NotAPicture is.
ProductPicture ProductImageLoader::decodeDataUrl(const QString& source) {
    const QByteArray payload = source.mid(source.lastIndexOf(QLatin1Char(',')) + 1).trimmed().toLatin1();
    // Strict decoding makes a stray character an error instead of skipping it. An empty payload
    // decodes without error, which is why the next test asks for it separately.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || payload.isEmpty()) {
        qDebug().noquote() << "⚠️ Picture data is not Base64 (" << payload.size() << "characters)";
        return {ProductPicture::State::BadData, {}};
    }
    QImage image = QImage::fromData(decoded.decoded);
    if (image.isNull()) {
        qDebug().noquote() << "⚠️ Picture data is no picture (" << decoded.decoded.size() << "bytes)";
        return {ProductPicture::State::NotAPicture, {}};
    }
    return {ProductPicture::State::Ready, image};
}

// Answers at once when it can, and keeps `done` only when it returns Loading; in the other cases
// the handler is dropped and the return value is the whole answer. Failures are not cached, so a
// later call for the same source tries again.
ProductPicture ProductImageLoader::resolve(const QString& source, QObject* receiver, std::function<void(ProductPicture)> done) {
    if (source.isEmpty())
        return {ProductPicture::State::NoSource, {}};
    // The pointer belongs to the cache and may die with a later insert, so the image is copied out
    // right here. QImage shares its pixels, which keeps that copy cheap.
    if (QImage* cached = imageCache().object(source))
        return {ProductPicture::State::Ready, *cached};
    if (source.startsWith(QLatin1String("data:image"))) {
        // Decoded once: the sheet is drawn again on every change of its state.
        ProductPicture picture = decodeDataUrl(source);
        // The cost is in kilobytes and at least 1: a 10 x 10 picture of 400 bytes would otherwise
        // divide down to 0 and count for nothing. An image above the whole budget is deleted by
        // insert(), but `picture` holds its own reference and is still returned intact.
        if (picture.state == ProductPicture::State::Ready)
            imageCache().insert(source, new QImage(picture.image), std::max<qsizetype>(1, picture.image.sizeInBytes() / 1024));
        return picture;
    }
    const QUrl url(source);
    const QString scheme = url.scheme().toLower();
    // Relative paths and schemes other than http and https end here, before a request is made.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qDebug().noquote() << "⚠️ Picture address not loadable:" << source.left(120);
        return {ProductPicture::State::LoadFailed, {}};
    }
    // Must be asked before the next line, because operator[] creates the entry. Two pages with the
    // same source thus share one request and wait as two handlers.
    const bool started = pending().contains(source);
    pending()[source].waiting.append({QPointer<QObject>(receiver), std::move(done)});
    if (!started) {
        QNetworkRequest request(url);
        // A picture host that never answers must not leave the spinner up for good.
        request.setTransferTimeout(30000);
        QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
        // With the reply itself as context, the connection lasts as long as the reply does.
        // deleteLater() is needed because the reply is still emitting its signal while this runs.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, source] {
            reply->deleteLater();
            ProductPicture picture{ProductPicture::State::LoadFailed, {}};
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A missing status attribute converts to 0 and is accepted like 200. Other codes, such
            // as 204, end as LoadFailed even when the network reports no error.
            if (reply->error() == QNetworkReply::NoError && (status == 0 || status == 200)) {
                QImage image = QImage::fromData(reply->readAll());
                if (!image.isNull()) {
                    imageCache().insert(source, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
                    picture = {ProductPicture::State::Ready, image};
                }
            }
            if (picture.state != ProductPicture::State::Ready)
                qDebug().noquote() << "⚠️ Picture could not be loaded:" << source.left(120);
            // Runs for success and failure alike; without it the waiting pages would stay in
            // Loading, and later calls for this source would join a request that is already over.
            finishFetch(source, picture);
        });
    }
    return {ProductPicture::State::Loading, {}};
}

void ProductImageLoader::clearCacheForTesting() {
    imageCache().clear();
}

// ---------------------------------------------------------------------------------------------
// Painting helpers

namespace {

// Scales the image until it covers r and centres it, letting the longer side stick out. A 200 x
// 100 image in a 300 x 300 page takes the larger factor, 3, and becomes 600 x 300, with 150 beyond
// the left and right edges. It does not clip; paintPage() does that.
void paintCover(QPainter& p, const QImage& image, const QRectF& r) {
    if (image.isNull() || r.isEmpty())
        return;
    const qreal s = std::max(r.width() / image.width(), r.height() / image.height());
    const QSizeF size(image.width() * s, image.height() * s);
    const QRectF target(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
    p.drawImage(target, image);
}

// Darkens the top and bottom and leaves the middle clear: on a page 400 high, the part from 88 to
// 288 is untouched.
void paintEdgeShading(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0, 0, 0, 80));
    g.setColorAt(0.22, QColor(0, 0, 0, 0));
    g.setColorAt(0.72, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 110));
    p.fillRect(r, g);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Gallery

ProductImageGallery::ProductImageGallery(QList<catalogue::ImageEntry> images, int initialIndex, ProductImageGalleryOptions options, QWidget* parent)
    : QWidget(parent), m_options(options),
      m_bars(this, 200, toolkit::curves::linear(), 0, [this] { update(); }),
      m_dots(this, 220, toolkit::curves::easeOut(), 0, [this] { update(); }) {
    setObjectName(QStringLiteral("productImageGallery"));
    NuvexAccessibility::setRole(this, QAccessible::Graphic);   // the product's pictures, arrows to turn them
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QPointer<ProductImageGallery> self(this);
    for (int i = 0; i < images.size(); ++i) {
        Page page;
        page.source = images.at(i).source;
        m_pages << page;
    }
    for (int i = 0; i < m_pages.size(); ++i) {
        const QString source = m_pages.at(i).source;
        // The handler runs only for a page whose resolve() returned Loading. It finds its page by
        // index, so the order of m_pages must not change while downloads are running.
        m_pages[i].picture = ProductImageLoader::resolve(source, this, [self, i](ProductPicture picture) {
            if (!self || i >= self->m_pages.size())
                return;
            self->m_pages[i].picture = std::move(picture);
            self->updateLoadingIndicator();
            self->update();
        });
    }
    m_current = m_pages.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(m_pages.size()) - 1);
    // Jumping places the indicators on the first shown page directly, without the slide that
    // setTarget() gives on later page changes.
    m_bars.jumpTo(m_current);
    m_dots.jumpTo(m_current);
    m_spinner = new GranivoLoadingIndicator(80, this);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateLoadingIndicator();
    qDebug().noquote() << "🖼️ Gallery with" << m_pages.size() << "pictures";
}

// The range check also covers an empty gallery, where m_current is 0 but there is no page.
// Pictures that are loading, failed to load or could not be read as an image remain tappable.
bool ProductImageGallery::isTappable(int index) const {
    if (index < 0 || index >= m_pages.size())
        return false;
    // The product's single picture opens the viewer whatever became of it.
    if (m_options.singlePicture)
        return true;
    const auto state = m_pages.at(index).picture.state;
    return state != ProductPicture::State::NoSource && state != ProductPicture::State::BadData;
}

bool ProductImageGallery::showsLoadingIndicator() const {
    // isHidden() reports whether the spinner itself was switched off. isVisible() would also be
    // false while the gallery's window is not shown yet.
    return m_spinner && !m_spinner->isHidden();
}

// Follows the current page only, so it has to run after a page change as well as after a picture
// arrives. The size check keeps an empty gallery from reading page 0.
void ProductImageGallery::updateLoadingIndicator() {
    const bool loading = m_current < m_pages.size() && m_pages.at(m_current).picture.state == ProductPicture::State::Loading;
    m_spinner->setVisible(loading);
}

void ProductImageGallery::setCurrentIndex(int index) {
    if (m_pages.isEmpty())
        return;
    // Going past either end lands on the end page, and settle() then emits no signal because the
    // index did not change.
    index = std::clamp(index, 0, int(m_pages.size()) - 1);
    settle(index);
}

// Makes index the current page and slides it to offset 0; called with the current index, it brings
// a short drag back. Since pages are placed relative to m_current, changing it would shift them by
// a page width, which `start` makes up for. At width 400, dragged by -100 from page 1 to page 2,
// start is -100 + 400 = 300, exactly where page 2 already stood.
void ProductImageGallery::settle(int index) {
    const bool changed = index != m_current;
    // Keep the picture where the pointer left it, then slide it home.
    const qreal start = m_dragOffset + (index - m_current) * width();
    m_current = index;
    m_dragOffset = start;
    m_bars.setTarget(index);
    m_dots.setTarget(index);
    updateLoadingIndicator();
    // The earlier slide captured its own start value and would go on overwriting m_dragOffset next
    // to the new one.
    if (m_settle)
        m_settle->stop();
    m_settle = toolkit::animate(this, 260, toolkit::curves::easeOutCubic(), [this, start](qreal t) {
        m_dragOffset = start * (1 - t);
        update();
    });
    // When animate() hands back no animation, no step will bring the offset to 0, so the page is
    // put in place directly.
    if (!m_settle) {
        m_dragOffset = 0;
        update();
    }
    // Emitted last, when the index, indicators and offset already agree, so that a slot may read
    // the gallery or change its page again.
    if (changed)
        emit currentIndexChanged(index);
}

void ProductImageGallery::resizeEvent(QResizeEvent*) {
    m_spinner->setGeometry(QRect(QPoint(0, 0), QSize(80, 80)).translated(rect().center() - QPoint(40, 40)));
}

void ProductImageGallery::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right && canSwipe()) {
        setCurrentIndex(m_current + 1);
    } else if (event->key() == Qt::Key_Left && canSwipe()) {
        setCurrentIndex(m_current - 1);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
               isTappable(m_current)) {
        emit pageTapped(m_current);
    } else {
        // Keys without a use here, including arrows when swiping is off and Enter on a page that
        // cannot be tapped, go to the base class, which lets the parent widget have them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ProductImageGallery::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position();
    if (m_settle) {
        m_settle->stop();
        m_settle = nullptr;
    }
    event->accept();
}

void ProductImageGallery::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    const qreal dx = event->position().x() - m_pressPos.x();
    // Up to 6 pixels of sideways movement still counts as a tap; beyond that the press becomes a
    // drag and stays one, even if the pointer returns.
    if (!m_dragging && std::abs(dx) > 6 && canSwipe())
        m_dragging = true;
    if (m_dragging) {
        // Resist past the first and the last picture.
        const bool beyond = (dx > 0 && m_current == 0) || (dx < 0 && m_current == count() - 1);
        m_dragOffset = beyond ? dx / 3 : dx;
        update();
    }
}

void ProductImageGallery::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        int target = m_current;
        // A fifth of the width decides: at width 400, a drag to -81 turns to the next page and -80
        // slides back. One drag moves by at most one page, and the ends hold.
        if (m_dragOffset < -width() * 0.2)
            target = std::min(m_current + 1, count() - 1);
        else if (m_dragOffset > width() * 0.2)
            target = std::max(m_current - 1, 0);
        settle(target);
        return;
    }
    // Reached only when the press never became a drag. Letting go outside the gallery cancels the
    // tap.
    if (rect().contains(event->position().toPoint()) && isTappable(m_current))
        emit pageTapped(m_current);
}

// Draws one page at r: a neutral ground, then the picture or the placeholder for its state. save()
// here needs a restore() on both ways out, or this page's clip would also cut off the pages drawn
// after it.
void ProductImageGallery::paintPage(QPainter& p, int index, const QRectF& r) {
    const ProductPicture& picture = m_pages.at(index).picture;
    const bool dark = !NuvexTheme::isLight(this);
    const QColor neutral = dark ? QColor(0x1C, 0x1C, 0x1C) : QColor(0xEE, 0xEE, 0xEE);
    const QColor iconColor = dark ? QColor(0x75, 0x75, 0x75) : QColor(0x9E, 0x9E, 0x9E);
    // A covering picture is larger than its page: keep it off the neighbouring pages.
    p.save();
    // Intersecting keeps the rounded corners that paintEvent() set as the clip; replacing the clip
    // would paint over them.
    p.setClipRect(r, Qt::IntersectClip);
    p.fillRect(r, neutral);
    if (m_options.singlePicture && picture.state != ProductPicture::State::Ready && picture.state != ProductPicture::State::Loading) {
        // The single picture has one placeholder for every failure: the photo icon.
        paintProductIcon(p, ProductIcon::Photo, r, 72, iconColor);
        p.restore();
        return;
    }
    switch (picture.state) {
    case ProductPicture::State::Ready:
        paintCover(p, picture.image, r);
        break;
    // Nothing to draw: the spinner is a child widget and appears above the neutral ground.
    case ProductPicture::State::Loading:
        break;
    case ProductPicture::State::NoSource:
        paintProductIcon(p, ProductIcon::Photo, r, 64, iconColor);
        break;
    case ProductPicture::State::LoadFailed:
        paintProductIcon(p, m_options.singlePicture ? ProductIcon::Photo : ProductIcon::Warning, r, 64, iconColor);
        break;
    case ProductPicture::State::BadData:
        paintProductIcon(p, ProductIcon::Warning, r, 64, iconColor);
        break;
    case ProductPicture::State::NotAPicture: {
        // The icon is raised to end 8 below the centre, which leaves room for the message starting
        // 14 below it.
        const QRectF iconBox(r.center().x() - 24, r.center().y() - 40, 48, 48);
        paintProductIcon(p, ProductIcon::Warning, iconBox, 48, iconColor);
        p.setPen(iconColor);
        p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{14, 600, {}}));
        p.drawText(QRectF(r.left(), r.center().y() + 14, r.width(), 24), Qt::AlignCenter,
                   AppLocalizations::of(this).imageDecodeError());
        break;
    }
    }
    p.restore();
}

void ProductImageGallery::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_options.cornerRadius, m_options.cornerRadius);
    p.setClipPath(clip);
    const qreal w = width();
    // The current page and its direct neighbours are enough, and those outside the widget are
    // skipped. At width 400 with an offset of -100, the previous page starts at -500 and is left
    // out, the current one at -100 and the next one at 300.
    for (int i = std::max(0, m_current - 1); i <= std::min(count() - 1, m_current + 1); ++i) {
        const QRectF r((i - m_current) * w + m_dragOffset, 0, w, height());
        if (r.right() < 0 || r.left() > w)
            continue;
        paintPage(p, i, r);
    }
    if (m_pages.isEmpty())
        return;
    paintEdgeShading(p, QRectF(rect()));
    if (!showsIndicators())
        return;
    // Bars in a dark pill, 12 above the bottom edge.
    const qreal barsPos = m_bars.value();
    QList<qreal> barWidths;
    qreal total = 0;
    for (int i = 0; i < count(); ++i) {
        // Nearness runs from 1 on the active bar to 0 one step away. At position 1.25, bar 1 has
        // 0.75 and is 19.5 wide, bar 2 has 0.25 and is 10.5 wide. Their sum stays 30 during a move
        // between neighbours, so the pill keeps its width.
        const qreal near = std::max<qreal>(0, 1 - std::abs(barsPos - i));
        barWidths << 6 + 18 * near;
        total += barWidths.last();
    }
    total += 6 * (count() - 1);
    // Three pictures give bars of 24 + 6 + 6 and two gaps of 6, together 48, and a pill of 68 with
    // its 10 of padding on both sides.
    const QRectF pill(w / 2 - total / 2 - 10, height() - 12 - 18, total + 20, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(pill, 9, 9);
    qreal x = pill.left() + 10;
    for (int i = 0; i < count(); ++i) {
        const qreal near = std::max<qreal>(0, 1 - std::abs(barsPos - i));
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.5 + 0.5 * near)));
        p.drawRoundedRect(QRectF(x, pill.center().y() - 3, barWidths.at(i), 6), 3, 3);
        x += barWidths.at(i) + 6;
    }
    // Dots, 16 above the bottom edge, over the pill's row.
    const qreal dotsPos = m_dots.value();
    // Same scheme as the bars, but following m_dots, which has its own duration and curve, so the
    // two rows can differ for a moment during a page change.
    QList<qreal> dotWidths;
    total = 0;
    for (int i = 0; i < count(); ++i) {
        const qreal near = std::max<qreal>(0, 1 - std::abs(dotsPos - i));
        dotWidths << 6 + 16 * near;
        total += dotWidths.last();
    }
    total += 6 * (count() - 1);
    x = w / 2 - total / 2;
    for (int i = 0; i < count(); ++i) {
        const qreal near = std::max<qreal>(0, 1 - std::abs(dotsPos - i));
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.45 + 0.55 * near)));
        // The dots end 40 above the bottom edge and the pill begins 30 above it, which keeps 10
        // free between the rows.
        p.drawRoundedRect(QRectF(x, height() - 16 - 6 - 24, dotWidths.at(i), 6), 3, 3);
        x += dotWidths.at(i) + 6;
    }
}

// ---------------------------------------------------------------------------------------------
// Zoomable view

ZoomableImageView::ZoomableImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zoomableImageView"));
    setMouseTracking(false);
}

// A new image starts at the fitted size, whatever zoom and pan the previous one had. Passing no
// image brings up the photo icon.
void ZoomableImageView::setImage(std::optional<QImage> image) {
    m_image = std::move(image);
    resetZoom();
}

void ZoomableImageView::resetZoom() {
    m_scale = 1.0;
    m_pan = {};
    update();
}

// The largest centred rectangle that shows the whole image: 800 x 400 in a view of 400 x 600 takes
// the smaller factor, 0.5, and gives 400 x 200 at y 200. Without an image or a size it is empty,
// which also keeps the divisions away from zero.
QRectF ZoomableImageView::fittedRect() const {
    if (!m_image || m_image->isNull() || width() <= 0 || height() <= 0)
        return {};
    const qreal s = std::min(width() / qreal(m_image->width()), height() / qreal(m_image->height()));
    const QSizeF size(m_image->width() * s, m_image->height() * s);
    return {width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2, size.width(), size.height()};
}

// Where the image is drawn: the fitted rectangle scaled about the view's centre, then moved by
// m_pan, which is in widget pixels and not in image pixels.
QRectF ZoomableImageView::imageRect() const {
    const QRectF fit = fittedRect();
    if (fit.isEmpty())
        return fit;
    const QPointF c(width() / 2.0, height() / 2.0);
    const QSizeF size = fit.size() * m_scale;
    return {c.x() - size.width() / 2 + m_pan.x(), c.y() - size.height() / 2 + m_pan.y(), size.width(), size.height()};
}

// Lets the image move only as far as it overhangs the view. With a fit of 400 x 200 at scale 3 in
// a view of 400 x 600, the image is 1200 x 600: it may shift 400 sideways and not at all
// vertically. An axis that fits entirely is thereby forced back to the centre.
void ZoomableImageView::clampPan() {
    const QRectF fit = fittedRect();
    const qreal maxX = std::max<qreal>(0, (fit.width() * m_scale - width()) / 2);
    const qreal maxY = std::max<qreal>(0, (fit.height() * m_scale - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

void ZoomableImageView::zoomBy(qreal factor, std::optional<QPointF> anchor) {
    if (!m_image)
        return;
    // Limiting the scale first makes the factor applied to the pan the one that really takes
    // effect; at a limit it is 1 and the image stays put.
    const qreal next = std::clamp(m_scale * factor, minScale, maxScale);
    const QPointF c(width() / 2.0, height() / 2.0);
    const QPointF a = anchor.value_or(c);
    // Keep the point under the anchor where it is.
    const qreal applied = next / m_scale;
    // Going from scale 1 to 2 with the anchor 100 right of the centre, a pan of 0 becomes (0 -
    // 100) * 2 + 100 = -100. The image point that was 100 right of the centre is now at 200 - 100,
    // so again under the pointer.
    m_pan = (m_pan - (a - c)) * applied + (a - c);
    // Has to be stored before clampPan(), which works out the overhang from m_scale. Near an edge
    // the clamp wins over keeping the anchor point in place.
    m_scale = next;
    clampPan();
    update();
}

void ZoomableImageView::resizeEvent(QResizeEvent*) {
    // The allowed pan depends on the view's size, so a pan that was valid before may be too large
    // now.
    clampPan();
}

void ZoomableImageView::wheelEvent(QWheelEvent* event) {
    // An ordinary wheel notch is 120 units and zooms by 1.2. Finer devices send parts of it: 60
    // units give the square root, about 1.095, so two such steps equal one notch.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.2, steps), event->position());
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_last = m_pressPos = event->position();
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    if (m_scale > minScale) {
        m_pan += event->position() - m_last;
        clampPan();
        update();
    }
    // Updated even when nothing is panned; otherwise zooming in with the button held would make
    // the image jump by the whole distance moved so far.
    m_last = event->position();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    m_pressed = false;
    const qreal dx = event->position().x() - m_pressPos.x();
    // At the smallest scale there is nothing to pan, so a sideways pull of more than 15 % of the
    // width, 60 pixels at 400, counts as a swipe. The sign follows the pointer: -1 to the left, 1
    // to the right.
    if (m_scale <= minScale && std::abs(dx) > width() * 0.15)
        emit swiped(dx < 0 ? -1 : 1);
}

void ZoomableImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image || m_image->isNull()) {
        paintProductIcon(p, ProductIcon::Photo, QRectF(rect()), 56, QColor::fromRgbF(1, 1, 1, 0.38f));
        return;
    }
    p.drawImage(imageRect(), *m_image);
}

// ---------------------------------------------------------------------------------------------
// Full-screen viewer

namespace {

// The round translucent close button of the viewer. The keyboard closes the viewer with Escape;
// a screen reader finds this button, named in the language shown, and can press it.
class ViewerCloseButton : public QWidget, public NuvexAccessibleControl {
public:
    ViewerCloseButton(std::function<void()> onPress, QWidget* parent) : QWidget(parent), m_onPress(std::move(onPress)) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(AppLocalizations::of(parent).close());
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    bool accessiblePressable() const override { return bool(m_onPress); }
    void accessiblePress() override { toolkit::invokeHandler(m_onPress); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // underMouse() is read at paint time, which is why entering and leaving each ask for a
        // repaint.
        p.setBrush(QColor(255, 255, 255, underMouse() ? 70 : 40));
        p.drawEllipse(QRectF(rect()));
        paintProductIcon(p, ProductIcon::Close, QRectF(rect()), 20, Qt::white);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            toolkit::invokeHandler(m_onPress);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    std::function<void()> m_onPress;
};

} // namespace

FullscreenProductImageViewer::FullscreenProductImageViewer(QList<catalogue::ImageEntry> images, int initialIndex, QWidget* parent)
    : toolkit::Route(parent), m_images(std::move(images)) {
    setObjectName(QStringLiteral("fullscreenProductImageViewer"));
    setFocusPolicy(Qt::StrongFocus);
    m_currentIndex = m_images.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(m_images.size()) - 1);
    m_view = new ZoomableImageView(this);
    // A swipe to the left reports -1, and subtracting it moves on to the next picture.
    connect(m_view, &ZoomableImageView::swiped, this, [this](int direction) { setCurrentIndex(m_currentIndex - direction); });
    m_close = new ViewerCloseButton([this] { close(); }, this);
    // Needs m_view, so it follows the creation of the children.
    showPage();
}

FullscreenProductImageViewer::~FullscreenProductImageViewer() {
    dispose();
}

// The fade's steps write to this object, so it is stopped before the viewer goes away.
void FullscreenProductImageViewer::dispose() {
    if (m_fade)
        m_fade->stop();
}

// Returns null when there are no pictures or no page stack. The viewer is created without a
// parent, so both checks come first and no unowned widget is left behind.
FullscreenProductImageViewer* FullscreenProductImageViewer::open(QWidget* context, const QList<catalogue::ImageEntry>& images, int initialIndex) {
    if (images.isEmpty())
        return nullptr;
    // The window's own stack, not the side panel's: the viewer covers the whole window.
    toolkit::PageStack* stack = toolkit::PageStack::rootOf(context);
    if (!stack) {
        qWarning() << "Image viewer: no page stack around the opener";
        return nullptr;
    }
    auto* viewer = new FullscreenProductImageViewer(images, initialIndex);
    // The result of the page is not needed, but its task still has to be awaited somewhere. The
    // lambda captures nothing and takes the task as a parameter, so the task lives in the
    // coroutine's frame after the temporary lambda is gone.
    [](QCoro::Task<toolkit::PageResult> task) -> QCoro::Task<void> { co_await std::move(task); }(stack->push(viewer));
    return viewer;
}

// Filters out entries that cannot lead to a picture: no text, an empty source, or a data URL with
// broken Base64. Data that decodes but is no image passes, and fails later in resolve().
std::optional<QString> FullscreenProductImageViewer::resolveImageProvider(const catalogue::ImageEntry& entry) {
    if (!entry.sourceIsText || entry.source.isEmpty())
        return std::nullopt;
    const QString& source = entry.source;
    if (source.startsWith(QLatin1String("data:image")) &&
        ProductImageLoader::decodeDataUrl(source).state == ProductPicture::State::BadData)
        return std::nullopt;
    return source;
}

void FullscreenProductImageViewer::setCurrentIndex(int index) {
    if (m_images.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_images.size()) - 1);
    // Moving past an end clamps to the same page and stops here, so the zoom and pan of the
    // picture on show are kept.
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    showPage();
}

QString FullscreenProductImageViewer::counterText() const {
    return QStringLiteral("%1/%2").arg(m_currentIndex + 1).arg(count());
}

void FullscreenProductImageViewer::showPage() {
    const std::optional<QString> source = m_images.isEmpty() ? std::nullopt : resolveImageProvider(m_images.at(m_currentIndex));
    if (!source) {
        m_view->setImage(std::nullopt);
        update();
        return;
    }
    QPointer<FullscreenProductImageViewer> self(this);
    // The page number is remembered because the user may move on while the download runs; a late
    // picture for another page is then ignored instead of replacing the one on show.
    const int index = m_currentIndex;
    const ProductPicture picture = ProductImageLoader::resolve(*source, this, [self, index](ProductPicture loaded) {
        if (!self || self->m_currentIndex != index)
            return;
        self->m_view->setImage(loaded.state == ProductPicture::State::Ready ? std::optional<QImage>(loaded.image) : std::nullopt);
    });
    // While the state is Loading, the view is emptied and shows the photo icon, so the previous
    // page's picture does not remain under the new counter.
    m_view->setImage(picture.state == ProductPicture::State::Ready ? std::optional<QImage>(picture.image) : std::nullopt);
    update();
}

void FullscreenProductImageViewer::close() {
    toolkit::PageStack::popFrom(this);
}

// Takes the focus so that Escape, the arrows and the zoom keys arrive here. Only the black ground
// fades in, since m_opacity is used for nothing else; without an animation it goes straight to
// full strength.
void FullscreenProductImageViewer::didPush() {
    setFocus(Qt::OtherFocusReason);
    m_opacity = 0;
    m_fade = toolkit::animate(this, 250, toolkit::curves::easeOut(), [this](qreal t) {
        m_opacity = t;
        update();
    });
    if (!m_fade) {
        m_opacity = 1;
        update();
    }
}

// Leaves without an animation: input is switched off and done() is called at once, as the last
// step.
void FullscreenProductImageViewer::didPop(std::function<void()> done) {
    setEnabled(false);
    done();
}

void FullscreenProductImageViewer::layoutChildren() {
    // The strip of 56 at the top holds the close button, which ends at 48, and the counter, which
    // ends at 42, so neither covers the picture.
    m_view->setGeometry(rect().adjusted(0, 56, 0, -24));
    m_close->move(12, 8);
}

void FullscreenProductImageViewer::resizeEvent(QResizeEvent* event) {
    toolkit::Route::resizeEvent(event);
    layoutChildren();
}

void FullscreenProductImageViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Right:
        setCurrentIndex(m_currentIndex + 1);
        break;
    case Qt::Key_Left:
        setCurrentIndex(m_currentIndex - 1);
        break;
    case Qt::Key_Plus:
    // On many layouts plus is Shift with the equals key, so zooming in works without Shift too.
    case Qt::Key_Equal:
        m_view->zoomBy(1.25);
        break;
    case Qt::Key_Minus:
        // The inverse of 1.25: one step in and one step out return to the same scale unless a
        // limit cut one of them short.
        m_view->zoomBy(0.8);
        break;
    default:
        toolkit::Route::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FullscreenProductImageViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(0.96 * m_opacity)));
    if (!showsCounter())
        return;
    p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{14, 600, {}}));
    const QString text = counterText();
    const qreal textWidth = p.fontMetrics().horizontalAdvance(text);
    // The pill grows to the left with its text and keeps 16 to the right edge: in a viewer 400
    // wide, a text of 30 gives a pill from 330 to 384.
    const QRectF pill(width() - 16 - textWidth - 24, 14, textWidth + 24, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(pill, 14, 14);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}
