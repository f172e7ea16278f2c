#include "kit/desktop_sheet_content.h"

#include "toolkit/language_follow.h"
#include "kit/kit_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "l10n/app_localizations.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "services/safe_prefs.h"
#include "toolkit/text_fit.h"
#include "toolkit/text_scale.h"
#include "toolkit/page_stack.h"
#include "toolkit/painting.h"
#include "toolkit/scheduling.h"

namespace {

// The maximize choice of the process: seeded once from the preferences, then the last toggle.
bool g_maximized = false;
bool g_preferenceLoaded = false;

constexpr int kHoverAnimationMs = 120;

// The text size the sheet's fonts were last set for.
constexpr const char* kTextFactorProperty = "_granivo_sheet_text_factor";

// Text fields set their editors' and labels' fonts again themselves when the text size changes.
bool keepsOwnFonts(const QWidget* w, const QWidget* root)
{
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const NuvexTextField*>(up) || qobject_cast<const NuvexLabeledTextField*>(up)) {
            return true;
        }
        if (up == root) {
            break;
        }
    }
    return false;
}

// Sheets set their fonts once, when they are built, for the text size then in effect: a new text
// size scales every font a sheet's widget set a text-scaled size of (in points) by the change.
// Fonts that only inherit their size follow their parent's; fixed pixel sizes stay.
void rescaleFonts(QWidget* root, qreal ratio)
{
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        const QFont font = w->font();
        if (!w->testAttribute(Qt::WA_SetFont) || !(font.resolveMask() & QFont::SizeResolved) || font.pointSizeF() <= 0 ||
            keepsOwnFonts(w, root)) {
            continue;
        }
        w->setFont(toolkit::scaledBy(font, ratio));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Window-style buttons

WindowsSheetButton::WindowsSheetButton(bool light, QWidget* parent)
    : QAbstractButton(parent), m_light(light),
      m_boxColor(this, kHoverAnimationMs, toolkit::curves::linear(), QColor(Qt::transparent), [this] { update(); })
{
    setFixedSize(boxWidth, boxHeight);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it (a press of the mouse does not take the focus from where it is).
    setFocusPolicy(Qt::TabFocus);
}

void WindowsSheetButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void WindowsSheetButton::setLight(bool light)
{
    if (m_light == light) {
        return;
    }
    m_light = light;
    m_boxColor.jumpTo(targetBoxColor());
    update();
}

QColor WindowsSheetButton::targetBoxColor() const
{
    if (!m_hovered) {
        return QColor(0, 0, 0, 0);
    }
    return m_light ? NuvexTheme::withOpacity(Qt::black, 0.14) : NuvexTheme::withOpacity(Qt::white, 0.18);
}

QColor WindowsSheetButton::iconColor() const
{
    return NuvexTheme::withOpacity(NuvexTheme::textColor(this), m_hovered ? 0.87 : 0.54);
}

void WindowsSheetButton::setHoveredLater(bool hovered)
{
    toolkit::scheduleAfterPointerUpdate(this, [this, hovered] {
        if (!isVisible() || m_hovered == hovered) {
            return;
        }
        m_hovered = hovered;
        m_boxColor.setTarget(targetBoxColor());
        update();
    });
}

void WindowsSheetButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHoveredLater(true);
}

void WindowsSheetButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHoveredLater(false);
}

void WindowsSheetButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QColor fill = m_boxColor.value();
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 4, 4);
    }
    paintIcon(p, box, iconColor());
    // Inside the box: a ring around it would be cut off at the button's edge.
    if (hasFocus()) toolkit::paintFocusRing(p, box.adjusted(3.75, 3.75, -3.75, -3.75), 1, NuvexTheme::ink(this));
}

WindowsCloseButton::WindowsCloseButton(bool light, QWidget* parent) : WindowsSheetButton(light, parent)
{
    toolkit::followLanguage(this, [this] { setAccessibleName(AppLocalizations::of(this).close()); });
}

void WindowsCloseButton::paintIcon(QPainter& p, const QRectF& box, const QColor& color)
{
    // A cross of size 12: the glyph box is 12, the strokes sit a little inside it.
    const qreal half = 12 / 2.0 * 0.72;
    const QPointF c = box.center();
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    p.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
}

WindowsMaximizeButton::WindowsMaximizeButton(bool light, bool maximized, QWidget* parent)
    : WindowsSheetButton(light, parent), m_maximized(maximized)
{
    setAccessibleName(AppLocalizations::of(this).a11yMaximize());
}

void WindowsMaximizeButton::setMaximized(bool maximized)
{
    if (m_maximized != maximized) {
        m_maximized = maximized;
        setAccessibleName(maximized ? AppLocalizations::of(this).a11yRestore() : AppLocalizations::of(this).a11yMaximize());
        update();
    }
}

void WindowsMaximizeButton::paintIcon(QPainter& p, const QRectF& box, const QColor& color)
{
    const QPointF c = box.center();
    QPen pen(color, 1.2);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (!m_maximized) {
        // Square outline, size 14.
        const qreal s = 14 * 0.7;
        p.drawRoundedRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s), 1.5, 1.5);
        return;
    }
    // Restore: a square with a second one peeking out behind its top right corner.
    const qreal s = 14 * 0.56;
    const qreal shift = 2.2;
    const QRectF front(c.x() - s / 2 - shift / 2, c.y() - s / 2 + shift / 2, s, s);
    p.drawRoundedRect(front, 1.2, 1.2);
    QPainterPath back;
    back.moveTo(front.left() + shift, front.top());
    back.lineTo(front.left() + shift, front.top() - shift);
    back.lineTo(front.right() + shift, front.top() - shift);
    back.lineTo(front.right() + shift, front.bottom() - shift);
    back.lineTo(front.right(), front.bottom() - shift);
    p.drawPath(back);
}

// ---------------------------------------------------------------------------------------------
// The sheet box of the floating form

class DesktopSheetContent::SheetBox : public QWidget {
public:
    SheetBox(const Config& config, QWidget* parent) : QWidget(parent), m_background(config.background), m_radius(config.cornerRadius) {}
    void setBackground(const QColor& background)
    {
        m_background = background;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_background);
        p.drawPath(shape(QRectF(rect()), m_radius));
    }
    // A tap inside the sheet never reaches the layer behind it.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

public:
    // Left corners rounded, right corners square.
    static QPainterPath shape(const QRectF& r, qreal radius)
    {
        const qreal rad = std::min({radius, r.width() / 2, r.height() / 2});
        QPainterPath path;
        path.moveTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left() + rad, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - rad);
        path.lineTo(r.left(), r.top() + rad);
        path.quadTo(r.left(), r.top(), r.left() + rad, r.top());
        path.closeSubpath();
        return path;
    }

private:
    QColor m_background;
    qreal m_radius;
};

// ---------------------------------------------------------------------------------------------
// The frame

DesktopSheetContent::DesktopSheetContent(QWidget* content, Config config, QWidget* parent)
    : QWidget(parent), m_config(config), m_content(content), m_maximized(g_maximized)
{
    // The control that opened the sheet gets the focus back when it closes.
    NuvexFocus::beginSheet(this);
    // A floating sheet stands over a barrier: Tab stays inside it.
    if (!m_config.embedded) NuvexFocus::setModal(this);
    // Takes focus when shown and when clicked, so Escape reaches it; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    QWidget* contentParent = this;
    if (m_config.embedded) {
        m_close = new WindowsCloseButton(m_config.light, this);
    } else {
        m_box = new SheetBox(m_config, this);
        contentParent = m_box;
        m_maximize = new WindowsMaximizeButton(m_config.light, m_maximized, m_box);
        m_close = new WindowsCloseButton(m_config.light, m_box);
        connect(m_maximize, &QAbstractButton::clicked, this, &DesktopSheetContent::toggleMaximized);
        m_boxRect = new toolkit::AnimatedValue<QRectF>(this, sizeAnimationMs, toolkit::curves::easeOutCubic(), QRectF(),
                                                        [this] { layoutBoxChildren(); });
    }
    connect(m_close, &QAbstractButton::clicked, this, &DesktopSheetContent::closeFromButton);
    // A tab that must not be dismissed offers no close button that would do nothing.
    if (m_config.embedded && !m_config.dismissible) {
        m_close->hide();
    }
    if (m_content) {
        m_content->setParent(contentParent);
        m_content->installEventFilter(this);
        m_content->show();
    }
    applyScrollBehaviour();
    relayout(false);
    // An open sheet takes a new text size at once, as the pages do.
    setProperty(kTextFactorProperty, toolkit::TextScale::appScaler().factor);
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, [this] {
        const qreal before = property(kTextFactorProperty).toReal();
        const qreal now = toolkit::TextScale::appScaler().factor;
        if (qFuzzyCompare(before, now) || before <= 0) {
            return;
        }
        setProperty(kTextFactorProperty, now);
        if (m_content) {
            rescaleFonts(m_content, now / before);
        }
    });
}

DesktopSheetContent::~DesktopSheetContent()
{
    NuvexFocus::endSheet(this);
    delete m_boxRect;
    // The drag behaviours go first, so none of them sees its scroll area half destroyed.
    if (m_content) {
        auto areas = m_content->findChildren<QAbstractScrollArea*>();
        if (auto* self = qobject_cast<QAbstractScrollArea*>(m_content.data())) {
            areas.prepend(self);
        }
        for (auto* area : areas) {
            delete area->findChild<DesktopScrollBehavior*>(QString(), Qt::FindDirectChildrenOnly);
        }
    }
}

qreal DesktopSheetContent::normalWidth(qreal widthBasis)
{
    return std::min(std::max(widthBasis * 0.32, 300.0), 420.0);
}

qreal DesktopSheetContent::maximizedWidth(qreal widthBasis)
{
    return std::min(std::max(widthBasis * 0.48, 360.0), 640.0);
}

qreal DesktopSheetContent::currentWidth() const
{
    return m_maximized ? maximizedWidth(m_config.widthBasis) : normalWidth(m_config.widthBasis);
}

bool DesktopSheetContent::processMaximized() { return g_maximized; }
bool DesktopSheetContent::maximizedPreferenceLoaded() { return g_preferenceLoaded; }

void DesktopSheetContent::resetProcessStateForTesting()
{
    g_maximized = false;
    g_preferenceLoaded = false;
}

void DesktopSheetContent::setWidthBasis(qreal basis)
{
    if (m_config.widthBasis != basis) {
        m_config.widthBasis = basis;
        relayout(true);
    }
}

void DesktopSheetContent::setMaxHeight(std::optional<qreal> maxHeight)
{
    if (m_config.maxHeight != maxHeight) {
        m_config.maxHeight = maxHeight;
        relayout(true);
    }
}

QRect DesktopSheetContent::sheetGeometry() const
{
    return m_box ? m_box->geometry() : rect();
}

QRect DesktopSheetContent::targetSheetGeometry() const
{
    return m_boxRect ? m_boxRect->target().toAlignedRect() : rect();
}

void DesktopSheetContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    markTitleLater();
    setFocus(Qt::OtherFocusReason);
    // Shown again (the sheet it opened has closed, its tab is chosen again): the control that had
    // the focus in it has it again.
    QPointer<DesktopSheetContent> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible()) return;
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != self) return;
        // Opened for the first time: its first useful control, so that a keyboard user starts
        // there and a screen reader says which sheet it is in.
        QWidget* to = NuvexFocus::lastFocusIn(self);
        if (!to) to = NuvexFocus::firstFocusIn(self->m_content);
        if (to) {
            to->setFocus(Qt::OtherFocusReason);
            NuvexFocus::scrollIntoView(to);
        }
    });
    if (m_setUp) {
        return;
    }
    m_setUp = true;
    if (m_maximized != g_maximized) {
        applyMaximized(g_maximized);
    }
    if (!g_preferenceLoaded) {
        seedMaximized(QPointer<DesktopSheetContent>(this));
    }
}

QCoro::Task<void> DesktopSheetContent::seedMaximized(QPointer<DesktopSheetContent> frame)
{
    PrefsStore* prefs = nullptr;
    try {
        prefs = co_await SafePrefs::getInstance();
    } catch (const std::exception& e) {
        qWarning() << "Sheet maximize preference unavailable:" << e.what();
    }
    if (!prefs) {
        // Nothing known yet: the next frame asks again.
        co_return;
    }
    const bool stored = prefs->getBool(QString::fromLatin1(maximizedPreferenceKey)).value_or(false);
    g_maximized = stored;
    g_preferenceLoaded = true;
    if (frame && frame->isVisible() && frame->m_maximized != stored) {
        frame->applyMaximized(stored);
    }
}

QCoro::Task<void> DesktopSheetContent::storeMaximized()
{
    PrefsStore* prefs = nullptr;
    try {
        prefs = co_await SafePrefs::getInstance();
        if (prefs) {
            co_await prefs->setBool(QString::fromLatin1(maximizedPreferenceKey), g_maximized);
        }
    } catch (const std::exception& e) {
        qWarning() << "Sheet maximize preference not written:" << e.what();
    }
}

void DesktopSheetContent::toggleMaximized()
{
    if (m_config.embedded) {
        return;
    }
    applyMaximized(!m_maximized);
    g_maximized = m_maximized;
    storeMaximized();   // not awaited; the in-memory choice holds either way
}

void DesktopSheetContent::applyMaximized(bool maximized)
{
    if (m_maximized == maximized) {
        return;
    }
    m_maximized = maximized;
    if (m_maximize) {
        m_maximize->setMaximized(maximized);
    }
    relayout(true);
    emit maximizedChanged(maximized);
}

void DesktopSheetContent::applyScrollBehaviour()
{
    if (!m_content) {
        return;
    }
    auto areas = m_content->findChildren<QAbstractScrollArea*>();
    if (auto* self = qobject_cast<QAbstractScrollArea*>(m_content.data())) {
        areas.prepend(self);
    }
    for (auto* area : areas) {
        if (!area->property("granivoDragScroll").toBool()) {
            area->setProperty("granivoDragScroll", true);
            DesktopScrollBehavior::apply(area);
        }
    }
}

void DesktopSheetContent::relayout(bool animated)
{
    const QMargins pad = m_config.contentPadding;
    if (m_config.embedded) {
        m_close->move(width() - 8 - m_close->width(), 8);
        if (m_content) {
            m_content->setGeometry(QRect(pad.left(), embeddedChromeHeight + pad.top(),
                                         std::max(0, width() - pad.left() - pad.right()),
                                         std::max(0, height() - embeddedChromeHeight - pad.top() - pad.bottom())));
        }
        return;
    }

    const qreal areaHeight = height();
    const qreal boxWidth = std::round(currentWidth());
    const qreal chrome = pad.top() + buttonRowHeight + pad.bottom();
    const qreal limit = m_maximized ? areaHeight - 24 : m_config.maxHeight.value_or(std::numeric_limits<qreal>::infinity());
    const int contentWidth = std::max(0, int(boxWidth) - pad.left() - pad.right());
    qreal contentHeight = 0;
    if (m_content) {
        contentHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth) : m_content->sizeHint().height();
    }
    qreal boxHeight = m_maximized ? areaHeight - 24 : std::min(chrome + contentHeight, limit);
    boxHeight = std::max<qreal>(0, std::round(boxHeight));
    const qreal contentSpace = std::max<qreal>(0, boxHeight - chrome);
    if (m_content) {
        // The content takes its final size at once; only the box around it glides.
        const int h = int(m_maximized ? contentSpace : std::min(contentHeight, contentSpace));
        const QRect target(pad.left(), pad.top() + buttonRowHeight, contentWidth, h);
        if (m_content->geometry() != target) {
            m_content->setGeometry(target);
        }
    }

    // Against the right edge, centred vertically between 8 above and 8 below.
    const qreal top = 8, bottom = 8, right = 12;
    const qreal x = width() - right - boxWidth;
    const qreal y = std::floor(top + (areaHeight - top - bottom - boxHeight) / 2);
    const QRectF target(x, y, boxWidth, boxHeight);
    if (!animated || !isVisible() || m_boxRect->value().isEmpty()) {
        m_boxRect->jumpTo(target);
        layoutBoxChildren();
    } else if (m_boxRect->target() != target) {
        m_boxRect->setTarget(target);
    }
}

void DesktopSheetContent::layoutBoxChildren()
{
    if (!m_box) {
        return;
    }
    const QRect r = m_boxRect->value().toAlignedRect();
    if (m_box->geometry() != r) {
        m_box->setGeometry(r);
    }
    const QMargins pad = m_config.contentPadding;
    const int y = pad.top() + 4;
    m_close->move(r.width() - pad.right() - m_close->width(), y);
    m_maximize->move(m_close->x() - 2 - m_maximize->width(), y);
    update();
}

void DesktopSheetContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(true);
}

bool DesktopSheetContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_config.embedded) {
        relayout(true);
    }
    if (watched == m_content && event->type() == QEvent::ChildAdded) {
        // Scroll areas added later scroll by drag as well.
        QMetaObject::invokeMethod(this, [this] { applyScrollBehaviour(); }, Qt::QueuedConnection);
    }
    // A content that builds its body late (after a load) gets its title then.
    if (watched == m_content && (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest)) {
        markTitleLater();
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopSheetContent::markTitleLater()
{
    if (m_titlePending) {
        return;
    }
    m_titlePending = true;
    QTimer::singleShot(0, this, [this] {
        m_titlePending = false;
        if (!m_content || !isVisible()) {
            return;
        }
        for (const QWidget* w : m_content->findChildren<QWidget*>()) {
            if (NuvexAccessibility::isHeading(w) && w->isVisible()) {
                return;
            }
        }
        if (QWidget* title = NuvexBottomSheet::headingLabelOf(m_content)) {
            NuvexAccessibility::markHeading(title);
        }
    });
}

void DesktopSheetContent::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_config.embedded) {
        p.fillRect(rect(), m_config.background);
        return;
    }
    // One soft shadow, black at 0.12, offset 6 to the left, blur 24.
    const QRectF box = QRectF(m_box->geometry()).translated(-6, 0);
    const int steps = 12;
    const qreal blur = 24;
    p.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const qreal spread = blur / 2 * i / steps;
        const qreal alpha = 0.12 / steps * 1.6 * (1.0 - qreal(i - 1) / steps);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
        p.drawPath(SheetBox::shape(box.adjusted(-spread, -spread, spread, spread), m_config.cornerRadius + spread));
    }
}

void DesktopSheetContent::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_config.dismissible) {
        closeWithoutResult();
        event->accept();
        return;
    }
    event->ignore();
}

void DesktopSheetContent::mousePressEvent(QMouseEvent* event)
{
    // Only presses outside the sheet box arrive here: the box swallows its own.
    m_pressOutside = !m_config.embedded;
    event->accept();
}

void DesktopSheetContent::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool tapOutside = m_pressOutside && !m_config.embedded && !sheetGeometry().contains(event->position().toPoint());
    m_pressOutside = false;
    if (tapOutside && m_config.dismissible) {
        closeWithoutResult();
    }
}

void DesktopSheetContent::closeFromButton()
{
    // A panel tab honours dismissible; the floating sheet's close button always closes.
    if (m_config.embedded && !m_config.dismissible) {
        return;
    }
    closeWithoutResult();
}

void DesktopSheetContent::closeWithoutResult()
{
    // One close per sheet: a second Escape while the sheet leaves must not pop the page below.
    if (m_closeRequested) {
        return;
    }
    m_closeRequested = toolkit::PageStack::popFrom(this, std::nullopt);
}

void DesktopSheetContent::setSurface(const QColor& background, bool light)
{
    m_config.background = background;
    m_config.light = light;
    if (m_box) {
        m_box->setBackground(background);
    }
    m_close->setLight(light);
    if (m_maximize) {
        m_maximize->setLight(light);
    }
    update();
}
