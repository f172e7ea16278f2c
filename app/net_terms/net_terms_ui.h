#pragma once

// Drawing helpers shared by the bank-transfer and net-terms sheets.

#include <functional>

#include <QColor>
#include <QString>

#include "toolkit/glyph.h"

class QWidget;
class QLabel;

namespace netterms_ui {

enum class Icon { Copy, LightBulb, Document, Warning, Chart, BankCheck };
toolkit::Glyph icon(Icon which);

const QColor& deepPurple();
const QColor& blue();
const QColor& red();
const QColor& darkRed();

// A copy button: puts the value on the clipboard and confirms with an info banner from the
// button's own screen (so it still works after the checkout has closed).
QWidget* copyButton(const QString& value, const QString& confirmation, const QColor& color, QWidget* parent = nullptr);
// A rounded box of the fill with a border (none when the width is 0).
QWidget* roundedBox(QWidget* content, const QColor& fill, const QColor& border, qreal borderWidth, const QString& objectName = {});
// A rounded box in a tint of the accent with a thin accent border.
QWidget* tintedBox(QWidget* content, const QColor& accent, bool dark, qreal tint = 0.08, const QString& objectName = {});
// One line in a monospace face.
QLabel* monoLabel(const QString& text, qreal size, const QColor& color, QWidget* parent = nullptr);
// A thin line.
QWidget* thinDivider(bool dark, QWidget* parent = nullptr);

}  // namespace netterms_ui
