#pragma once

#include <QString>
#include <QStringList>

// The built-in product categories as the buyer sees them: an emoji and a name in the display
// language. Categories are stored and compared by their English names; only the shown text changes.
namespace category_names {

// The English names of the built-in categories, in the catalogue's order.
const QStringList& englishNames();
// The language codes the name table has a column for (English is the name itself).
QStringList languageColumns();

// The category's emoji; any other name gives the shopping-bags emoji.
QString emoji(const QString& englishName);
QString fallbackEmoji();
// The name in the language, or the name unchanged when either is not in the table.
QString localizedName(const QString& englishName, const QString& languageCode);
// A text of parts joined by " · " ("Jams & Spreads · Berlin", as the backend writes a variant's
// subtitle) with each part that is a category name in the language; the other parts unchanged.
QString localizedParts(const QString& text, const QString& languageCode);

}  // namespace category_names
