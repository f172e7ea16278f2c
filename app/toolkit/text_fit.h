#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;

namespace toolkit {

// A text laid out to show whole in a box: on one line at its own size or a little smaller, else
// wrapped at word boundaries over the lines the box holds. Only when neither fits is it elided.
struct FittedText {
    QFont font;
    QString text;          // the text as drawn (elided only when it could not fit)
    bool wrapped = false;
    bool whole = true;
    QSizeF size;           // the widest line and the height of all lines
};

// Steps the font down to oneLineScale of its size for one line, then to minScale for wrapped lines.
FittedText fitText(const QString& text, const QFont& font, const QSizeF& room, int maxLines = 2, qreal oneLineScale = 0.85,
                   qreal minScale = 0.7);
// Draws a fitted text in the box, aligned as given (wrapped lines take the horizontal alignment).
void drawFittedText(QPainter& p, const QRectF& box, const FittedText& fitted, Qt::Alignment align);
// The font scaled by a factor, whether it was set in points or in pixels.
QFont scaledBy(const QFont& font, qreal factor);

// Keeps a word-wrapped label's longest word within its width: the font is set smaller, down to
// minScale of the size it was given, as the label narrows (an e-mail address, a long German
// compound). The label no longer asks for the longest word's width as its minimum.
void keepWordsWithinWidth(QLabel* label, qreal minScale = 0.7);

} // namespace toolkit
