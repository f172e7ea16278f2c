/*
 * Builds the labels, spacers, colours and tappable surfaces that the product screens are put
 * together from. Text widgets get their font through font(), which prefers the widget of the
 * innermost living BuildScope over the caller's own, so a label can be sized correctly before it
 * has a place in the window. Surface takes a child widget, paints the rounded background behind it
 * and passes taps to its handler.
 */
#include "product/product_details_ui.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "toolkit/text_scale.h"
#include "toolkit/callback.h"
#include "toolkit/painting.h"

namespace product_ui {

namespace {
QWidget* s_context = nullptr;
}

// Keeping the previous context lets scopes nest, provided they end in reverse order of creation.
// The pointer is not owned, so the widget has to outlive its scope.
BuildScope::BuildScope(QWidget* context) : m_previous(s_context) { s_context = context; }
BuildScope::~BuildScope() { s_context = m_previous; }
QWidget* BuildScope::context() { return s_context; }

QFont font(qreal size, int weight, QWidget* fallback, std::optional<qreal> letterSpacing) {
    return toolkit::scaledFont(s_context ? s_context : fallback, toolkit::TextStyle{size, weight, letterSpacing});
}

QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent,
              std::optional<qreal> letterSpacing, bool wrap) {
    auto* l = new QLabel(text, parent);
    // Product text containing markup is shown literally instead of being rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font(size, weight, parent, letterSpacing));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(wrap);
    return l;
}

QLabel* sectionTitle(const QString& text, bool dark, QWidget* parent) {
    return label(text, 12, 700, grey(dark), parent, 1.2);
}

QWidget* fixedSpace(int height, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(height);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

QColor grey(bool dark) {
    return dark ? QColor(0x9E, 0x9E, 0x9E) : QColor(0x75, 0x75, 0x75);
}

QColor cardFill(bool dark) {
    return dark ? QColor(0x14, 0x14, 0x14) : QColor(0xF3, 0xF3, 0xF3);
}

Surface::Surface(QWidget* child, QColor fill, qreal radius, QMargins padding, std::function<void()> onTap, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_child(child), m_fill(fill), m_radius(radius), m_onTap(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Has to wait for this constructor: while the base is being built, virtual calls don't reach
    // this class's acceptsTap(), and m_onTap is not set yet.
    refreshInteractivity();
}

void Surface::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_fill;
    // Hover moves the fill towards the middle: the light card grey 243 darkens to about 234, the
    // dark 20 lightens to 25.
    if (acceptsTap() && isHovered())
        fill = fill.lightness() > 128 ? fill.darker(104) : fill.lighter(125);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // Chips, rows and the seller card show where the keyboard is, in either theme.
    if (hasKeyboardFocus())
        toolkit::paintFocusRing(p, QRectF(rect()).adjusted(3, 3, -3, -3), std::max<qreal>(0, m_radius - 3),
                                fill.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white));
}

void Surface::onTap() { toolkit::invokeHandler(m_onTap); }

}  // namespace product_ui
