/*
 * Measures, draws and animates a single choice that is either a tile of fixed height or a chip as
 * wide as its content. The state sits in m_params, and m_mark follows its marked flag from 0 to 1,
 * blending the fill and text colours in paintEvent(). Measuring and painting go through the same
 * labelFont(), emojiFont() and labelWidth(), so a chip given its size hint has room for its whole
 * label. A change to the paddings or fonts therefore has to reach both sides.
 */
#include "feed/filter_choice_tile.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QWidgetItem>

#include "kit/nuvex_theme.h"
#include "toolkit/glyph.h"
#include "toolkit/haptics.h"
#include "toolkit/scheduling.h"
#include "toolkit/text_scale.h"

namespace {
constexpr qreal tileRadius = 16;
constexpr qreal chipPaddingX = 14;
constexpr qreal chipGap = 6;
constexpr qreal crossSize = 12;
}  // namespace

// The animation starts at its end value, so a choice built marked appears marked without a fade.
// It reads m_params rather than the moved-from argument, which works because m_params is declared
// before m_mark and so is initialised first.
FilterChoiceTile::FilterChoiceTile(Params params, QWidget* parent)
    : toolkit::InteractiveWidget(parent),
      m_params(std::move(params)),
      m_mark(this, markAnimationMs, toolkit::curves::easeOutCubic(), m_params.marked ? 1.0 : 0.0, [this] { update(); }) {
    setAccessibleName(m_params.label);
    setAttribute(Qt::WA_Hover);
    if (m_params.shape == Shape::Tile) {
        setFixedHeight(tileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedHeight(chipHeight);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    refreshInteractivity();
}

// The flag, and with it the bold label, changes at once while the colours follow over
// markAnimationMs. Setting the present value again returns early, so a running fade is left alone.
void FilterChoiceTile::setMarked(bool marked) {
    if (marked == m_params.marked)
        return;
    m_params.marked = marked;
    m_mark.setTarget(marked ? 1.0 : 0.0);
    updateGeometry();
    update();
}

QFont FilterChoiceTile::labelFont(bool bold) const {
    const qreal size = m_params.shape == Shape::Tile ? 12.5 : 13;
    return toolkit::scaledFont(this, toolkit::TextStyle{size, bold ? 700 : 500, -0.1});
}

QFont FilterChoiceTile::emojiFont() const {
    return toolkit::scaledFont(this, toolkit::TextStyle{m_params.shape == Shape::Tile ? 26.0 : 15.0, 400, {}});
}

// For a chip with a 50 wide label, an 18 wide emoji and a cross this gives 28 + 50 + 24 + 18 =
// 120, and 122 with the spare 2. Of those, 1 goes to the half-pixel insets of the painted box,
// which leaves labelWidth() at 51.
QSize FilterChoiceTile::sizeHint() const {
    if (m_params.shape == Shape::Tile)
        return {110, tileHeight};
    // Measured bold so that marking never changes the width.
    qreal width = 2 * chipPaddingX + QFontMetricsF(labelFont(true)).horizontalAdvance(m_params.label);
    if (!m_params.emoji.isEmpty())
        width += QFontMetricsF(emojiFont()).horizontalAdvance(m_params.emoji) + chipGap;
    if (m_params.showsCross)
        width += crossSize + chipGap;
    return {int(std::ceil(width)) + 2, chipHeight};
}

void FilterChoiceTile::showEvent(QShowEvent* event) {
    toolkit::InteractiveWidget::showEvent(event);
    updateGeometry();
}

// Repeats the horizontal steps of paintEvent()'s chip branch: padding, emoji with its gap, label,
// gap with cross, padding. Both have to change together, or the label is cut too early or runs
// under the cross.
qreal FilterChoiceTile::labelWidth() const {
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    qreal x = box.left() + chipPaddingX;
    if (!m_params.emoji.isEmpty())
        x += QFontMetricsF(emojiFont()).horizontalAdvance(m_params.emoji) + chipGap;
    return box.right() - chipPaddingX - x - (m_params.showsCross ? crossSize + chipGap : 0);
}

QString FilterChoiceTile::shownLabel() const {
    if (m_params.shape == Shape::Tile)
        return m_params.label;
    return QFontMetricsF(labelFont(m_params.marked)).elidedText(m_params.label, Qt::ElideRight, labelWidth());
}

QSize FilterChoiceTile::minimumSizeHint() const {
    return m_params.shape == Shape::Tile ? QSize(60, tileHeight) : sizeHint();
}

void FilterChoiceTile::onTap() {
    // Without an action of its own the owner handles tapped() itself, haptic included.
    if (!m_params.onTap)
        return;
    toolkit::Haptics::lightImpact();
    toolkit::scheduleAfterPointerUpdate(this, m_params.onTap);
}

void FilterChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_mark.value();
    const QColor ink = NuvexTheme::ink(this);
    const QColor background = NuvexTheme::backgroundColor(this);
    // Pressed wins over hovered. The tint shows only as far as the choice is unmarked: at t = 1
    // the fill is pure ink, whatever the pointer does.
    const qreal plainAlpha = isPressed() ? 0.14 : isHovered() ? 0.10 : 0.06;
    const QColor plainFill = NuvexTheme::surfaceTint(this, plainAlpha);
    const QColor fill = toolkit::lerp(plainFill, ink, t);
    const QColor text = toolkit::lerp(ink, background, t);

    // Insetting by half a pixel keeps the antialiased edge inside the widget. A chip 36 high thus
    // has a box of 35 and a radius of 17.5, a full pill.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_params.shape == Shape::Tile ? tileRadius : box.height() / 2;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, fill);
    if (hasKeyboardFocus()) {
        p.setPen(QPen(NuvexTheme::withOpacity(ink, 0.6), 1.5));
        p.drawPath(path);
    }

    const QFont font = labelFont(m_params.marked);
    if (m_params.shape == Shape::Tile) {
        const QFont emoji = emojiFont();
        const QFontMetricsF em(emoji);
        const QFontMetricsF fm(font);
        // Two lines are reserved even for a short label, so the emoji stands at the same height in
        // neighbouring tiles.
        const qreal labelHeight = 2 * fm.lineSpacing();
        const qreal total = em.height() + 6 + labelHeight;
        // With an emoji 31 high and lines of 15 the total is 67, so the column starts (87 - 67) /
        // 2 = 10 below the box's top. Large text can make the difference negative; the column then
        // starts 4 down and overflows at the bottom only.
        const qreal top = box.top() + std::max<qreal>(4, (box.height() - total) / 2);
        p.setFont(emoji);
        p.setPen(text);
        p.drawText(QRectF(box.left(), top, box.width(), em.height()), Qt::AlignCenter, m_params.emoji);
        p.setFont(font);
        const QRectF labelRect(box.left() + 8, top + em.height() + 6, box.width() - 16, labelHeight);
        // A third wrapped line is cut off at the label's box.
        p.save();
        p.setClipRect(labelRect);
        p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_params.label);
        p.restore();
        return;
    }

    qreal x = box.left() + chipPaddingX;
    if (!m_params.emoji.isEmpty()) {
        const QFont emoji = emojiFont();
        const qreal w = QFontMetricsF(emoji).horizontalAdvance(m_params.emoji);
        p.setFont(emoji);
        p.setPen(text);
        p.drawText(QRectF(x, box.top(), w, box.height()), Qt::AlignCenter, m_params.emoji);
        x += w + chipGap;
    }
    p.setFont(font);
    // Set again because without an emoji the pen would still be the focus ring's or the default
    // one.
    p.setPen(text);
    p.drawText(QRectF(x, box.top(), labelWidth(), box.height()), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
    if (m_params.showsCross) {
        // Placed from the right edge, so the cross stays put however far the label is shortened.
        const QRectF cross(box.right() - chipPaddingX - crossSize, box.center().y() - crossSize / 2, crossSize, crossSize);
        toolkit::Glyph(toolkit::Glyph::Close).paint(p, cross, crossSize, NuvexTheme::withOpacity(text, 0.8));
    }
}

// ---------------------------------------------------------------------------------------------

