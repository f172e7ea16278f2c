#include "messaging/messages_ui.h"

#include <algorithm>

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "kit/nuvex_theme.h"
#include "services/messaging_api.h"
#include "toolkit/text_scale.h"

namespace messages_ui {

namespace {
toolkit::Glyph fromSvg(const char* body, bool filled = false) {
    const QByteArray svg =
        QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' ") +
        (filled ? QByteArrayLiteral("fill='black' stroke='black' stroke-width='1.5' ")
                : QByteArrayLiteral("fill='none' stroke='black' stroke-width='2' ")) +
        QByteArrayLiteral("stroke-linecap='round' stroke-linejoin='round'>") + QByteArray(body) + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    renderer.render(&p);
    p.end();
    return toolkit::Glyph(QIcon(pixmap));
}

// Pictures fetched once per address while the program runs.
QHash<QString, QImage>& imageCache() {
    static QHash<QString, QImage> cache;
    return cache;
}
}  // namespace

#define GLYPH(name, ...)                               \
    toolkit::Glyph name() {                            \
        static const toolkit::Glyph g = fromSvg(__VA_ARGS__); \
        return g;                                      \
    }
GLYPH(chatBubble, "<path d='M4 5h16v11H9l-5 4z'/>", true)
GLYPH(chatBubbles, "<path d='M3 4h12v8H7l-4 3z'/><path d='M9 15h8l4 3v-9h-3'/>")
GLYPH(ellipsis, "<circle cx='5' cy='12' r='1.2'/><circle cx='12' cy='12' r='1.2'/><circle cx='19' cy='12' r='1.2'/>", true)
GLYPH(ellipsisVertical, "<circle cx='12' cy='5' r='1.2'/><circle cx='12' cy='12' r='1.2'/><circle cx='12' cy='19' r='1.2'/>", true)
GLYPH(paperclip, "<path d='M20 11l-8.5 8.5a5 5 0 0 1-7-7L13 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L14 7'/>")
GLYPH(document, "<path d='M6 2h8l5 5v15H6z'/><path d='M14 2v5h5'/><path d='M9 13h6M9 17h6'/>")
GLYPH(picture, "<rect x='3' y='4' width='18' height='16' rx='2'/><circle cx='8.5' cy='9.5' r='1.5'/><path d='M21 16l-5-5-9 9'/>")
GLYPH(blocked, "<circle cx='12' cy='12' r='9'/><path d='M5.6 5.6l12.8 12.8'/>")
GLYPH(personPlus, "<circle cx='9' cy='8' r='4'/><path d='M2 21c0-4 3-6 7-6s7 2 7 6'/><path d='M19 8v6M16 11h6'/>")
GLYPH(personCross, "<circle cx='9' cy='8' r='4'/><path d='M2 21c0-4 3-6 7-6s7 2 7 6'/><path d='M17 8l5 5M22 8l-5 5'/>")
GLYPH(people, "<circle cx='9' cy='8' r='3.5'/><path d='M2 20c0-4 3-6 7-6s7 2 7 6'/><circle cx='17' cy='9' r='2.5'/><path d='M17 14c3 0 5 2 5 5'/>", true)
GLYPH(building, "<path d='M4 21V4h10v17'/><path d='M14 9h6v12'/><path d='M2 21h20'/><path d='M8 8h2M8 12h2M8 16h2'/>")
GLYPH(arrowUp, "<path d='M12 19V5'/><path d='M6 11l6-6 6 6'/>")
GLYPH(download, "<path d='M12 4v11'/><path d='M7 10l5 5 5-5'/><path d='M5 20h14'/>")
GLYPH(openExternal, "<path d='M14 4h6v6'/><path d='M20 4l-9 9'/><path d='M18 14v6H4V6h6'/>")
GLYPH(warning, "<path d='M12 3l10 18H2z'/><path d='M12 10v5'/><circle cx='12' cy='18' r='0.6'/>")
GLYPH(fullscreen, "<path d='M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5'/>")
GLYPH(restart, "<path d='M4 12a8 8 0 1 0 2.3-5.7'/><path d='M4 4v4h4'/>")
#undef GLYPH

void styleScrollBar(QAbstractScrollArea* area, const QColor& ink) {
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(NuvexTheme::withOpacity(ink, 0.25).name(QColor::HexArgb)));
}

void followEnd(QAbstractScrollArea* area, const bool* pinned) {
    QScrollBar* bar = area->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, area, [bar, pinned](int, int max) {
        if (*pinned) bar->setValue(max);
    });
}

void fitWrappedLabel(QLabel* l, int available) {
    int widest = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n')))
        widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
    l->setMinimumWidth(std::max(0, std::min(widest + 2, available)));
}

QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    l->setTextFormat(Qt::PlainText);
    setColor(l, color);
    return l;
}

void setColor(QLabel* l, const QColor& color) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
}

GlyphView::GlyphView(toolkit::Glyph glyph, int size, QColor color, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_color(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_glyph.paint(p, rect(), width(), m_color);
}

QString zentoLogoName(bool dark) {
    return dark ? QStringLiteral("logo/zento_dark.png") : QStringLiteral("logo/zento_light.png");
}

QPixmap zentoLogo(bool dark, int size) {
    const qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, dark ? QColor(0x5B, 0x8C, 0xFF) : QColor(0x00, 0x7A, 0xFF));
    g.setColorAt(1, dark ? QColor(0xB0, 0x6A, 0xFF) : QColor(0x7B, 0x3F, 0xE4));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, size * 0.28, size * 0.28);
    QPainterPath z;
    const qreal m = size * 0.28;
    z.moveTo(m, m);
    z.lineTo(size - m, m);
    z.lineTo(m, size - m);
    z.lineTo(size - m, size - m);
    p.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
    return pixmap;
}

QWidget* emptyState(toolkit::Glyph icon, const QString& title, const QString& subtitle, bool dark, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* glyph = new GlyphView(std::move(icon), 56, NuvexTheme::withOpacity(ink, 0.3), box);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* t = label(title, 18, 700, ink, box);
    t->setAlignment(Qt::AlignCenter);
    t->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(t);
    auto* s = label(subtitle, 14, 400, NuvexTheme::withOpacity(ink, 0.5), box);
    s->setAlignment(Qt::AlignCenter);
    s->setWordWrap(true);
    s->setObjectName(QStringLiteral("emptySubtitle"));
    column->addWidget(s);
    return box;
}

// ---- CandidateImage --------------------------------------------------------------------------

CandidateImage::CandidateImage(QStringList candidates, QSize box, qreal radius, bool cover, QWidget* parent)
    : QWidget(parent), m_candidates(std::move(candidates)), m_box(box), m_radius(radius), m_cover(cover) {
    setMinimumSize(std::min(box.width(), 48), std::min(box.height(), 48));
    setMaximumSize(box);
    if (m_candidates.isEmpty()) return;
    const QString first = m_candidates.constFirst();
    if (first.startsWith(QLatin1String("data:"))) {
        m_image = decodeDataUrl(first);
        m_state = m_image.isNull() ? State::Failed : State::Shown;
        return;
    }
    m_state = State::Loading;
    load();
}

CandidateImage* CandidateImage::fromFile(const QString& localPath, QSize box, qreal radius, QWidget* parent) {
    auto* view = new CandidateImage({}, box, radius, true, parent);
    view->m_image = QImage(localPath);
    view->m_state = view->m_image.isNull() ? State::Failed : State::Shown;
    return view;
}

QImage CandidateImage::decodeDataUrl(const QString& source) {
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const auto bytes = QByteArray::fromBase64Encoding(source.mid(comma + 1).trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return {};
    return QImage::fromData(*bytes);
}

void CandidateImage::setPlaceholders(QWidget* loading, QWidget* failed) {
    m_loading = loading;
    m_failed = failed;
    for (QWidget* w : {m_loading, m_failed})
        if (w) w->setParent(this);
    setState(m_state);
}

QCoro::Task<void> CandidateImage::load() {
    QPointer<CandidateImage> self(this);
    const QStringList candidates = m_candidates;
    for (const QString& candidate : candidates) {
        if (const auto cached = imageCache().constFind(candidate); cached != imageCache().constEnd()) {
            m_image = *cached;
            setState(State::Shown);
            co_return;
        }
        QString error;
        try {
            const QUrl url(candidate);
            if (!url.isValid() || url.scheme().isEmpty()) throw std::runtime_error("not an address");
            const ApiReply reply = co_await messaging::plainGet(url);
            if (!self) co_return;
            if (reply.status == 200) {
                const QImage image = QImage::fromData(reply.body);
                if (!image.isNull()) {
                    imageCache().insert(candidate, image);
                    m_image = image;
                    setState(State::Shown);
                    co_return;
                }
                error = QStringLiteral("not a picture");
            } else {
                error = QStringLiteral("status %1").arg(reply.status);
            }
        } catch (const std::exception& e) {
            if (!self) co_return;
            error = printableFailure(e);
        }
        qDebug().noquote() << "❌ Error loading image: " + error + QStringLiteral(" (") +
                                  QUrl(candidate).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) + QLatin1Char(')');
    }
    if (self) setState(State::Failed);
}

void CandidateImage::setState(State state) {
    const bool changed = state != m_state;
    m_state = state;
    if (m_loading) m_loading->setVisible(state == State::Loading);
    if (m_failed) m_failed->setVisible(state == State::Failed);
    placeChildren();
    update();
    if (changed) emit stateChanged(state);
}

void CandidateImage::placeChildren() {
    for (QWidget* w : {m_loading, m_failed})
        if (w) w->setGeometry(rect());
}

void CandidateImage::resizeEvent(QResizeEvent*) {
    placeChildren();
}

void CandidateImage::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QSizeF target = m_image.size();
    target.scale(size(), m_cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF dest(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    const QRectF clip = m_cover ? QRectF(rect()) : dest;
    QPainterPath path;
    if (m_circle)
        path.addEllipse(clip);
    else
        path.addRoundedRect(clip, m_radius, m_radius);
    p.setClipPath(path);
    p.drawImage(dest, m_image);
}

QWidget* avatar(const QStringList& candidates, const QString& initial, int diameter, const QColor& fill,
                const QColor& ink, QWidget* parent) {
    if (!candidates.isEmpty()) {
        auto* image = new CandidateImage(candidates, QSize(diameter, diameter), diameter / 2.0, true, parent);
        image->setCircle(true);
        image->setFixedSize(diameter, diameter);
        return image;
    }
    auto* circle = new QLabel(initial, parent);
    circle->setFixedSize(diameter, diameter);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{diameter * 0.4, 700, {}}));
    circle->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;")
                              .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb))
                              .arg(diameter / 2));
    circle->setObjectName(QStringLiteral("avatarInitial"));
    return circle;
}

}  // namespace messages_ui
