#pragma once

// Small building blocks shared by the checkout's screens.

#include <QColor>
#include <QLabel>
#include <QString>

#include "toolkit/elided_label.h"
#include "toolkit/glyph.h"

class QScrollArea;

namespace checkout_ui {

QColor ink(bool dark);
QColor hint(bool dark);
const QColor& green();
const QColor& orange();

// A wrapping label in the given type and colour.
QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent = nullptr);
// One line, cut with an ellipsis.
toolkit::ElidedLabel* elided(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent = nullptr);
// Text on the left, amount on the right; the amount label carries objectName.
QWidget* amountRow(const QString& left, const QString& right, qreal size, int weight, const QColor& color,
                   const QString& objectName, QWidget* parent = nullptr);
// A vertical scroll area around content, transparent, with the desktop's drag scrolling.
QScrollArea* scrollArea(QWidget* content, const QString& objectName);
// A rounded, tinted circle with a glyph in the middle.
QWidget* badge(int glyphSize, int diameter, const QColor& color, const toolkit::Glyph& glyph, QWidget* parent = nullptr);

// The checkout's icons, as icons of the program's icon set.
enum class Icon {
    CardOutline, CardFilled, Coin, Building, Arrows, Calendar, CheckCircle, Shield, Sparkles, Seal, Bag, Box,
    Exclamation, PaperPlane, Clock
};
toolkit::Glyph icon(Icon which);

}  // namespace checkout_ui
