/*
 * Fits text into limited space by shrinking its font. fitText tries one line, then wrapped lines,
 * then cuts the text, and returns the font and text that drawFittedText paints.
 * keepWordsWithinWidth attaches a helper to a label, which refits on resizes and font changes so
 * that the longest word stays within the width where the minimum scale permits.
 */
#include "toolkit/text_fit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace toolkit {

namespace {

constexpr qreal kStep = 0.05;

// The size of the text wrapped at the width, or nothing when a word is wider or it takes more lines.
std::optional<QSizeF> wrappedSize(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line is measured, as it decides where the next line
        // starts.
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    // Word wrapping never breaks inside a word, so a word too long for the line shows up as a
    // natural width above the limit.
    if (lines > maxLines || widest > width + 0.01) return std::nullopt;
    return QSizeF(widest, lines * QFontMetricsF(font).lineSpacing());
}

} // namespace

QFont scaledBy(const QFont& font, qreal factor)
{
    QFont f = font;
    // A font has either a point size or a pixel size, the other reading -1. Pixel sizes are whole
    // numbers and are rounded down, so 13 at 0.9 becomes 11.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(std::floor(f.pixelSize() * factor))));
    // Absolute spacing would stay the same under smaller letters; percentage spacing follows the
    // font by itself.
    if (f.letterSpacingType() == QFont::AbsoluteSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * factor);
    return f;
}

FittedText fitText(const QString& text, const QFont& font, const QSizeF& room, int maxLines, qreal oneLineScale, qreal minScale)
{
    const qreal width = std::max<qreal>(0, room.width());
    // A smaller single line is preferred to wrapping at full size. With oneLineScale 0.9 this
    // tries 1.0, 0.95 and 0.9; the 1e-6 keeps rounding drift from losing the last step.
    for (qreal s = 1.0; s >= oneLineScale - 1e-6; s -= kStep) {
        const QFont f = s < 1.0 ? scaledBy(font, s) : font;
        const QFontMetricsF fm(f);
        const qreal advance = fm.horizontalAdvance(text);
        if (advance <= width + 0.01) return {f, text, false, true, QSizeF(advance, fm.height())};
    }
    if (maxLines > 1) {
        for (qreal s = 1.0; s >= minScale - 1e-6; s -= kStep) {
            const QFont f = s < 1.0 ? scaledBy(font, s) : font;
            const std::optional<QSizeF> size = wrappedSize(text, f, width, maxLines);
            // Two lines with a spacing of 18 need 36 and are accepted from a room height of 35.5.
            if (size && size->height() <= room.height() + 0.5) return {f, text, true, true, *size};
        }
    }
    // Nothing fitted, so the text is cut at the smallest one-line size rather than at minScale.
    const QFont f = scaledBy(font, oneLineScale);
    const QFontMetricsF fm(f);
    const QString cut = fm.elidedText(text, Qt::ElideRight, width);
    return {f, cut, false, false, QSizeF(std::min(width, fm.horizontalAdvance(cut)), fm.height())};
}

void drawFittedText(QPainter& p, const QRectF& box, const FittedText& fitted, Qt::Alignment align)
{
    p.save();
    p.setFont(fitted.font);
    // Wrapping here should repeat the measured breaks, so box needs the width the text was fitted
    // to.
    const int flags = int(align) | (fitted.wrapped ? Qt::TextWordWrap : Qt::TextSingleLine);
    p.drawText(box, flags, fitted.text);
    p.restore();
}

namespace {

// A child of its label, so it is deleted along with it. m_base holds the unshrunk font, and each
// fit starts from it, letting the text grow back when the label widens.
class WordFit : public QObject {
public:
    WordFit(QLabel* label, qreal minScale) : QObject(label), m_label(label), m_base(label->font()), m_minScale(minScale)
    {
        // Lets a layout make the label narrower than its longest word, which its own minimum size
        // hint would prevent.
        label->setMinimumWidth(1);
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_label) return false;
        if (event->type() == QEvent::FontChange && !m_applying) {
            m_base = m_label->font();   // the label's own code set a new size: fit from that
            fit();
        } else if (event->type() == QEvent::Resize) {
            fit();
        }
        return false;
    }

private:
    void fit()
    {
        const int width = m_label->contentsRect().width() - 2 * m_label->margin();
        if (width <= 1) return;
        const QStringList words = m_label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const auto longest = [&words](const QFont& font) {
            const QFontMetricsF fm(font);
            qreal widest = 0;
            for (const QString& word : words) widest = std::max(widest, fm.horizontalAdvance(word));
            return widest;
        };
        QFont target = m_base;
        const qreal needed = longest(m_base);
        // With 70 available and 90 needed the estimate is 0.77; a minScale of 0.8 would hold it at
        // 0.8.
        if (needed > width) {
            // Sizes round: step down from the estimate until the longest word is within.
            qreal scale = std::max(m_minScale, std::floor(width / needed * 100) / 100);
            target = scaledBy(m_base, scale);
            // Ends at the minimum scale even if a word is still too wide.
            while (longest(target) > width && scale - 0.01 >= m_minScale) {
                scale -= 0.01;
                target = scaledBy(m_base, scale);
            }
        }
        if (target == m_label->font()) return;
        // setFont sends FontChange straight away; without the flag the shrunken font would be
        // taken as the new base.
        m_applying = true;
        m_label->setFont(target);
        m_applying = false;
    }

    QLabel* m_label;
    QFont m_base;
    qreal m_minScale;
    bool m_applying = false;
};

} // namespace

void keepWordsWithinWidth(QLabel* label, qreal minScale)
{
    if (!label || label->findChild<WordFit*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new WordFit(label, minScale);
}

} // namespace toolkit
