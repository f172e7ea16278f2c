// The quantity keypad: entry in three modes, unit conversion, the pattern formatter, adding to
// the cart, and the keypad and unit-picker sheets.

#include "product/quantity_keypad.h"
#include "kit/kit_accessibility.h"
#include "kit/kit_focus.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "cart/values/cart_lines.h"
#include "cart/values/cart_store.h"
#include "services/load_failure.h"
#include "product/product_details_modal.h"
#include "product/product_details_ui.h"
#include "product/values/product_details_values.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "services/action_answer.h"
#include "services/shop_actions.h"
#include "services/api_service.h"
#include "toolkit/haptics.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/callback.h"

using product_ui::label;

// ---------------------------------------------------------------------------------------------
// Pattern formatting

QString formatDecimalPattern(double value, const QString& pattern, const QString& locale) {
    // The pattern is read by counting: digits after the last comma of its whole part give the
    // group size, each 0 a digit that must appear, each # in the fraction one that may. "#,##0.00"
    // gives groups of 3, at least one whole digit and exactly two decimals.
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPart = point < 0 ? pattern : pattern.left(point);
    const QString fractionPart = point < 0 ? QString() : pattern.mid(point + 1);
    const qsizetype lastComma = integerPart.lastIndexOf(QLatin1Char(','));
    const int grouping = lastComma < 0 ? 0 : int(integerPart.size() - lastComma - 1);
    const int minInteger = int(integerPart.count(QLatin1Char('0')));
    const int minFraction = int(fractionPart.count(QLatin1Char('0')));
    const int maxFraction = minFraction + int(fractionPart.count(QLatin1Char('#')));

    QChar group = QLatin1Char(','), decimal = QLatin1Char('.');
    // German separators are fixed here, so 1234.5 with "#,##0.00" becomes "1.234,50". English
    // keeps the defaults set above; another locale asks QLocale, where only the first character of
    // a separator is used and an empty one falls back to the English sign.
    if (locale == QLatin1String("de")) {
        group = QLatin1Char('.');
        decimal = QLatin1Char(',');
    } else if (locale != QLatin1String("en_US") && locale != QLatin1String("en")) {
        const QLocale system(locale);
        group = system.groupSeparator().isEmpty() ? QLatin1Char(',') : system.groupSeparator().at(0);
        decimal = system.decimalPoint().isEmpty() ? QLatin1Char('.') : system.decimalPoint().at(0);
    }

    // Infinity and NaN have no digits to pad or group, so they leave before the scaling below.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞"));
    const bool negative = value < 0;
    // The value is turned into a whole count of its smallest decimal place, so rounding happens
    // once and the rest is work on text. With two decimals, 1234.5 becomes 123450.
    const double scale = std::pow(10.0, maxFraction);
    const double rounded = std::round(std::fabs(value) * scale);   // halves away from zero
    QString digits = QString::number(rounded, 'f', 0);
    // Guarantees at least one whole digit in front of the decimals, so that the split below has
    // something on both sides. 0.05 with two decimals is "5" here, is padded to "005" and splits
    // into "0" and "05".
    while (digits.size() <= maxFraction)
        digits.prepend(QLatin1Char('0'));
    QString integerDigits = digits.left(digits.size() - maxFraction);
    QString fractionDigits = digits.right(maxFraction);
    // Drops only zeros that a # allowed, down to the decimals the pattern demands. With "0.0##",
    // 1.5 has the fraction "500", which shrinks to "5".
    while (fractionDigits.size() > minFraction && fractionDigits.endsWith(QLatin1Char('0')))
        fractionDigits.chop(1);
    // The padding zero is taken off again and then put back only as far as the pattern asks. With
    // "#,##0" a value below one keeps its single 0; with no 0 before the point the whole part
    // stays empty.
    integerDigits.remove(QRegularExpression(QStringLiteral("^0+")));
    while (integerDigits.size() < minInteger)
        integerDigits.prepend(QLatin1Char('0'));
    QString grouped;
    for (qsizetype i = 0; i < integerDigits.size(); ++i) {
        grouped.append(integerDigits.at(i));
        // A separator follows a digit when the number of digits still to come is a multiple of the
        // group size. In "1234567" that holds after the 1 (6 left) and after the 4 (3 left),
        // giving "1,234,567"; the test for more than 0 keeps one off the end.
        const qsizetype remaining = integerDigits.size() - i - 1;
        if (grouping > 0 && remaining > 0 && remaining % grouping == 0)
            grouped.append(group);
    }
    QString text = grouped;
    if (!fractionDigits.isEmpty())
        text += decimal + fractionDigits;
    // The sign depends on the rounded number, so -0.001 with two decimals is "0.00" and not
    // "-0.00".
    const bool zero = rounded == 0;
    return negative && !zero ? QLatin1Char('-') + text : text;
}

// ---------------------------------------------------------------------------------------------
// Keypad rules (fields of the product sheet's state)

void ProductDetailsModalState::resetKeypad() {
    // Puts the keypad state back to plain quantity mode with empty entries, then fills in the unit
    // and the minimum of the selected variant. It must run before a keypad widget is built, since
    // the widget draws itself from these fields in its constructor.
    quantityInput.clear();
    multiplierInput.clear();
    converterInput.clear();
    isMultiplierMode = false;
    isConverterMode = false;
    converterUnit = QStringLiteral("lbs");
    // There may be no variant, and a variant may carry no unit; both cases fall back to kilograms.
    const product_values::SheetVariant* variant = sheetVariant();
    productUnit = variant && variant->unit ? *variant->unit : QStringLiteral("kg");
    // The keypad starts at the least that may be bought.
    m_minimumShown = false;
    if (const std::optional<double> minimum = minimumOrder()) {
        // The minimum goes in as an ordinary entry, so adding at once buys exactly that amount.
        // m_minimumShown marks it as a proposal and not something typed, which is what lets
        // takeOverMinimum throw it away.
        quantityInput = QString::number(*minimum);
        m_minimumShown = true;
    }
}

// Called by the digit, point and delete keys before they touch the entry. With a minimum of 5
// shown, 7 gives "7" and not "57", and delete empties the whole figure. The flag is spent by the
// first call in any mode, but only the quantity entry is cleared.
void ProductDetailsModalState::takeOverMinimum() {
    // The first key replaces the minimum the keypad started with.
    if (std::exchange(m_minimumShown, false) && !isMultiplierMode && !isConverterMode)
        quantityInput.clear();
}

// Reads the variant's minimum from its text. A missing variant, missing text, text that is no
// number, zero and a negative number all mean that there is no minimum, so callers need not check
// the value again.
std::optional<double> ProductDetailsModalState::minimumOrder() const {
    const product_values::SheetVariant* variant = sheetVariant();
    if (!variant || !variant->minOrder)
        return std::nullopt;
    bool ok = false;
    const double minimum = variant->minOrder->trimmed().toDouble(&ok);
    return ok && minimum > 0 ? std::optional<double>(minimum) : std::nullopt;
}

// The entry of the current mode, by reference so that the key methods edit it in place. Converter
// mode is tested first here, and the key methods keep the same precedence with their test for
// multiplier without converter.
QString& ProductDetailsModalState::activeEntry() {
    return isConverterMode ? converterInput : isMultiplierMode ? multiplierInput : quantityInput;
}

const QString& ProductDetailsModalState::activeEntry() const {
    return isConverterMode ? converterInput : isMultiplierMode ? multiplierInput : quantityInput;
}

// The entry is the number as typed: digits and, outside the multiplier, one decimal point with
// at most two digits after it ("12" is twelve, "2.5" two and a half).
void ProductDetailsModalState::pressDigit(const QString& digit) {
    // QChar::isDigit also accepts the digits of other scripts, which the later number parsing does
    // not expect; the comparison with '9' leaves only 0 to 9. Leaving before takeOverMinimum means
    // that a rejected key does not wipe the minimum.
    if (digit.size() != 1 || !digit.at(0).isDigit() || digit.at(0).unicode() > '9')
        return;
    // The limit counts characters, the point included: a multiplier goes up to 999, another entry
    // to ten characters.
    const int limit = isMultiplierMode && !isConverterMode ? 3 : 10;
    takeOverMinimum();
    QString& entry = activeEntry();
    if (entry.size() >= limit)
        return;
    // Counts the characters behind the point. "2.5" has 3 - 1 - 1 = 1 and takes another digit;
    // "2.55" has two and refuses it.
    const qsizetype point = entry.indexOf(QLatin1Char('.'));
    if (point >= 0 && entry.size() - point - 1 >= 2)
        return;
    // No leading zeros: "0" then "7" is 7.
    if (entry == QLatin1String("0"))
        entry.clear();
    entry.append(digit);
    toolkit::Haptics::lightImpact();
}

void ProductDetailsModalState::pressDecimalPoint() {
    if (isMultiplierMode && !isConverterMode)
        return;   // a multiplier is a whole number
    takeOverMinimum();
    QString& entry = activeEntry();
    // One point at most, and none once nine characters are in: a point after eight makes nine,
    // which still leaves room for a digit under the limit of ten in pressDigit.
    if (entry.contains(QLatin1Char('.')) || entry.size() >= 9)
        return;
    // A point pressed first becomes "0.", so that an entry never begins with the point.
    if (entry.isEmpty())
        entry = QStringLiteral("0");
    entry.append(QLatin1Char('.'));
    toolkit::Haptics::lightImpact();
}

void ProductDetailsModalState::pressDelete() {
    // With the minimum still showing, this empties the entry and the method then ends at the check
    // below, without a haptic tick.
    takeOverMinimum();
    QString& entry = activeEntry();
    if (entry.isEmpty())
        return;
    entry.chop(1);
    toolkit::Haptics::lightImpact();
}

// Cycles quantity, multiplier, converter and back to quantity, with at most one of the two flags
// set after each step. Figures are not carried from one mode to the next, and a minimum shown at
// the start does not come back.
void ProductDetailsModalState::pressModeKey() {
    toolkit::Haptics::mediumImpact();
    if (isConverterMode) {
        isConverterMode = false;
    } else if (isMultiplierMode) {
        isMultiplierMode = false;
        isConverterMode = true;
    } else {
        isMultiplierMode = true;
    }
    quantityInput.clear();
    multiplierInput.clear();
    converterInput.clear();
}

void ProductDetailsModalState::chooseConverterUnit(const QString& unit) {
    converterUnit = unit;
    toolkit::Haptics::lightImpact();
}

namespace {
// The number an entry stands for ("2.5", "2.", "12").
double entryValue(const QString& entry) {
    // Works on a copy, since remove() changes the string it is called on. An empty entry counts as
    // 0, which the callers refuse because they ask for more than 0.
    return entry.isEmpty() ? 0.0 : QString(entry).remove(QLatin1Char(',')).toDouble();
}

// The entry as typed, its whole part grouped in thousands: "1,250.5", "2.", "0".
QString shownEntry(const QString& entry) {
    if (entry.isEmpty())
        return QStringLiteral("0");
    // Groups the text and not a parsed number, so a trailing point or a zero such as in "2.50"
    // stays visible while typing. The commas exist only in the shown text; the key methods never
    // put one into an entry.
    const qsizetype point = entry.indexOf(QLatin1Char('.'));
    const QString whole = point >= 0 ? entry.left(point) : entry;
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        grouped.append(whole.at(i));
        const qsizetype left = whole.size() - i - 1;
        if (left > 0 && left % 3 == 0)
            grouped.append(QLatin1Char(','));
    }
    return point >= 0 ? grouped + entry.mid(point) : grouped;
}
} // namespace

// What the large figure shows for the current mode. The multiplier carries its own sign, "3x" or
// "0x" while empty; the others are grouped by shownEntry.
QString ProductDetailsModalState::getDisplayValue() const {
    if (isConverterMode)
        return shownEntry(converterInput);
    if (isMultiplierMode)
        return (multiplierInput.isEmpty() ? QStringLiteral("0") : multiplierInput) + QLatin1Char('x');
    return shownEntry(quantityInput);
}

// Brings spelled-out and singular names to the short form under which unitFactor looks them up: "
// Pounds " becomes "lbs". A name not listed here comes back trimmed and in lower case, so "KG"
// becomes "kg".
QString ProductDetailsModalState::normalizeUnit(const QString& unit) {
    const QString u = unit.trimmed().toLower();
    if (u == QLatin1String("kilogram") || u == QLatin1String("kilograms"))
        return QStringLiteral("kg");
    if (u == QLatin1String("gram") || u == QLatin1String("grams"))
        return QStringLiteral("g");
    if (u == QLatin1String("lb") || u == QLatin1String("pound") || u == QLatin1String("pounds"))
        return QStringLiteral("lbs");
    if (u == QLatin1String("ounce") || u == QLatin1String("ounces"))
        return QStringLiteral("oz");
    if (u == QLatin1String("ton") || u == QLatin1String("tons"))
        return QStringLiteral("t");
    if (u == QLatin1String("milligram") || u == QLatin1String("milligrams"))
        return QStringLiteral("mg");
    return u;
}

// The factor says how many of the unit make one kilogram, as getConvertedValue divides by it to
// reach kilograms. A name that is not in the table gets 1 and is thereby counted like kilograms.
double ProductDetailsModalState::unitFactor(const QString& unit) const {
    for (const auto& [name, factor] : unitFactors)
        if (name == unit)
            return factor;
    return 1.0;
}

// Converts the typed figure into the product's unit and returns it as formatted text. The same
// text is shown by redraw and parsed back by addToCartFromBottomSheet, so the quantity bought is
// the one on screen, rounded to two decimals.
QString ProductDetailsModalState::getConvertedValue() const {
    if (converterInput.isEmpty())
        return QStringLiteral("0.00");
    const double value = entryValue(converterInput);
    // Written as a negated comparison so that NaN is caught as well as zero. An entry such as "0."
    // ends here.
    if (!(value > 0))
        return QStringLiteral("0.00");
    const QString from = normalizeUnit(converterUnit);
    const QString to = normalizeUnit(productUnit);
    const double fFrom = unitFactor(from);
    const double fTo = unitFactor(to);
    // Every conversion goes through kilograms, so one factor per unit is enough and no table of
    // pairs is needed. With a factor of 1000 for grams and 1 for kilograms, 500 g is 0.5 kg.
    const double kg = value / fFrom;
    const double result = kg * fTo;
    qDebug().noquote() << "🔄 CONVERSION DEBUG:\n"
                       << QStringLiteral("  input: %1 %2 (normalised %3)\n").arg(value).arg(converterUnit, from)
                       << QStringLiteral("  input factor: %1\n").arg(fFrom)
                       << QStringLiteral("  in kg: %1\n").arg(kg)
                       << QStringLiteral("  product unit: %1 (normalised %2)\n").arg(productUnit, to)
                       << QStringLiteral("  product factor: %1\n").arg(fTo)
                       << QStringLiteral("  output: %1").arg(result);
    const QString locale = m_params.numberFormat.value_or(QStringLiteral("en_US"));
    return formatDecimalPattern(result, QStringLiteral("#,##0.00"), locale);
}

// Reads a number whose decimal sign may be a point or a comma, as getConvertedValue writes it in
// the format of the sheet's parameters. Empty or unreadable text gives 0, which the caller refuses
// as an invalid quantity.
double ProductDetailsModalState::parseFlexibleDecimal(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        return 0;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (comma >= 0 && dot >= 0) {
        // With both signs present the one further right is the decimal sign and the other only
        // groups. "1.234,50" loses its point and becomes 1234.50; "1,234.50" loses its comma and
        // gives the same.
        if (dot < comma) {
            text.remove(QLatin1Char('.'));
            text.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            text.remove(QLatin1Char(','));
        }
    } else if (comma >= 0) {
        // A comma on its own is taken as the decimal sign: "2,50" is two and a half. This relies
        // on the converted text carrying its two decimals, as the pattern there demands.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

// Checks the entry of the current mode, sends the add request and reports the outcome. Code before
// the co_await may use members freely; after it this object may be gone, so members are reached
// only behind a check of self and the rest comes from locals in the coroutine frame.
QCoro::Task<void> ProductDetailsModalState::addToCartFromBottomSheet() {
    // What the outcome is reported through; the sheet itself may be gone when it arrives.
    const auto onShowMessage = m_params.onShowMessage;
    const auto onCartChanged = m_params.onCartChanged;
    const QPointer<ProductDetailsModal> view = m_view;
    const AppLocalizations& l10n = AppLocalizations::of(m_view.data());
    // Copied into strings now, because the success text is needed after the co_await, when the
    // view these texts are looked up for may no longer exist. Later lookups go through
    // AppLocalizations::current() for the same reason.
    const QString invalidQuantity = l10n.invalidQuantity();
    const QString addedToCart = l10n.addedToCart();
    // Captures by reference hold because onShowMessage is a local of the coroutine and lives in
    // its frame until the end, whatever happens to the sheet.
    auto tell = [&](const QString& text, bool isError, bool isSuccess) {
        if (onShowMessage)
            onShowMessage(text, isError, isSuccess);
    };
    // Reset before the first exit, so that every refusal below leaves it false. pressAdd reads it
    // once the task has finished to decide whether the keypad closes.
    lastAddSucceeded = false;
    if (activeEntry().isEmpty()) {
        tell(l10n.pleaseEnterQuantity(), true, false);
        co_return;
    }
    QPointer<ProductDetailsModalState> self(this);
    std::optional<QString> failure;
    try {
        double quantity = 0;
        if (isConverterMode) {
            // Takes the displayed text and not the unrounded result. A conversion to 0.004 shows
            // as "0.00" and is refused here.
            quantity = parseFlexibleDecimal(getConvertedValue());
            if (!(quantity > 0)) {
                tell(invalidQuantity, true, false);
                co_return;
            }
        } else if (isMultiplierMode) {
            // The multiplier is itself the quantity: "3x" adds 3. "0" passes the check for an
            // empty entry above and is stopped here.
            bool ok = false;
            const qint64 m = multiplierInput.toLongLong(&ok);
            if (!ok || m < 1) {
                tell(l10n.invalidMultiplier(), true, false);
                co_return;
            }
            quantity = double(m);
        } else {
            quantity = entryValue(quantityInput);
            if (!(quantity > 0)) {
                tell(invalidQuantity, true, false);
                co_return;
            }
        }
        // Less than the minimum is refused here, with the minimum named: never "Added to cart"
        // for a quantity the checkout would refuse.
        if (const std::optional<double> minimum = minimumOrder(); minimum && quantity + 1e-9 < *minimum) {
            // Reached only when the quantity falls short by more than 1e-9, so a tiny
            // floating-point difference does not refuse an amount equal to the minimum. With a
            // minimum of 2.5, "2" is refused and "2.5" goes through.
            tell(l10n.minimumOrderQuantity(QString::number(*minimum) + QLatin1Char(' ') + productUnit), true, false);
            co_return;
        }
        // A missing id is raised as an exception so that it takes the same way out as a failed
        // request: described in the catch below and told at the end.
        const std::optional<qint64> id = sheetProduct().id;
        if (!id)
            throw std::runtime_error("product id is not an integer");
        const qint64 variantIndex = selectedVariantIndex;
        // Held now: the line the cart store takes is read from the record on screen.
        const catalogue::ProductPtr shown = product();
        const cart::LineTexts lineTexts{AppLocalizations::current().unknownProduct(), AppLocalizations::current().unknownSeller()};
        qDebug().noquote() << "🛒 Adding" << quantity << "of product" << *id << "variant" << variantIndex;
        // Set only after the checks, so no refusal above can leave it on. While it is true
        // pressAdd ignores further presses, which keeps a double press from adding twice.
        isAddingToCart = true;
        // Made before the co_await: GCC 12 mishandles a request made inside a call's argument there.
        QCoro::Task<ActionAnswer> request = shop::addToCart(*id, variantIndex, quantity);
        const ActionAnswer answer = co_await std::move(request);
        // Cleared as soon as the answer is in, before the exits below, so that a refused add can
        // be tried again at once.
        if (self)
            isAddingToCart = false;
        // Without a proper flag the answer says neither yes nor no, so it is raised as a failure
        // before succeeded is read.
        if (!answer.successIsFlag)
            throw FormatException(QStringLiteral("reply without a success flag"));
        if (!answer.succeeded) {
            // The server refused: its own sentence when it gives one.
            const QString& message = answer.sentence;
            tell(message.isEmpty() ? AppLocalizations::current().t(QStringLiteral("product_not_added_to_cart")) : message, true, false);
            co_return;
        }
        // From here on the add counts as done: the server has accepted it, and what follows only
        // brings the local cart and the screen up to date.
        if (self)
            lastAddSucceeded = true;
        // The cart's line reader takes the record as the server sent it.
        if (CartStore* store = CartStore::current(); store && shown)
            store->addLine(cart::addedLine(*id, variantIndex, quantity, *shown, lineTexts));
        tell(addedToCart, false, true);
        if (onCartChanged)
            onCartChanged();
        // Closes the product sheet, if it still exists; the keypad sheet is closed separately by
        // pressAdd, which sees lastAddSucceeded.
        if (view)
            view->closeSheet();
        toolkit::Haptics::mediumImpact();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Add to cart failed:" << printableFailure(e);
        // Only kept here and told after the catch, so that isAddingToCart is already false when
        // the message appears.
        failure = failures::describe(e).sentence;
    }
    // Needed for the way through the catch: an exception out of the co_await skips the reset that
    // follows it, and the add button would stay dead.
    if (self)
        isAddingToCart = false;
    if (failure)
        tell(*failure, true, false);
}

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

// One key of the grid: a digit, or an icon; `filled` draws a rounded square in the ink colour.
class KeypadKey : public toolkit::InteractiveWidget {
public:
    // For an icon key the text is only the spoken name, since paintEvent returns after drawing the
    // icon. For a digit it is both name and drawing.
    KeypadKey(QString text, std::optional<ProductIcon> icon, std::function<void()> onTap, QWidget* parent)
        : toolkit::InteractiveWidget(parent), m_text(std::move(text)), m_icon(icon), m_onTap(std::move(onTap)) {
        setAccessibleName(m_text);
        setMinimumSize(56, 56);
        refreshInteractivity();
    }
    void setIcon(ProductIcon icon) {
        m_icon = icon;
        update();
    }
    // An invalid box size, which is what {} gives, makes the fill cover the whole key; a valid one
    // is centred in it. The opacity applies to the icon only, text is drawn in the full ink
    // colour.
    void setLook(QColor fill, QColor ink, qreal iconOpacity, QSize box) {
        m_fill = fill;
        m_ink = ink;
        m_iconOpacity = iconOpacity;
        m_box = box;
        update();
    }

protected:
    void onTap() override { toolkit::invokeHandler(m_onTap); }
    void onPressChanged(bool) override { update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box = QRectF(rect());
        // Centres the box in the key. In a key of 200 by 60, a box of 56 by 56 starts at 72, 2.
        if (m_box.isValid())
            box = QRectF(QPointF(width() / 2.0 - m_box.width() / 2.0, height() / 2.0 - m_box.height() / 2.0), QSizeF(m_box));
        // A transparent key has no fill that could be darkened, so a press shows as a faint wash
        // of the ink colour instead.
        QColor fill = m_fill;
        if (isPressed())
            fill = fill.alpha() == 0 ? NuvexTheme::withOpacity(m_ink, 0.08) : fill.darker(115);
        if (fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 14, 14);
        }
        if (m_icon) {
            paintProductIcon(p, *m_icon, box, 26, NuvexTheme::withOpacity(m_ink, m_iconOpacity));
            return;
        }
        p.setPen(m_ink);
        p.setFont(product_ui::font(30, 700, this));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    std::optional<ProductIcon> m_icon;
    std::function<void()> m_onTap;
    QColor m_fill = Qt::transparent;
    QColor m_ink = Qt::black;
    qreal m_iconOpacity = 1.0;
    QSize m_box;
};

} // namespace

// Picks the size by character count, with grouping commas and the multiplier's x included, since
// the argument is the length of the shown text. "1,250.5" has 7 characters and gets 64.
int QuantityKeypadSheet::displayFontSize(int length) {
    if (length <= 6)
        return 72;
    if (length <= 8)
        return 64;
    if (length <= 10)
        return 56;
    if (length <= 12)
        return 48;
    if (length <= 14)
        return 42;
    if (length <= 16)
        return 36;
    return 32;
}

// Builds the widgets of both displays, the key grid and the footer once; redraw then fills them
// and shows the display that fits the mode. The state is not owned and may be null, which is why
// each look at its view is guarded.
QuantityKeypadSheet::QuantityKeypadSheet(ProductDetailsModalState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("quantityKeypad"));
    // Its tab's name; the unit beside the figure would take it.
    setWindowTitle(AppLocalizations::of(state ? static_cast<QWidget*>(state->view()) : nullptr).quantity());
    // It takes the digits typed while the focus is on it or on one of its keys; Tab goes to the
    // keys themselves. A screen reader reads it as the group of the keypad.
    setFocusPolicy(Qt::ClickFocus);
    NuvexAccessibility::setRole(this, QAccessible::Grouping);
    setAccessibleName(windowTitle());
    product_ui::BuildScope scope(state ? static_cast<QWidget*>(state->view()) : nullptr);
    const bool dark = state && state->view() ? state->view()->isDark() : !NuvexTheme::isLight(this);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor grey = product_ui::grey(dark);
    const AppLocalizations& l10n = AppLocalizations::of(state ? static_cast<QWidget*>(state->view()) : this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    outer->addWidget(area);
    // Created without a parent: setWidget at the end of the grid hands it to the scroll area,
    // which owns it from then on. That call comes after the layout is filled, as QScrollArea
    // expects.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(0);

    m_title = label(QString(), 13, 800, grey, body, 1.4);
    m_title->setObjectName(QStringLiteral("keypadTitle"));
    NuvexAccessibility::markHeading(m_title);
    column->addWidget(m_title);
    column->addSpacing(8);

    // Quantity and multiplier modes: the big number.
    m_quantityBox = new QWidget(body);
    // The fixed height keeps the keys below in place while the font of the figure shrinks from 72
    // to smaller sizes as digits are added.
    m_quantityBox->setFixedHeight(160);
    auto* qRow = new QHBoxLayout(m_quantityBox);
    qRow->setContentsMargins(0, 0, 0, 0);
    qRow->addStretch(1);
    m_display = label(QString(), 72, 800, ink, m_quantityBox, -1.0, false);
    m_display->setObjectName(QStringLiteral("keypadDisplay"));
    qRow->addWidget(m_display, 0, Qt::AlignVCenter);
    qRow->addSpacing(8);
    m_displayUnit = label(QString(), 24, 700, grey, m_quantityBox, std::nullopt, false);
    m_displayUnit->setObjectName(QStringLiteral("keypadDisplayUnit"));
    qRow->addWidget(m_displayUnit, 0, Qt::AlignVCenter);
    qRow->addStretch(1);
    column->addWidget(m_quantityBox);

    // Converter mode: from, to.
    m_converterBox = new QWidget(body);
    auto* cColumn = new QVBoxLayout(m_converterBox);
    cColumn->setContentsMargins(0, 8, 0, 8);
    cColumn->setSpacing(6);
    cColumn->addWidget(label(l10n.fromLabel(), 12, 700, grey, m_converterBox, 1.2));
    auto* fromRow = new QHBoxLayout;
    m_typed = label(QString(), 48, 800, ink, m_converterBox, -0.5, false);
    m_typed->setObjectName(QStringLiteral("keypadTyped"));
    fromRow->addWidget(m_typed, 1);
    auto* chipInner = new QWidget;
    auto* chipRow = new QHBoxLayout(chipInner);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    m_unitChipLabel = label(QString(), 16, 700, ink, chipInner, std::nullopt, false);
    chipRow->addWidget(m_unitChipLabel);
    chipRow->addWidget(new ProductIconWidget(ProductIcon::ChevronDown, 18, ink));
    // The handlers below hold this guarded pointer and not this, so a call that arrives after the
    // keypad has been deleted does nothing.
    QPointer<QuantityKeypadSheet> self(this);
    m_unitChip = new product_ui::Surface(chipInner, product_ui::cardFill(dark), 14, QMargins(14, 8, 12, 8), [self] {
        if (!self)
            return;
        toolkit::Haptics::lightImpact();
        self->showUnitPicker();
    });
    m_unitChip->setObjectName(QStringLiteral("keypadUnitChip"));
    fromRow->addWidget(m_unitChip, 0, Qt::AlignVCenter);
    cColumn->addLayout(fromRow);
    cColumn->addSpacing(8);
    cColumn->addWidget(label(l10n.toLabel(), 12, 700, grey, m_converterBox, 1.2));
    auto* toRow = new QHBoxLayout;
    m_converted = label(QString(), 48, 800, QColor(0x2E, 0x9D, 0x4A), m_converterBox, -0.5, false);
    m_converted->setObjectName(QStringLiteral("keypadConverted"));
    // Without these two lines a long result would claim its full text width and push the row wider
    // than the sheet. The label takes whatever room is left, and redraw shrinks the font to it.
    m_converted->setMinimumWidth(0);
    m_converted->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    toRow->addWidget(m_converted, 1);
    m_productUnit = label(QString(), 16, 700, grey, m_converterBox, std::nullopt, false);
    toRow->addWidget(m_productUnit, 0, Qt::AlignVCenter);
    cColumn->addLayout(toRow);
    column->addWidget(m_converterBox);
    column->addSpacing(12);

    // The key grid.
    auto* grid = new QWidget(body);
    grid->setFixedHeight(400);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(6);
    // Wraps a change of the state into a key handler that redraws afterwards. The redraw is needed
    // because the state's key methods only edit fields and notify nobody.
    auto redrawAfter = [self](std::function<void(ProductDetailsModalState*)> change) {
        return [self, change] {
            if (!self || !self->m_state)
                return;
            change(self->m_state);
            self->redraw();
        };
    };
    for (int d = 1; d <= 9; ++d) {
        const QString digit = QString::number(d);
        auto* key = new KeypadKey(digit, std::nullopt, redrawAfter([digit](ProductDetailsModalState* s) { s->pressDigit(digit); }), grid);
        key->setLook(Qt::transparent, ink, 1, {});
        m_digits[d] = key;
        // Three keys to a row, counted from 0: 5 lands in row 1, column 1, and 7 in row 2, column
        // 0.
        gridLayout->addWidget(key, (d - 1) / 3, (d - 1) % 3);
    }
    // Gets no look here, as its icon and colours depend on the mode; the redraw at the end of the
    // constructor sets them. It spans the three columns of the last row, while only a square of 56
    // is filled.
    auto* mode = new KeypadKey(AppLocalizations::of(this).keypadMode(), ProductIcon::NumberSign,
                               redrawAfter([](ProductDetailsModalState* s) { s->pressModeKey(); }), grid);
    m_modeKey = mode;
    gridLayout->addWidget(mode, 4, 0, 1, 3);
    auto* point = new KeypadKey(QStringLiteral("."), std::nullopt,
                                redrawAfter([](ProductDetailsModalState* s) { s->pressDecimalPoint(); }), grid);
    point->setAccessibleName(l10n.a11yDecimalPoint());
    point->setObjectName(QStringLiteral("keypadPointKey"));
    point->setLook(Qt::transparent, ink, 1, {});
    m_pointKey = point;
    gridLayout->addWidget(point, 3, 0);
    auto* zero = new KeypadKey(QStringLiteral("0"), std::nullopt, redrawAfter([](ProductDetailsModalState* s) { s->pressDigit(QStringLiteral("0")); }), grid);
    zero->setLook(Qt::transparent, ink, 1, {});
    m_digits[0] = zero;
    gridLayout->addWidget(zero, 3, 1);
    auto* del = new KeypadKey(AppLocalizations::of(this).textDelete(), ProductIcon::DeleteLeft, redrawAfter([](ProductDetailsModalState* s) { s->pressDelete(); }), grid);
    del->setLook(Qt::transparent, ink, 0.6, {});
    m_deleteKey = del;
    gridLayout->addWidget(del, 3, 2);
    column->addWidget(grid);
    column->addStretch(1);
    area->setWidget(body);

    // Below the keys and outside their scrolling, so that it shows in a low window too; the sheet
    // opens with the focus on it (typed digits still reach the keypad).
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(24, 16, 24, 24);
    m_add = new NuvexButton({.label = l10n.addToCart(), .onPressed = [self] {
                                 if (self)
                                     self->pressAdd();
                             },
                             .width = NuvexButton::unboundedWidth, .height = 48},
                            footer);
    m_add->setObjectName(QStringLiteral("keypadAddButton"));
    NuvexFocus::setFirstFocus(m_add);
    footerColumn->addWidget(m_add);
    outer->addWidget(footer);
    // Has to stay last, since redraw writes to the labels, the mode key and the add button created
    // above.
    redraw();
}

// Converter mode is tested before the multiplier, as in activeEntry. Its title is used as the
// translation gives it; the other two are put in capitals by the rules of the current language.
QString QuantityKeypadSheet::titleText() const {
    if (!m_state)
        return {};
    const AppLocalizations& l10n = AppLocalizations::of(m_state->view() ? static_cast<QWidget*>(m_state->view()) : this);
    if (m_state->isConverterMode)
        return l10n.unitConverter1();
    if (m_state->isMultiplierMode)
        return l10n::upperCase(l10n.multiplierMode(), l10n.lang());
    return l10n::upperCase(l10n.quantity(), l10n.lang());
}

// Copies the state into the widgets and changes nothing in it. Whoever changes the state has to
// call it: the key handlers, keyPressEvent and the unit picker's callback do.
void QuantityKeypadSheet::redraw() {
    if (!m_state)
        return;
    product_ui::BuildScope scope(m_state->view());
    const bool dark = m_state->view() ? m_state->view()->isDark() : !NuvexTheme::isLight(this);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    m_title->setText(titleText());
    const bool converter = m_state->isConverterMode;
    m_quantityBox->setVisible(!converter);
    m_converterBox->setVisible(converter);
    const QString value = m_state->getDisplayValue();
    if (converter) {
        m_typed->setText(value);
        m_unitChipLabel->setText(m_state->converterUnit.toUpper());
        m_productUnit->setText(m_state->productUnit.toUpper());
        const QString converted = m_state->getConvertedValue();
        m_converted->setText(converted);
        // Shrunk to fit its row.
        qreal size = 48;
        // What the row leaves for the figure: the width less the column's margins of 24 on either
        // side, the unit label and 16 spare, but never under 60. A width of 400 with a unit of 30
        // leaves 306.
        const int room = std::max(60, width() - 48 - m_productUnit->sizeHint().width() - 16);
        QFont f = product_ui::font(size, 800, this, -0.5);
        // Measures again after each step of 2, from 48 down to 14 at the smallest. The font is
        // rebuilt each time because text widths do not shrink exactly in proportion.
        while (size > 14 && QFontMetrics(f).horizontalAdvance(converted) > room) {
            size -= 2;
            f = product_ui::font(size, 800, this, -0.5);
        }
        m_converted->setFont(f);
    } else {
        m_display->setText(value);
        m_display->setFont(product_ui::font(displayFontSize(int(value.size())), 800, this, -1.0));
        // "3x" stands alone; a unit beside it would read as a weight.
        m_displayUnit->setVisible(!m_state->isMultiplierMode);
        m_displayUnit->setText(m_state->productUnit.toUpper());
    }
    // The add says what it adds: a screen reader hears the figure typed so far with the press.
    const AppLocalizations& l10n = AppLocalizations::of(m_state->view() ? static_cast<QWidget*>(m_state->view()) : this);
    // In converter mode the description names the converted figure, which is what gets added, and
    // not the one typed.
    const QString figure = converter ? m_state->getConvertedValue() : value;
    m_add->setAccessibleDescription(
        l10n.quantityValue(m_state->isMultiplierMode && !converter ? figure : figure + QLatin1Char(' ') + m_state->productUnit));
    // KeypadKey is local to this source file, so the member holds a more general type. The cast is
    // valid because the constructor stores nothing but a KeypadKey there.
    auto* mode = static_cast<KeypadKey*>(m_modeKey);
    const bool on = m_state->isMultiplierMode || converter;
    mode->setIcon(converter ? ProductIcon::SwapHoriz : m_state->isMultiplierMode ? ProductIcon::Multiply : ProductIcon::NumberSign);
    // In multiplier and converter mode the square is filled with the ink colour and its icon drawn
    // in the opposite one, so the key looks switched on; in quantity mode it is a plain grey
    // square.
    mode->setLook(on ? ink : (dark ? QColor(0x33, 0x33, 0x33) : QColor(0xE6, 0xE6, 0xE6)), on ? (dark ? Qt::black : Qt::white) : ink, 1,
                  QSize(56, 56));
}

void QuantityKeypadSheet::pressAdd() {
    if (!m_state || m_state->isAddingToCart)
        return;
    // Open until the add has succeeded: a refusal or a failure leaves the entry to mend or retry.
    [](QPointer<QuantityKeypadSheet> self, QPointer<ProductDetailsModalState> state) -> QCoro::Task<void> {
        // Keypad and state come in as parameters and not as captures: parameters are copied into
        // the coroutine frame, while the lambda object is a temporary that is gone when the
        // co_await resumes. Both are checked again afterwards because a successful add also closes
        // the product sheet.
        co_await state->addToCartFromBottomSheet();
        if (self && state && state->lastAddSucceeded)
            NuvexBottomSheet::hide(self);
    }(QPointer<QuantityKeypadSheet>(this), m_state);
}

// Typed keys go through the same state methods as the keys on screen, so limits and the replacing
// of the minimum apply alike. Matching the typed text and not the key code makes the number row
// and the numeric pad equal.
void QuantityKeypadSheet::keyPressEvent(QKeyEvent* event) {
    if (!m_state) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        m_state->pressDigit(text);
    } else if (text == QLatin1String(".") || text == QLatin1String(",")) {
        // A comma counts as the decimal point too, since many keyboard layouts type one; the entry
        // itself always stores a point.
        m_state->pressDecimalPoint();
    } else if (event->key() == Qt::Key_Backspace) {
        m_state->pressDelete();
    } else {
        // Other keys go to the base class, which leaves the event unaccepted so that it travels on
        // to the parent widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    redraw();
    event->accept();
}

void QuantityKeypadSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<QuantityKeypadSheet> self(this);
    // Waits for the next turn of the event loop, so the focus is set after the show has been dealt
    // with. The keypad may be hidden or deleted by then, hence the check.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        if (NuvexFocus::isTabStop(self->m_add))
            self->m_add->setFocus(Qt::OtherFocusReason);
        else
            self->setFocus(Qt::OtherFocusReason);
    });
}

void QuantityKeypadSheet::showUnitPicker() {
    if (!m_state)
        return;
    QPointer<QuantityKeypadSheet> self(this);
    // The callback redraws the keypad after a choice, so the chip and the converted figure follow
    // the new unit while the picker closes.
    auto* picker = new QuantityUnitPicker(m_state, [self] {
        if (self)
            self->redraw();
    });
    // Waits for the sheet's result only to consume it; the choice has already come back through
    // the callback. The task is moved in as a parameter so that the coroutine frame owns it while
    // waiting.
    [](QCoro::Task<toolkit::PageResult> task) -> QCoro::Task<void> { co_await std::move(task); }(
        NuvexBottomSheet::show(picker, this, {}));
}

// ---------------------------------------------------------------------------------------------
// Unit picker

QStringList QuantityUnitPicker::units() {
    // The rows in the order shown, written in the short form normalizeUnit produces. A unit added
    // here also needs an entry in unitFactors, otherwise it converts with a factor of 1.
    return {QStringLiteral("kg"), QStringLiteral("g"), QStringLiteral("lbs"), QStringLiteral("oz"), QStringLiteral("t"),
            QStringLiteral("mg")};
}

QuantityUnitPicker::QuantityUnitPicker(ProductDetailsModalState* state, std::function<void()> redrawKeypad, QWidget* parent)
    : QWidget(parent), m_state(state), m_redrawKeypad(std::move(redrawKeypad)) {
    setObjectName(QStringLiteral("quantityUnitPicker"));
    setWindowTitle(AppLocalizations::of(state ? static_cast<QWidget*>(state->view()) : nullptr).selectUnit());   // its tab's name
    product_ui::BuildScope scope(state ? static_cast<QWidget*>(state->view()) : nullptr);
    const bool dark = state && state->view() ? state->view()->isDark() : !NuvexTheme::isLight(this);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor background = dark ? QColor(Qt::black) : QColor(Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(6);
    const AppLocalizations& l10n = AppLocalizations::of(state ? static_cast<QWidget*>(state->view()) : this);
    column->addWidget(label(l10n.selectUnit(), 13, 800, product_ui::grey(dark), this, 1.4));
    column->addSpacing(6);
    QPointer<QuantityUnitPicker> self(this);
    for (const QString& unit : units()) {
        // Compared by exact text, which works because choose stores one of these same strings and
        // resetKeypad starts with "lbs". The chosen row is drawn with ink and background swapped.
        const bool chosen = state && state->converterUnit == unit;
        NuvexListTileParams params;
        params.title = unit.toUpper();
        params.onTap = [self, unit] {
            if (self)
                self->choose(unit);
        };
        if (chosen) {
            params.trailing = new ProductIconWidget(ProductIcon::CheckCircleFilled, 22, background);
            params.titleColor = background;
            params.backgroundColor = ink;
        }
        auto* row = new NuvexListTile(params, this);
        row->setObjectName(QStringLiteral("unitRow_") + unit);
        m_rows.insert(unit, row);
        column->addWidget(row);
    }
    column->addStretch(1);
}

QWidget* QuantityUnitPicker::rowFor(const QString& unit) const {
    return m_rows.value(unit);
}

// The order matters: the redraw reads the unit from the state, so the state changes first. Hiding
// comes last, after which nothing here touches the picker.
void QuantityUnitPicker::choose(const QString& unit) {
    if (m_state)
        m_state->chooseConverterUnit(unit);
    if (m_redrawKeypad)
        m_redrawKeypad();
    NuvexBottomSheet::hide(this);
}

// ---------------------------------------------------------------------------------------------
// Opening the keypad

void ProductDetailsModal::showQuantityBottomSheet() {
    // Comes before the keypad is built, so that its first drawing shows the fresh minimum and unit
    // and not what an earlier opening left behind.
    m_state->resetKeypad();
    auto* keypad = new QuantityKeypadSheet(m_state);
    NuvexSheetOptions options;
    const QWidget* window = this->window();
    // Leaves a strip of the window free above the sheet: in a window 1000 high it reaches at most
    // 950.
    options.maxHeight = 0.95 * (window ? window->height() : 800);
    [](QCoro::Task<toolkit::PageResult> task) -> QCoro::Task<void> { co_await std::move(task); }(
        NuvexBottomSheet::show(keypad, this, options));
}
