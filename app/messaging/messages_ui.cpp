/*
 * Builds the small shared widgets of the messaging screens: glyphs, labels, the logo, empty,
 * failed and stale notices, avatars, and an image view that tries several addresses in turn. The
 * builder functions return widgets parented to the caller's widget and wire nothing beyond the
 * retry callback they are given. CandidateImage holds the only longer flow: its constructor
 * decodes an inline picture at once or starts load(), which walks the candidates, and setState
 * then switches between placeholders and picture. Fetched pictures are shared through one cache
 * for the process, so a second view of the same address needs no request. throwRefused turns an
 * unsuccessful reply into an ApiException for the screens to report.
 */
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
#include <QUrl>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/failure_text.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "toolkit/text_scale.h"

namespace messages_ui {

namespace {
// Pictures fetched once per address while the program runs.
QHash<QString, QImage>& imageCache() {
    // Keyed by the exact candidate text. Only pictures that decoded are stored, so a failed
    // address is requested again by the next view. Nothing here removes entries.
    static QHash<QString, QImage> cache;
    return cache;
}
}  // namespace

// These wrappers tie a role to an icon, so changing the icon here changes it for each caller.
toolkit::Glyph chatBubble() { return toolkit::MaterialIcon::ChatBubble; }
toolkit::Glyph chatBubbles() { return toolkit::MaterialIcon::Forum; }
toolkit::Glyph ellipsis() { return toolkit::MaterialIcon::MoreHoriz; }
toolkit::Glyph ellipsisVertical() { return toolkit::MaterialIcon::MoreVert; }
toolkit::Glyph paperclip() { return toolkit::MaterialIcon::AttachFile; }
toolkit::Glyph document() { return toolkit::MaterialIcon::Description; }
toolkit::Glyph picture() { return toolkit::MaterialIcon::Image; }
toolkit::Glyph blocked() { return toolkit::MaterialIcon::Block; }
toolkit::Glyph personPlus() { return toolkit::MaterialIcon::PersonAdd; }
toolkit::Glyph personCross() { return toolkit::MaterialIcon::PersonOff; }
toolkit::Glyph people() { return toolkit::MaterialIcon::Group; }
toolkit::Glyph building() { return toolkit::MaterialIcon::Business; }
toolkit::Glyph arrowUp() { return toolkit::MaterialIcon::ArrowUpward; }

NuvexButton* sendButton(QWidget* parent) {
    // The word serves as visible label and accessible name alike. No press handler is set, so the
    // caller has to attach one.
    const QString word = AppLocalizations::of(parent).send();
    return new NuvexButton({.label = word, .icon = arrowUp(), .height = 44, .accessibleName = word}, parent);
}
toolkit::Glyph download() { return toolkit::MaterialIcon::Download; }
toolkit::Glyph openExternal() { return toolkit::MaterialIcon::OpenInNew; }
toolkit::Glyph warning() { return toolkit::MaterialIcon::WarningAmber; }
toolkit::Glyph fullscreen() { return toolkit::MaterialIcon::Fullscreen; }
toolkit::Glyph restart() { return toolkit::MaterialIcon::RestartAlt; }

// The colour is written into the style sheet as text, so a change of theme needs another call with
// the new ink. HexArgb keeps the 25% opacity, which a plain "#RRGGBB" name would lose.
void styleScrollBar(QAbstractScrollArea* area, const QColor& ink) {
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(NuvexTheme::withOpacity(ink, 0.25).name(QColor::HexArgb)));
}

// Keeps a view at its end while content grows. The flag is read through the pointer at each range
// change, so the caller can switch following on and off, and the bool must live as long as the
// connection. Nothing scrolls at the time of this call; the first jump comes with the next change
// of range.
void followEnd(QAbstractScrollArea* area, const bool* pinned) {
    QScrollBar* bar = area->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, area, [bar, pinned](int, int max) {
        if (*pinned) bar->setValue(max);
    });
}

// Gives a word-wrapping label a minimum width, so that a layout doesn't squeeze short text into a
// narrow column. The widest line plus 2 pixels is used, capped by the space available: with 300
// available, a 120-pixel line gives 122 and a 500-pixel line gives 300. A negative available width
// ends as 0.
void fitWrappedLabel(QLabel* l, int available) {
    int widest = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n')))
        widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
    l->setMinimumWidth(std::max(0, std::min(widest + 2, available)));
}

QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    // QLabel guesses the format by default, so a message containing tags would be rendered as rich
    // text; here it shows literally.
    l->setTextFormat(Qt::PlainText);
    setColor(l, color);
    return l;
}

void setColor(QLabel* l, const QColor& color) {
    // The palette is copied, changed in one role and set back, which leaves the label's other
    // colours as they were.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
}

GlyphView::GlyphView(toolkit::Glyph glyph, int size, QColor color, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_color(std::move(color)) {
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so a glyph placed on a button or row doesn't
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The constructor fixes a square size, so the width alone serves as the glyph size.
    m_glyph.paint(p, rect(), width(), m_color);
}

QString zentoLogoName(bool dark) {
    return dark ? QStringLiteral("logo/zento_dark.png") : QStringLiteral("logo/zento_light.png");
}

// Draws the logo in code instead of loading a file. The pixmap holds twice the pixels in each
// direction: size 40 gives 80 x 80 pixels, and with the ratio set the painter still works in 0 to
// 40.
QPixmap zentoLogo(bool dark, int size) {
    const qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents; without this, the area outside the rounded corners
    // could show garbage.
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
    // At size 100 the strokes run between 28 and 72 and are 10 wide.
    const qreal m = size * 0.28;
    z.moveTo(m, m);
    z.lineTo(size - m, m);
    z.lineTo(m, size - m);
    z.lineTo(size - m, size - m);
    p.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without clearing the brush, drawPath would also fill the open path with the gradient.
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
    return pixmap;
}

QWidget* emptyState(toolkit::Glyph icon, const QString& title, const QString& subtitle, bool dark, QWidget* parent) {
    // The children all hang below this box, so deleting it removes the whole state.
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

// Never returns normally: it throws the server's own sentence if there is one, else the bare
// status. Call it only for a reply already judged a failure.
void throwRefused(const ApiReply& reply) {
    QString sentence;
    try {
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        // The message has priority over the error. A text that cleanFailureText empties counts as
        // absent, so the next one gets its chance.
        for (const std::optional<QString>& text : {body.message, body.error}) {
            if (text) {
                sentence = cleanFailureText(*text);
                if (!sentence.isEmpty())
                    break;
            }
        }
    } catch (const std::exception&) {
        // No readable body: the status alone, for the log.
    }
    if (!sentence.isEmpty())
        throw ApiException(sentence, reply.status, true);
    throw ApiException(QStringLiteral("Server error: %1").arg(reply.status), reply.status);
}

QWidget* failureState(const QString& title, const QString& sentence, std::function<void()> onRetry, bool dark,
                      QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loadFailure"));
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    column->addWidget(new GlyphView(warning(), 48, NuvexTheme::withOpacity(ink, 0.4), box), 0, Qt::AlignHCenter);
    auto* t = label(title, 18, 700, ink, box);
    t->setAlignment(Qt::AlignCenter);
    t->setWordWrap(true);
    t->setObjectName(QStringLiteral("loadFailureTitle"));
    column->addWidget(t);
    auto* s = label(sentence, 14, 400, NuvexTheme::withOpacity(ink, 0.6), box);
    s->setAlignment(Qt::AlignCenter);
    s->setWordWrap(true);
    s->setObjectName(QStringLiteral("loadFailureText"));
    // The sentence is hidden when it is empty or would only repeat the title.
    s->setVisible(!sentence.isEmpty() && sentence != title);
    column->addWidget(s);
    column->addSpacing(12);
    // The language is looked up from the parent, or from the box itself when there is no parent.
    auto* retry = new NuvexButton({.label = AppLocalizations::of(parent ? parent : box).retry(),
                                   .onPressed = std::move(onRetry), .icon = toolkit::Glyph::Refresh}, box);
    retry->setObjectName(QStringLiteral("loadFailureRetry"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget* staleNotice(const QString& title, const QString& sentence, std::function<void()> onRetry, bool dark,
                     QWidget* parent) {
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor orange(0xFFFF9500);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("staleListNotice"));
    // Makes a plain QWidget paint the background given by its style sheet. The id selector below
    // keeps that background off the labels and the button inside.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#staleListNotice{background:%1;border-radius:10px;}")
                           .arg(NuvexTheme::withOpacity(orange, 0.12).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new GlyphView(warning(), 20, orange, box), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = label(title, 14, 600, ink, box);
    t->setWordWrap(true);
    t->setObjectName(QStringLiteral("staleListTitle"));
    texts->addWidget(t);
    auto* why = label(sentence, 13, 400, NuvexTheme::withOpacity(ink, 0.6), box);
    why->setWordWrap(true);
    why->setObjectName(QStringLiteral("staleListText"));
    texts->addWidget(why);
    row->addLayout(texts, 1);
    auto* retry = new NuvexButton({.label = AppLocalizations::of(parent ? parent : box).tryAgain(),
                                   .onPressed = std::move(onRetry), .icon = toolkit::Glyph::Refresh}, box);
    retry->setObjectName(QStringLiteral("staleListRetry"));
    row->addWidget(retry, 0, Qt::AlignVCenter);
    // Joins title and reason, so a screen reader can announce the notice as one text.
    box->setAccessibleName(title + QLatin1Char(' ') + sentence);
    return box;
}

// ---- CandidateImage --------------------------------------------------------------------------

CandidateImage::CandidateImage(QStringList candidates, QSize box, qreal radius, bool cover, QWidget* parent)
    : QWidget(parent), m_candidates(std::move(candidates)), m_box(box), m_radius(radius), m_cover(cover) {
    // The view may shrink to 48 pixels a side, or less if the box itself is smaller: a 200 x 30
    // box gives a minimum of 48 x 30.
    setMinimumSize(std::min(box.width(), 48), std::min(box.height(), 48));
    setMaximumSize(box);
    // fromFile relies on this early exit: it passes no candidates and fills in the picture itself.
    if (m_candidates.isEmpty()) return;
    const QString first = m_candidates.constFirst();
    if (first.startsWith(QLatin1String("data:"))) {
        m_image = decodeDataUrl(first);
        // The state is assigned directly, without a signal, since nobody can be connected during
        // construction.
        m_state = m_image.isNull() ? State::Failed : State::Shown;
        return;
    }
    m_state = State::Loading;
    // The coroutine runs at once up to its first wait, so a cached picture is already in place
    // when the constructor returns. Callers should therefore read the current state and not count
    // on a signal for it.
    load();
}

CandidateImage* CandidateImage::fromFile(const QString& localPath, QSize box, qreal radius, QWidget* parent) {
    auto* view = new CandidateImage({}, box, radius, true, parent);
    // The file is read and decoded synchronously, so the view is already Shown or Failed when it
    // is returned.
    view->m_image = QImage(localPath);
    view->m_state = view->m_image.isNull() ? State::Failed : State::Shown;
    return view;
}

QImage CandidateImage::decodeDataUrl(const QString& source) {
    // What follows the first comma is taken as base64; the header before it is not examined.
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const auto bytes = QByteArray::fromBase64Encoding(source.mid(comma + 1).trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    // Decoding stops at an invalid character, so damaged data gives a null image, which the
    // constructor turns into Failed.
    if (!bytes) return {};
    return QImage::fromData(*bytes);
}

void CandidateImage::setPlaceholders(QWidget* loading, QWidget* failed) {
    m_loading = loading;
    m_failed = failed;
    for (QWidget* w : {m_loading, m_failed})
        if (w) w->setParent(this);
    // setParent hides a widget, so the current state is applied afterwards to show the right
    // placeholder. The state itself doesn't change, hence no signal.
    setState(m_state);
}

QCoro::Task<void> CandidateImage::load() {
    // The widget may be destroyed while a request is pending. This pointer turns null then, and
    // must be checked after each wait before a member is touched.
    QPointer<CandidateImage> self(this);
    // The copy lives in the coroutine's frame, so the loop doesn't depend on the widget's own
    // list.
    const QStringList candidates = m_candidates;
    for (const QString& candidate : candidates) {
        if (const auto cached = imageCache().constFind(candidate); cached != imageCache().constEnd()) {
            // The image is set before the state, since setState requests the repaint and notifies
            // listeners.
            m_image = *cached;
            setState(State::Shown);
            co_return;
        }
        QString error;
        try {
            const QUrl url(candidate);
            // Throwing sends an unusable address through the same path as a network failure: it is
            // logged and the next candidate is tried.
            if (!url.isValid() || url.scheme().isEmpty()) throw std::runtime_error("not an address");
            const ApiReply reply = co_await messaging::plainGet(url);
            if (!self) co_return;
            if (reply.status == 200) {
                const QImage image = QImage::fromData(reply.body);
                // A 200 reply can still carry something else, such as an HTML page, so only
                // decoded data counts as success.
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
            // A request can also fail after the widget is gone, so the check is needed on this
            // path too.
            if (!self) co_return;
            error = printableFailure(e);
        }
        // The query and user info are removed from the address to keep tokens or credentials in
        // them out of the log.
        qDebug().noquote() << "❌ Error loading image: " + error + QStringLiteral(" (") +
                                  QUrl(candidate).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) + QLatin1Char(')');
    }
    if (self) setState(State::Failed);
}

void CandidateImage::setState(State state) {
    // Compared before the assignment, so that applying the same state again refreshes the children
    // without a signal.
    const bool changed = state != m_state;
    m_state = state;
    if (m_loading) m_loading->setVisible(state == State::Loading);
    if (m_failed) m_failed->setVisible(state == State::Failed);
    placeChildren();
    update();
    // Emitted last, when visibility and geometry already match the new state that a listener will
    // see.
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
    // For a 400 x 200 picture in a 100 x 100 view, cover gives 200 x 100 starting at x = -50, with
    // the sides cut off; otherwise it is 100 x 50 starting at y = 25.
    target.scale(size(), m_cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF dest(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    // Without cover the clip follows the picture, so the rounded corners lie on its own edges and
    // not on the empty margin.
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
        // Overrides the smaller minimum set by the constructor, so layouts can't squeeze the
        // circle.
        image->setFixedSize(diameter, diameter);
        return image;
    }
    auto* circle = new QLabel(initial, parent);
    circle->setFixedSize(diameter, diameter);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{diameter * 0.4, 700, {}}));
    // Integer division keeps the radius at or below half the side: a diameter of 41 gives 20.
    circle->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;")
                              .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb))
                              .arg(diameter / 2));
    circle->setObjectName(QStringLiteral("avatarInitial"));
    return circle;
}

}  // namespace messages_ui
