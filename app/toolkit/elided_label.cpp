/*
 * Paints a single text in a scaled font and reports the sizes a layout needs to place it. The
 * measuring and painting methods derive their font and line height from the style and the current
 * TextScale, so nothing measured is stored. Setters that can change the size call updateGeometry()
 * as well as update(), while a change of colour or alignment only repaints. In wrap mode the
 * height depends on the width, so a resize asks the layout to measure again.
 */
#include "toolkit/elided_label.h"
#include "toolkit/elide.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace toolkit {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(TextScale::instance(), &TextScale::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setStyle(const TextStyle& style, const QColor& color)
{
    m_style = style;
    m_color = color;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment a)
{
    m_align = a;
    update();
}

void ElidedLabel::setWordWrap(bool wrap)
{
    if (wrap == m_wrap) return;
    m_wrap = wrap;
    // sizePolicy() returns a copy, so the flag takes effect only once the policy is set back.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

int ElidedLabel::heightForWidth(int width) const
{
    if (!m_wrap) return QWidget::heightForWidth(width);
    const QFontMetricsF fm(scaledFont(this, m_style));
    // The height of 1e6 leaves the wrapped lines unbounded downwards, and a width below 1 is
    // raised to 1.
    const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1, width), 1e6), int(m_align | Qt::TextWordWrap), m_text);
    // A style's line height multiplies the scaled size: 1.5 with a scaled size of 20 gives 30.
    // Without one, the font's own height counts.
    const qreal lh = m_style.lineHeight > 0 ? m_style.lineHeight * TextScale::of(this).scale(m_style.size) : fm.height();
    return std::max(int(std::ceil(lh)), int(std::ceil(r.height())));
}

QString ElidedLabel::shownText() const
{
    if (m_wrap) return m_text;
    const QFontMetricsF fm(scaledFont(this, m_style));
    return elidedLine(fm, m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(scaledFont(this, m_style));
    const qreal lh = m_style.lineHeight > 0 ? m_style.lineHeight * TextScale::of(this).scale(m_style.size) : fm.height();
    // An advance of 50.2 gives 51 + 1 = 52, so rounding cannot make the hint narrower than the
    // text.
    QSize hint(int(std::ceil(fm.horizontalAdvance(m_text))) + 1, int(std::ceil(lh)));
    // A layout never makes a widget of fixed height taller than its hint: wrapped, the hint is
    // the height of the lines at the width it has.
    if (m_wrap && width() > 0) {
        const QRectF r = fm.boundingRect(QRectF(0, 0, width(), 1e6), int(m_align | Qt::TextWordWrap), m_text);
        hint.setHeight(std::max(hint.height(), int(std::ceil(r.height()))));
    }
    return hint;
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // sizeHint() reads width(), so the layout must ask again, but only when the width changed.
    if (m_wrap && event->oldSize().width() != width())
        updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF fm(scaledFont(this, m_style));
    const qreal lh = m_style.lineHeight > 0 ? m_style.lineHeight * TextScale::of(this).scale(m_style.size) : fm.height();
    // The zero width lets a layout squeeze the label, which then elides.
    return QSize(0, int(std::ceil(lh)));
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(scaledFont(this, m_style));
    p.setPen(m_color);
    p.drawText(rect(), int(m_align | (m_wrap ? Qt::TextWordWrap : Qt::TextSingleLine)), shownText());
}

} // namespace toolkit
