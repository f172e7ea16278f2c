/*
 * Supplies the checkout screens with colours, text labels, amount rows, scroll areas, tinted
 * badges and icons. Each builder returns a new widget that belongs to the parent passed in, except
 * the scroll area, which starts without one. Amount rows are put together from the plain label
 * builder, and the icon lookup yields glyphs of the type a badge paints.
 */
#include "kit/checkout_ui.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_theme.h"
#include "toolkit/glyph.h"
#include "toolkit/text_scale.h"

namespace checkout_ui {

QColor ink(bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); }
// The alpha carries the softening: 153 of 255 is 60% white on dark, 140 of 255 about 55% black on
// light.
QColor hint(bool dark) { return dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 140); }
const QColor& green() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QColor c(0x4C, 0xAF, 0x50);
    return c;
}
const QColor& orange() {
    static const QColor c(0xF5, 0x7C, 0x00);
    return c;
}

QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    // Changes one role in a copy of the label's palette, so its other colours stay as they were.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

toolkit::ElidedLabel* elided(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new toolkit::ElidedLabel(text, parent);
    l->setStyle(toolkit::TextStyle{size, weight, {}}, color);
    return l;
}

QWidget* amountRow(const QString& left, const QString& right, qreal size, int weight, const QColor& color,
                   const QString& objectName, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* l = label(left, size, weight, color, box);
    // An objectName of "total" names the amount "total" and this text "totalLabel", so both can be
    // looked up.
    l->setObjectName(objectName + QStringLiteral("Label"));
    // The stretch of 1 gives the text the spare width, and the amount takes only what it needs.
    row->addWidget(l, 1);
    QLabel* r = label(right, size, weight, color, box);
    // label() switches wrapping on; an amount must not break across lines.
    r->setWordWrap(false);
    r->setObjectName(objectName);
    r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(r);
    return box;
}

// Takes ownership of content through setWidget; the area itself has no parent until the caller
// adds it to a layout or widget.
QScrollArea* scrollArea(QWidget* content, const QString& objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setWidget(content);
    // Content follows the viewport's width, so wrapping labels reflow instead of needing the
    // sideways bar that is switched off below.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns background filling on for the content.
    content->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    return area;
}

namespace {
class Badge : public QWidget {
public:
    Badge(int glyphSize, int diameter, QColor color, toolkit::Glyph glyph, QWidget* parent)
        : QWidget(parent), m_glyphSize(glyphSize), m_color(std::move(color)), m_glyph(std::move(glyph)) {
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The disc uses the glyph's own colour at 12% opacity, so one colour argument sets both.
        p.setBrush(NuvexTheme::withOpacity(m_color, 0.12));
        p.drawEllipse(QRectF(rect()));
        m_glyph.paint(p, QRectF(rect()), m_glyphSize, m_color);
    }

private:
    int m_glyphSize;
    QColor m_color;
    toolkit::Glyph m_glyph;
};
}  // namespace

QWidget* badge(int glyphSize, int diameter, const QColor& color, const toolkit::Glyph& glyph, QWidget* parent) {
    return new Badge(glyphSize, diameter, color, glyph, parent);
}

toolkit::Glyph icon(Icon which) {
    using M = toolkit::MaterialIcon;
    switch (which) {
    case Icon::CardOutline: return M::CreditCard;
    // Both card variants give the same glyph, so they look alike on screen.
    case Icon::CardFilled: return M::CreditCard;
    case Icon::Coin: return M::MonetizationOn;
    case Icon::Building: return M::Business;
    case Icon::Arrows: return M::SwapHoriz;
    case Icon::Calendar: return M::Event;
    case Icon::CheckCircle: return M::CheckCircle;
    case Icon::Shield: return M::VerifiedUser;
    case Icon::Sparkles: return M::AutoAwesome;
    case Icon::Seal: return M::Verified;
    case Icon::Bag: return M::ShoppingBag;
    case Icon::Box: return M::Inventory2;
    case Icon::Exclamation: return M::Error;
    case Icon::PaperPlane: return M::Send;
    case Icon::Clock: return M::Schedule;
    }
    // Reached only by a value outside the enumeration, since every enumerator has a case above; a
    // new one without a case would show this glyph.
    return M::InfoOutline;
}

}  // namespace checkout_ui
