/*
 * Shows short coloured banners at the top of a window, one at a time for the whole process. A
 * request passes through the shared state, which replaces the current banner or waits for it to
 * slide out, then builds a new one and hands it to the overlay nearest the calling widget. On its
 * first show event the banner registers its dismiss action and starts its animations. A timer or a
 * caller later runs that action through hide(), while a tap or fling dismisses the banner
 * directly. Each request takes a new generation number, by which late timers and callbacks
 * recognise that they are stale.
 */
#include "kit/top_notification.h"

#include "kit/kit_accessibility.h"

#include <QApplication>
#include <QChildEvent>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include "l10n/app_localizations.h"
#include "services/failure_text.h"
#include "toolkit/glyph.h"
#include "toolkit/text_scale.h"

namespace {

// Banner geometry, in logical pixels.
constexpr int kTopExtra = 25;   // below the window's top safe inset (none on the desktop)
constexpr int kLeft = 16;
constexpr int kRight = 14;
constexpr int kBottom = 14;
constexpr int kBubble = 32;     // icon 20 + insets 6
constexpr int kGap = 10;
constexpr int kClose = 26;      // cross 18 + insets 4
constexpr int kShadow = 24;     // offset 4 + blur 20
constexpr int kMaxLines = 3;
constexpr int kShowMs = 3000;
// Wait between attempts to show a banner while the previous one is still sliding out.
constexpr int kRetryMs = 50;
constexpr int kSlideInMs = 600;
constexpr int kFadeInMs = 500;
constexpr int kSlideOutMs = 400;
constexpr qreal kFlingSpeed = 200;   // px/s upwards

// State of the one banner. dismissing is set by hide() alone, and showing stays true beside it
// until the slide ends. A tap or fling leaves dismissing false, so a show() during that slide
// replaces the banner at once instead of waiting.
struct State {
    QPointer<TopNotificationWidget> current;
    bool showing = false;
    bool dismissing = false;
    std::function<void()> dismissAction;
    quint64 generation = 0;
    double timeFactor = 1.0;
};

State& st() {
    static State s;
    return s;
}

// Context object for timers and connections, so they end with the application. The QPointer turns
// null when qApp deletes the object, and the next call then builds a new one.
QObject* context() {
    static QPointer<QObject> ctx;
    if (!ctx)
        ctx = new QObject(qApp);
    return ctx;
}

// Leaves generation and timeFactor alone: restarting the count could make an old callback match a
// new banner.
void clearState() {
    st().current = nullptr;
    st().showing = false;
    st().dismissing = false;
    st().dismissAction = nullptr;
}

// Returns a reference to the pointer so that callers can assign it. The pointer does not own the
// overlay, whose destructor resets it.
TopNotificationOverlay*& registeredOverlay() {
    static TopNotificationOverlay* overlay = nullptr;
    return overlay;
}

} // namespace

// The switch has no default, so compilers that warn about unhandled enumerators point here when a
// type is added. The final return serves values outside the enum.
QString notificationTypeName(NotificationType type) {
    switch (type) {
    case NotificationType::success: return QStringLiteral("NotificationType.success");
    case NotificationType::error: return QStringLiteral("NotificationType.error");
    case NotificationType::warning: return QStringLiteral("NotificationType.warning");
    case NotificationType::info: return QStringLiteral("NotificationType.info");
    }
    return {};
}

QColor notificationColor(NotificationType type) {
    switch (type) {
    case NotificationType::success: return QColor::fromRgba(0xFF43A047);
    case NotificationType::error: return QColor::fromRgba(0xFFE53935);
    case NotificationType::warning: return QColor::fromRgba(0xFFFB8C00);
    case NotificationType::info: return QColor::fromRgba(0xFF1E88E5);
    }
    return {};
}

toolkit::Glyph notificationGlyph(NotificationType type) {
    using M = toolkit::MaterialIcon;
    switch (type) {
    case NotificationType::success: return M::CheckCircle;
    case NotificationType::error: return M::Error;
    case NotificationType::warning: return M::Warning;
    case NotificationType::info: return M::Info;
    }
    return {};
}

// --- banner ---------------------------------------------------------------------------------------

TopNotificationWidget::TopNotificationWidget(QString message, NotificationType type, std::optional<QString> title,
                                             std::function<void(std::function<void()>)> registerDismiss, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_type(type),
      m_title(title.value_or(TopNotification::defaultTitle(parent, type))) {
    // The widget is taller than its coloured box, and the strip below carries a translucent
    // shadow, so no background may be filled in behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    setProperty("_granivo_register_dismiss", QVariant());
    // The slide runs in fractions of the banner's height, from -1 (fully above) to 0 (in place).
    // Both animations are only prepared here; event() starts them.
    m_slideIn = new QVariantAnimation(this);
    m_slideIn->setStartValue(-1.0);
    m_slideIn->setEndValue(0.0);
    m_slideIn->setDuration(TopNotification::scaled(kSlideInMs));
    m_slideIn->setEasingCurve(QEasingCurve::OutQuart);
    connect(m_slideIn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSlide(v.toReal()); });

    m_fadeIn = new QVariantAnimation(this);
    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
    m_fadeIn->setDuration(TopNotification::scaled(kFadeInMs));
    m_fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        update();
    });

    // The dismiss action is registered when the banner first appears; a hide before then removes it at once.
    m_registerOnShow = std::move(registerDismiss);
}

TopNotificationWidget::~TopNotificationWidget() = default;

// The pixel position follows from the fraction: with a box 90 high, -0.5 puts the banner at y =
// -45. The signal makes the overlay repaint as the banner moves.
void TopNotificationWidget::setSlide(qreal v) {
    m_slide = v;
    move(0, qRound(m_slide * bannerHeight()));
    emit slideChanged();
}

// Measures the whole banner for a given width. Nothing is cached, so painting, the close rectangle
// and the overlay's layout all follow the current width, text and fonts.
TopNotificationWidget::Metrics TopNotificationWidget::metricsFor(int width) const {
    Metrics m;
    m.titleFont = toolkit::scaledFont(this, toolkit::TextStyle{15, 700, {}, 0});
    m.messageFont = toolkit::scaledFont(this, toolkit::TextStyle{15, 600, {}, 0});
    m.top = kTopExtra;
    const QFontMetrics tfm(m.titleFont);
    const QFontMetrics mfm(m.messageFont);
    m.titleHeight = tfm.height();
    // The fixed parts take 16 + 32 + 10 + 26 + 14 = 98 pixels, so a width of 400 leaves 302 for
    // text. The floor of 10 keeps the line width positive in a very narrow window.
    const int textWidth = std::max(10, width - kLeft - kBubble - kGap - kClose - kRight);

    // Lay the message out in lines of the column's width, keeping three and eliding the last.
    QString text = m_message;
    // QTextLayout breaks at the line separator, not at a newline. One character replaces one, so
    // the line ranges below still index into text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m.messageFont);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, since it decides where the line
        // ends.
        line.setLineWidth(textWidth);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    for (int i = 0; i < ranges.size() && i < kMaxLines; ++i) {
        if (i == kMaxLines - 1 && ranges.size() > kMaxLines) {
            // The last allowed line takes all the text from its start, not just its own range, so
            // that eliding cuts at the column's edge. Separators become spaces because the result
            // is drawn as one line.
            QString rest = text.mid(ranges[i].first);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            QString elided = mfm.elidedText(rest, Qt::ElideRight, textWidth);
            // A short rest can fit uncut: a, b, c and d on separate lines leave "c d" for the
            // third. The appended marks then make the line end in an ellipsis.
            if (!elided.endsWith(QChar(0x2026)))
                elided = mfm.elidedText(rest + QStringLiteral(" \u2026\u2026"), Qt::ElideRight, textWidth);
            m.lines.append(elided);
        } else {
            m.lines.append(text.mid(ranges[i].first, ranges[i].second).remove(QChar::LineSeparator).trimmed());
        }
    }
    // Keeps at least one row, so that the message height is not zero.
    if (m.lines.isEmpty())
        m.lines.append(QString());
    m.messageHeight = int(m.lines.size()) * mfm.lineSpacing();
    // The tallest part decides. With a title of 18 and three lines of 18, the text needs 18 + 2 +
    // 54 = 74, more than the bubble's 32, and the box becomes 25 + 74 + 14 = 113.
    m.contentHeight = std::max({kBubble, kClose, m.titleHeight + 2 + m.messageHeight});
    m.boxHeight = m.top + m.contentHeight + kBottom;
    return m;
}

QStringList TopNotificationWidget::visibleMessageLines() const { return metricsFor(width()).lines; }

int TopNotificationWidget::bannerHeight() const { return metricsFor(width()).boxHeight; }

// Includes the shadow strip, unlike bannerHeight(): a box of 113 gives 137.
int TopNotificationWidget::heightForWidth(int w) const { return metricsFor(w).boxHeight + kShadow; }

// Centred on the content area below the top inset. At width 400 and content height 74 the middle
// is 25 + 37 = 62, so the rectangle starts at (360, 49). It places the drawn cross; the mouse
// handlers do not test against it.
QRect TopNotificationWidget::closeButtonRect() const {
    const Metrics m = metricsFor(width());
    const int cy = m.top + m.contentHeight / 2;
    return QRect(width() - kRight - kClose, cy - kClose / 2, kClose, kClose);
}

void TopNotificationWidget::paintEvent(QPaintEvent*) {
    const Metrics m = metricsFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted below, so box, shadow and text fade in together.
    p.setOpacity(m_opacity);
    const QColor bg = notificationColor(m_type);

    // Shadow: black at 20 % below the box, fading out over offset + blur.
    QLinearGradient shade(0, m.boxHeight - 4, 0, m.boxHeight + kShadow);
    shade.setColorAt(0, QColor(0, 0, 0, 51));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, m.boxHeight - 4, width(), kShadow + 4), shade);
    // Painted after the shadow, so the box covers the 4 pixels where the gradient starts above its
    // lower edge.
    p.fillRect(QRect(0, 0, width(), m.boxHeight), bg);

    const int cy = m.top + m.contentHeight / 2;
    // Icon on its bubble.
    const QRectF bubble(kLeft, cy - kBubble / 2.0, kBubble, kBubble);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 51));
    p.drawEllipse(bubble);
    // The set's glyphs cut the mark out of the shape, so it reads in the bubble's colour.
    notificationGlyph(m_type).paint(p, bubble, 22, Qt::white);

    // Title and message.
    const int textX = kLeft + kBubble + kGap;
    // Must match the text width in metricsFor(), where the message lines were broken and elided.
    const int textWidth = std::max(10, width() - textX - kClose - kRight);
    // The text block is centred on the same middle as bubble and cross, so a block shorter than
    // the bubble stays level with it.
    int y = cy - (m.titleHeight + 2 + m.messageHeight) / 2;
    p.setPen(Qt::white);
    p.setFont(m.titleFont);
    const QFontMetrics tfm(m.titleFont);
    p.drawText(QRect(textX, y, textWidth, m.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               tfm.elidedText(m_title, Qt::ElideRight, textWidth));
    y += m.titleHeight + 2;
    p.setPen(QColor(255, 255, 255, 242));
    p.setFont(m.messageFont);
    const QFontMetrics mfm(m.messageFont);
    for (const QString& line : m.lines) {
        p.drawText(QRect(textX, y, textWidth, mfm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += mfm.lineSpacing();
    }

    toolkit::Glyph(toolkit::Glyph::Close).paint(p, QRectF(closeButtonRect()), 16, Qt::white);
}

bool TopNotificationWidget::event(QEvent* e) {
    // Runs once, on the first show. With an empty callback neither animation starts, and the
    // banner stays at slide -1 with opacity 0.
    if (e->type() == QEvent::Show && m_registerOnShow) {
        auto reg = std::move(m_registerOnShow);
        // Cleared explicitly, because a moved-from std::function is left in an unspecified state
        // and a later show must not register again.
        m_registerOnShow = nullptr;
        // The shared state keeps the action and may hold it longer than the banner lives.
        QPointer<TopNotificationWidget> self = this;
        reg([self] {
            if (self)
                self->dismiss();
        });
        m_slideIn->start();
        m_fadeIn->start();
        // Errors and successes alike are read out as they come.
        NuvexAccessibility::announce(this);
    }
    return QWidget::event(e);
}

// Further calls during the slide are ignored, so a tap followed by the timer's hide() runs one
// animation.
void TopNotificationWidget::dismiss() {
    if (m_dismissing)
        return;
    m_dismissing = true;
    // Both slides drive setSlide(), so the first must stop. The second starts from the current
    // offset: a banner caught at -0.4 leaves from there without a jump.
    m_slideIn->stop();
    m_slideOut = new QVariantAnimation(this);
    m_slideOut->setStartValue(m_slide);
    m_slideOut->setEndValue(-1.0);
    m_slideOut->setDuration(TopNotification::scaled(kSlideOutMs));
    m_slideOut->setEasingCurve(QEasingCurve::InQuart);
    connect(m_slideOut, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSlide(v.toReal()); });
    connect(m_slideOut, &QVariantAnimation::finished, this, [this] { TopNotification::onDismissComplete(this); });
    m_slideOut->start();
}

void TopNotificationWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPos = e->position();
    m_pressTime = e->timestamp();
    e->accept();
}

// The banner does not follow the pointer; the gesture is judged on release, from the press
// position and time.
void TopNotificationWidget::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

void TopNotificationWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_pressed || e->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const QPointF delta = e->position() - m_pressPos;
    // Less than 6 pixels of combined horizontal and vertical travel counts as a tap.
    if (delta.manhattanLength() < 6) {
        dismiss();   // a tap anywhere, the close cross included
        return;
    }
    // Timestamps are in milliseconds, and the minimum of 1 avoids a division by zero. A move of 60
    // pixels up in 200 ms gives -300 px/s and dismisses; the same move in 400 ms gives -150 and
    // does not.
    const qreal seconds = std::max<qreal>(1, qreal(e->timestamp() - m_pressTime)) / 1000.0;
    const qreal vy = delta.y() / seconds;
    // Upwards is negative y, and the movement must be at least as vertical as it is horizontal.
    if (std::abs(delta.y()) >= std::abs(delta.x()) && vy < -kFlingSpeed)
        dismiss();
}

// --- overlay -------------------------------------------------------------------------------------

TopNotificationOverlay::TopNotificationOverlay(QWidget* host) : QWidget(host), m_host(host) {
    setObjectName(QStringLiteral("TopNotificationOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Stays hidden until a banner is inserted, so that an empty layer does not take the mouse from
    // the page.
    QWidget::hide();
    if (host)
        host->installEventFilter(this);
}

TopNotificationOverlay::~TopNotificationOverlay() {
    // The banners die with us (the current one and any replaced one still leaving); their
    // destroyed signals must not reach a half-destroyed overlay.
    const auto banners = findChildren<TopNotificationWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (TopNotificationWidget* banner : banners)
        disconnect(banner, nullptr, this, nullptr);
    // Another overlay may have registered since, and its entry must stay.
    if (registeredOverlay() == this)
        registeredOverlay() = nullptr;
}

TopNotificationOverlay* TopNotificationOverlay::applicationOverlay() { return registeredOverlay(); }

void TopNotificationOverlay::setAsApplicationOverlay() { registeredOverlay() = this; }

TopNotificationOverlay* TopNotificationOverlay::find(const QWidget* place) {
    // Starts at place itself and looks at direct children only, so the nearest host wins over an
    // outer one. A null place goes straight to the registered overlay.
    for (const QWidget* w = place; w; w = w->parentWidget()) {
        if (auto* overlay = w->findChild<TopNotificationOverlay*>(QString(), Qt::FindDirectChildrenOnly))
            return overlay;
    }
    return registeredOverlay();
}

void TopNotificationOverlay::insertBanner(TopNotificationWidget* banner) {
    if (m_banner && m_banner != banner)
        m_banner->deleteLater();
    m_banner = banner;
    // The QPointer is already null when destroyed is emitted, so the plain address is kept to tell
    // which banner is gone.
    m_bannerId = banner;
    banner->setParent(this);
    connect(banner, &TopNotificationWidget::slideChanged, this, [this] { update(); });
    // Compared by address only: the banner is half destroyed when this runs.
    connect(banner, &QObject::destroyed, this, [this](QObject* gone) {
        // A replaced banner is deleted after its successor has been inserted. Its address no
        // longer matches, and the overlay stays visible.
        if (gone == m_bannerId) {
            m_bannerId = nullptr;
            QWidget::hide();
        }
    });
    // Geometry is set before anything is shown, so that the banner first appears at its offset
    // above the window. Showing it last triggers the show event that starts the slide.
    relayout();
    QWidget::show();
    raise();
    banner->show();
}

void TopNotificationOverlay::relayout() {
    if (!m_host || !m_banner)
        return;
    const int w = m_host->width();
    const int h = m_banner->heightForWidth(w);
    // The overlay covers just the banner and its shadow, leaving the rest of the page open to the
    // mouse.
    setGeometry(0, 0, w, h);
    // Uses the current slide offset, so a resize in mid-slide does not make the banner jump.
    m_banner->setGeometry(0, qRound(m_banner->slideOffset() * m_banner->bannerHeight()), w, h);
}

bool TopNotificationOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            relayout();
        else if (event->type() == QEvent::ChildAdded && isVisible())
            QTimer::singleShot(0, this, [this] { raise(); });   // stay above pages added later
    }
    return QWidget::eventFilter(watched, event);
}

// --- process-wide banner state ------------------------------------------------------------------

QString TopNotification::defaultTitle(const QWidget* place, NotificationType type) {
    switch (type) {
    case NotificationType::success: return AppLocalizations::of(place).success();
    case NotificationType::error: return AppLocalizations::of(place).errorTitle();
    case NotificationType::warning: return AppLocalizations::of(place).warningTitle();
    case NotificationType::info: return AppLocalizations::of(place).infoTitle();
    }
    return {};
}

void TopNotification::success(const QWidget* place, const QString& message) {
    show(place, message, NotificationType::success);
}

void TopNotification::error(const QWidget* place, const QString& message, const std::optional<QString>& title) {
    show(place, message, NotificationType::error, title);
}

void TopNotification::info(const QWidget* place, const QString& message) {
    show(place, message, NotificationType::info);
}

void TopNotification::failure(const QWidget* place, const QString& context, const std::exception& failure,
                              const QString& fallback) {
    // Without a place, the application's current language is used.
    const AppLocalizations& l10n = place ? AppLocalizations::of(place) : AppLocalizations::current();
    const QString sentence = userFailureText(failure, fallback, l10n);
    // Context "Upload" and sentence "No connection" give "Upload: No connection"; an empty context
    // leaves the sentence alone.
    error(place, context.isEmpty() ? sentence : context + QStringLiteral(": ") + sentence);
}

void TopNotification::show(const QWidget* place, const QString& message, NotificationType type,
                           const std::optional<QString>& title) {
    State& s = st();
    // A banner whose host went away while it slid out never blocks the next one.
    if ((s.showing || s.dismissing) && !s.current)
        clearState();
    if (s.dismissing) {
        // The caller's widget may be destroyed during the wait. The pointer is then null and the
        // retry falls back to the registered overlay.
        QPointer<QWidget> where = const_cast<QWidget*>(place);
        QTimer::singleShot(scaled(kRetryMs), context(), [where, message, type, title] {
            show(where.data(), message, type, title);
        });
        return;
    }
    // The old banner goes at once, without sliding out, and the state is cleared for the new one.
    if (s.showing && s.current)
        forceRemove();

    TopNotificationOverlay* overlay = TopNotificationOverlay::find(place);
    if (!overlay) {
        qWarning().noquote() << "❌ TopNotification: no window to show the banner in:" << message;
        return;
    }
    s.showing = true;
    // Raised before the banner is built, because its callbacks capture the number. insertBanner()
    // can trigger the registration immediately, which is accepted only if the numbers match.
    const quint64 gen = ++s.generation;
    auto* banner = new TopNotificationWidget(
        message, type, title ? title : std::optional<QString>(defaultTitle(place, type)),
        [gen](std::function<void()> action) {
            if (st().generation == gen)
                st().dismissAction = std::move(action);
        },
        overlay);
    s.current = banner;
    // Covers a banner destroyed along with its window. If banner 4 was replaced by 5, the late
    // deletion of 4 finds generation 5 and leaves the state alone.
    QObject::connect(banner, &QObject::destroyed, context(), [gen] {
        if (st().generation == gen)
            clearState();
    });
    overlay->insertBanner(banner);

    // Counted from the show, so the 600 ms slide-in is part of the 3000 ms. The timer is not
    // cancelled when the banner leaves early; the checks make it do nothing.
    QTimer::singleShot(scaled(kShowMs), context(), [gen] {
        if (st().generation == gen && st().current && st().showing)
            hide();
    });
}

void TopNotification::hide() {
    State& s = st();
    if (!s.current || !s.showing || s.dismissing)
        return;
    if (s.dismissAction) {
        s.dismissing = true;
        // Taken out of the state before the call, so it runs once. dismissing stays set until
        // onDismissComplete() or the banner's destruction clears the state.
        auto action = std::move(s.dismissAction);
        s.dismissAction = nullptr;
        action();
    } else {
        // No action is registered while the banner has not had its show event, as under a hidden
        // window, so there is no slide to run.
        forceRemove();
    }
}

void TopNotification::forceRemove() {
    State& s = st();
    s.dismissAction = nullptr;
    if (TopNotificationWidget* banner = s.current) {
        // Hidden at once so it is not seen beside a successor. Deletion is deferred because the
        // call may come from the banner's own event handling.
        banner->QWidget::hide();
        banner->deleteLater();
    }
    clearState();
}

void TopNotification::onDismissComplete(TopNotificationWidget* banner) {
    if (st().current != banner)
        return;   // replaced while it slid out: the successor is not ours to touch
    banner->QWidget::hide();
    // This runs inside a signal of an animation the banner owns, so deleting it directly would
    // destroy the sender in mid-call.
    banner->deleteLater();
    clearState();
}

TopNotificationWidget* TopNotification::current() { return st().current; }
bool TopNotification::isShowing() { return st().showing; }
bool TopNotification::isDismissing() { return st().dismissing; }

void TopNotification::setTimeFactorForTesting(double factor) { st().timeFactor = factor; }

// Truncates, but keeps at least 1 ms: at a factor of 0.01, 600 becomes 6 and 50 becomes 1 rather
// than 0.
int TopNotification::scaled(int milliseconds) { return std::max(1, int(milliseconds * st().timeFactor)); }

void TopNotification::resetForTesting() {
    forceRemove();
    // Makes hide timers and registrations of earlier banners stale. The time factor keeps its
    // value.
    ++st().generation;
}
