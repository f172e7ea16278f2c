#pragma once

// The one reading of a cart line's quantity, shared by the cart sheet and the checkout (line,
// summary, shipping, orders and the charge), so that what is shown and what is bought agree.

#include <optional>

#include <QString>
#include <QVariant>

class QLocale;

namespace checkout {

// A line's "quantity" as a buyable amount, or none when it cannot be read:
// - a number: its value;
// - a text: trimmed; a decimal comma is read ("2,5" is 2.5); grouped thousands are read when a
//   different decimal separator follows ("1,234.5", "1.234,5") or the groups are all of three
//   digits with one kind of separator used more than once ("1,234,567");
// - missing, null, a flag, another type, an empty or unreadable text, a value that is not finite
//   or not above 0: none. Such a line is refused, never bought as 1.
std::optional<double> readCartQuantity(const QVariant& value);

// A quantity as the checkout shows it: two decimals in the number format, then the line's unit
// ("10.00 kg"); the records' default unit "kg" where the line names none.
QString quantityWithUnit(const QLocale& numbers, double quantity, const QString& unit);

// The sentence shown when a line's quantity cannot be read ({name} is the line's name).
QString unreadableQuantityMessage(const QString& name);

}  // namespace checkout
