#include "cart/cart_images.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include <QCoro/QCoroNetworkReply>

#include "kit/nuvex_theme.h"
#include "services/api_service.h"

namespace cart_icons {

namespace {
toolkit::Glyph fromSvg(const char* body) {
    const QByteArray svg = QByteArrayLiteral(
                               "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='black' "
                               "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>") +
                           QByteArray(body) + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    renderer.render(&p);
    p.end();
    return toolkit::Glyph(QIcon(pixmap));
}
}  // namespace

toolkit::Glyph bag() {
    static const toolkit::Glyph g = fromSvg("<path d='M5 8h14l-1 12H6z'/><path d='M9 10V6a3 3 0 0 1 6 0v4'/>");
    return g;
}
toolkit::Glyph photo() {
    static const toolkit::Glyph g =
        fromSvg("<rect x='3' y='4' width='18' height='16' rx='2'/><circle cx='9' cy='10' r='2'/><path d='M4 18l5-5 4 4 3-3 4 4'/>");
    return g;
}
toolkit::Glyph creditCard() {
    static const toolkit::Glyph g = fromSvg("<rect x='2.5' y='5' width='19' height='14' rx='2'/><path d='M2.5 10h19M6 15h4'/>");
    return g;
}
toolkit::Glyph building() {
    static const toolkit::Glyph g =
        fromSvg("<path d='M4 21V4h10v17M14 9h6v12M2 21h20'/><path d='M7 8h1M10 8h1M7 12h1M10 12h1M7 16h1M10 16h1M17 13h0M17 17h0'/>");
    return g;
}
toolkit::Glyph sealCheck() {
    static const toolkit::Glyph g = fromSvg(
        "<path d='M12 2l2.4 1.8 3-.2.9 2.9 2.5 1.7-1 2.8 1 2.8-2.5 1.7-.9 2.9-3-.2L12 22l-2.4-1.8-3 .2-.9-2.9-2.5-1.7 1-2.8-1-2.8 "
        "2.5-1.7.9-2.9 3 .2z'/><path d='M8.5 12l2.5 2.5 4.5-5'/>");
    return g;
}
toolkit::Glyph calendar() {
    static const toolkit::Glyph g = fromSvg("<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4'/>");
    return g;
}
toolkit::Glyph chatBubble() {
    static const toolkit::Glyph g = fromSvg("<path d='M4 5h16v11H9l-5 4z'/>");
    return g;
}
toolkit::Glyph personAdd() {
    static const toolkit::Glyph g =
        fromSvg("<circle cx='9' cy='8' r='4'/><path d='M2 21c0-4 3-6 7-6s7 2 7 6'/><path d='M19 8v6M16 11h6'/>");
    return g;
}
toolkit::Glyph checkCircle() {
    static const toolkit::Glyph g = fromSvg("<circle cx='12' cy='12' r='9.5'/><path d='M7.5 12.5l3 3 6-6.5'/>");
    return g;
}

}  // namespace cart_icons

namespace {
// Images already fetched, so that a list drawn again after each reload asks the network once.
QHash<QString, QImage>& networkCache() {
    static QHash<QString, QImage> cache;
    return cache;
}
constexpr int kCacheLimit = 96;
}  // namespace

CartImageTile::CartImageTile(const QString& source, Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setFixedSize(m_params.size, m_params.size);
    const QString s = source.trimmed();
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
        m_state = State::Loading;
        load(s);
        return;
    }
    // A path without a host cannot be fetched.
    m_state = State::Broken;
}

QImage CartImageTile::decodeDataUrl(const QString& source, DataUrlPayload payload) {
    const int comma = payload == DataUrlPayload::AfterFirstComma ? source.indexOf(QLatin1Char(','))
                                                                 : source.lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QByteArray encoded = source.mid(comma + 1).trimmed().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return QImage::fromData(decoded.decoded);
}

QCoro::Task<void> CartImageTile::load(QString url) {
    QPointer<CartImageTile> self(this);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    co_await qCoro(reply).waitForFinished();
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QByteArray bytes = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!self)
        co_return;
    const QImage image = ok ? QImage::fromData(bytes) : QImage();
    if (image.isNull()) {
        m_state = State::Broken;
    } else {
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
    const QColor fill = m_params.background.isValid() ? m_params.background : NuvexTheme::surfaceTint(this, 0.06);
    p.fillRect(box, fill);
    if (m_state == State::Shown) {
        // Cover: fill the tile, cut what overflows.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, m_image);
        return;
    }
    if (m_state == State::Loading)
        return;
    const toolkit::Glyph& glyph = m_state == State::Broken ? m_params.brokenGlyph : m_params.emptyGlyph;
    glyph.paint(p, box, m_params.size * 0.45, NuvexTheme::hintColor(this, 0.5));
}
