/*
 * Draws a square picture tile from one source text and supplies the icons used around it. The
 * constructor settles the state at once for empty, data-URL, cached and unusable sources; an
 * http(s) address not yet cached starts a coroutine that fetches it, fills the shared cache and
 * asks for a repaint. Painting depends on the state and the image, so the two must be changed
 * together. The cache has no lock and belongs to the GUI thread, like the tiles.
 */
#include "cart/cart_images.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include <QCoro/QCoroNetworkReply>

#include "kit/nuvex_theme.h"
#include "services/api_service.h"
#include "services/reply_wait.h"

namespace cart_icons {

toolkit::Glyph bag() { return toolkit::MaterialIcon::ShoppingBag; }
toolkit::Glyph photo() { return toolkit::MaterialIcon::Image; }
toolkit::Glyph creditCard() { return toolkit::MaterialIcon::CreditCard; }
toolkit::Glyph building() { return toolkit::MaterialIcon::Business; }
toolkit::Glyph sealCheck() { return toolkit::MaterialIcon::Verified; }
toolkit::Glyph calendar() { return toolkit::MaterialIcon::CalendarToday; }
toolkit::Glyph chatBubble() { return toolkit::MaterialIcon::ChatBubbleOutline; }
toolkit::Glyph personAdd() { return toolkit::MaterialIcon::PersonAdd; }
toolkit::Glyph checkCircle() { return toolkit::MaterialIcon::CheckCircleOutline; }

}  // namespace cart_icons

namespace {
// Images already fetched, so that a list drawn again after each reload asks the network once.
QHash<QString, QImage>& networkCache() {
    static QHash<QString, QImage> cache;
    return cache;
}
// Counts images, not bytes.
constexpr int kCacheLimit = 96;
}  // namespace

CartImageTile::CartImageTile(const QString& source, Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setFixedSize(m_params.size, m_params.size);
    const QString s = source.trimmed();
    // The text "null" is treated like no source: the state stays Empty and the empty glyph is
    // drawn.
    if (s.isEmpty() || s == QLatin1String("null"))
        return;
    if (s.startsWith(QLatin1String("data:"))) {
        m_image = decodeDataUrl(s, m_params.payload);
        m_state = m_image.isNull() ? State::Broken : State::Shown;
        return;
    }
    if (s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"))) {
        const auto cached = networkCache().constFind(s);
        if (cached != networkCache().constEnd()) {
            m_image = *cached;
            m_state = State::Shown;
            return;
        }
        // Set before the call, because the coroutine runs at once up to its first wait and sets
        // the final state itself.
        m_state = State::Loading;
        load(s);
        return;
    }
    // A path without a host cannot be fetched.
    m_state = State::Broken;
}

QImage CartImageTile::decodeDataUrl(const QString& source, DataUrlPayload payload) {
    // The choice matters only with several commas: after "data:a,b,c" the first comma leaves
    // "b,c", the last one "c".
    const int comma = payload == DataUrlPayload::AfterFirstComma ? source.indexOf(QLatin1Char(','))
                                                                 : source.lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QByteArray encoded = source.mid(comma + 1).trimmed().toLatin1();
    // Strict decoding: by default Qt skips characters outside the alphabet and would return bytes
    // from damaged text.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return QImage::fromData(decoded.decoded);
}

QCoro::Task<void> CartImageTile::load(QString url) {
    // Becomes null if the tile is destroyed during the wait; members may be touched only after it
    // is checked.
    QPointer<CartImageTile> self(this);
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    // Ends with a cancellation when the reply is deleted unfinished (its manager went away).
    ReplyWait wait(reply, std::chrono::milliseconds{-1});
    co_await wait;
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QByteArray bytes = ok ? reply->readAll() : QByteArray();
    // Released before the tile is checked, so the reply goes even when the tile is gone; its bytes
    // were read above.
    reply->deleteLater();
    if (!self)
        co_return;
    const QImage image = ok ? QImage::fromData(bytes) : QImage();
    if (image.isNull()) {
        m_state = State::Broken;
    } else {
        // A full cache is emptied whole. Tiles already showing an image keep it, since QImage
        // shares its pixels by reference count. Failed loads are not stored, so a new tile tries
        // them again.
        if (networkCache().size() >= kCacheLimit)
            networkCache().clear();
        networkCache().insert(url, image);
        m_image = image;
        m_state = State::Shown;
    }
    update();
}

void CartImageTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, m_params.radius, m_params.radius);
    p.setClipPath(clip);
    // An invalid colour, the default in Params, stands for the theme's tint.
    const QColor fill = m_params.background.isValid() ? m_params.background : NuvexTheme::surfaceTint(this, 0.06);
    p.fillRect(box, fill);
    if (m_state == State::Shown) {
        // Cover: fill the tile, cut what overflows.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 100 by 50 image in a 60 tile is scaled to 120 by 60 and starts at x = -30; the clip
        // cuts 30 from each side.
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, m_image);
        return;
    }
    // While loading, only the fill is drawn, without a glyph.
    if (m_state == State::Loading)
        return;
    const toolkit::Glyph& glyph = m_state == State::Broken ? m_params.brokenGlyph : m_params.emptyGlyph;
    glyph.paint(p, box, m_params.size * 0.45, NuvexTheme::hintColor(this, 0.5));
}
