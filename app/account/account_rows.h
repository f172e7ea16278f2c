#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QString>

#include "toolkit/glyph.h"

class QWidget;

// The rows and sections of the account page and the settings sheet.
namespace account_rows {

// A titled, rounded panel holding the rows in a column with hairlines between them.
QWidget* glassSection(const QList<QWidget*>& rows, const QString& title, QWidget* parent);
// A navigation row (destructive, without chevron, when textColor is given); a tap gives a light
// haptic tap, then runs the action.
QWidget* listItem(const toolkit::Glyph& icon, std::function<void()> action, const QString& subtitle,
                  const QString& title, std::optional<QColor> textColor = std::nullopt, QWidget* parent = nullptr);
// A row that only shows: the value as title, the label beneath.
QWidget* infoItem(const toolkit::Glyph& icon, const QString& label, const QString& value, QWidget* parent = nullptr);

}  // namespace account_rows
