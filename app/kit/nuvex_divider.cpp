#include "kit/nuvex_divider.h"

#include "kit/nuvex_theme.h"
#include "toolkit/painting.h"

#include <QPainter>
#include <cmath>

NuvexDivider::NuvexDivider(QMarginsF margin, QWidget* parent) : QWidget(parent), m_margin(margin)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

NuvexDivider* NuvexDivider::spaced(QWidget* parent) { return new NuvexDivider(QMarginsF(0, 16, 0, 16), parent); }

QColor NuvexDivider::lineColor() const { return NuvexTheme::withOpacity(NuvexTheme::textColor(this), 0.06); }

QRectF NuvexDivider::lineRect() const
{
    return QRectF(m_margin.left(), m_margin.top(), width() - m_margin.left() - m_margin.right(), 1);
}

QSize NuvexDivider::sizeHint() const
{
    // The height rounds up so that a fractional margin keeps its full room: 6 + 1 + 6 gives 13,
    // 6.5 + 1 + 6 gives 14.
    return QSize(int(m_margin.left() + m_margin.right() + 1), int(std::ceil(m_margin.top() + 1 + m_margin.bottom())));
}

void NuvexDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    toolkit::fillRoundedRect(p, lineRect(), 1, lineColor());
}
