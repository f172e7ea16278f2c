#pragma once

// Small drawing helpers shared by the auction, bids and shipping payment screens.

#include <exception>
#include <functional>

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "kit/sheet_icons.h"
#include "kit/sheet_blocks.h"
#include "kit/nuvex_button.h"
#include "toolkit/glyph.h"

namespace auctionui {

// A square tile tinted with the colour holding the icon in that colour.
QWidget* iconTile(SheetIcon icon, const QColor& color, int size = 40, qreal tint = 0.15);
// Title above a subtitle (either may be empty).
QWidget* titleBlock(const QString& title, const QString& subtitle, bool dark, qreal titleSize = 16);
// A page for a sub-sheet with the sheet's surface.
QWidget* sheetPage(bool dark, const QString& name);
// A full-width button.
NuvexButton* wideButton(const QString& name, const QString& label, std::function<void()> onPressed,
                        std::optional<SheetIcon> icon = std::nullopt, bool secondary = false,
                        bool loading = false, qreal height = 48);
// Closes the sheet page holding the widget, with a value.
void closeWith(QWidget* inSheet, std::optional<QVariant> value = std::nullopt);
// One clean sentence for a failed request: the server's own text, else what went wrong in words.
QString failureSentence(const std::exception& e);
// A refused reply's text ("message" or "error") as one clean sentence, or the screen's own words
// when it carries none fit for a user.
QString replyFailure(const QVariant& text, const QString& own);
// The track of a switch that is off.
QColor switchOffColor(bool dark);
// A sheet holding only a large spinner; not dismissible. Returns its page.
QWidget* openLoadingSheet(QWidget* context, bool dark);

}  // namespace auctionui
