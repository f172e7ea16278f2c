// The product sheet's texts (title, price, location, date, stock) and its information sections:
// product details, nutrition, ingredients and shipping information.

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "product/product_details_modal.h"
#include "l10n/country_names.h"
#include "l10n/language_names.h"
#include "product/product_details_ui.h"
#include "product/values/product_details_values.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "services/display_settings.h"
#include "services/record_readers.h"
#include "toolkit/haptics.h"
#include "utils/category_names.h"
#include "utils/number_formatters.h"
#include "utils/wagon_catalog.h"

using namespace product_values;
using product_ui::label;

// ---------------------------------------------------------------------------------------------
// Texts

QString ProductDetailsModalState::titleText() const {
    // The heading names the product; the variant ("Standard", "Organic") is its chip below.
    const SheetProduct& product = sheetProduct();
    // The tests ask whether a field is present, not whether it holds text, so a name that is
    // present but empty is returned as it is. Next in line are the variant's title, the record's
    // own title and last a general word for a product.
    if (product.name)
        return *product.name;
    const SheetVariant* variant = sheetVariant();
    if (variant && variant->title)
        return *variant->title;
    if (product.title)
        return *product.title;
    return AppLocalizations::of(m_view.data()).productLabel();
}

QString ProductDetailsModalState::subtitleText() const {
    const SheetVariant* variant = sheetVariant();
    if (!variant)
        return {};
    // A missing subtitle is passed on as an empty text; buildTitleBlock leaves out the line and
    // its gap when the result is empty.
    return category_names::localizedParts(variant->subtitle.value_or(QString()),
                                          AppLocalizations::of(m_view.data()).lang());
}

QString ProductDetailsModalState::priceUnitText() const {
    const SheetVariant* variant = sheetVariant();
    return variant ? variant->unit.value_or(QString()) : QString();
}

// Joins street, town and country with commas and leaves out the empty ones, so a record without a
// location gives an empty text. buildContent relies on that to drop the location card.
QString ProductDetailsModalState::locationText() const {
    const SheetProduct& product = sheetProduct();
    const QString street = product.locationStreet.value_or(QString());
    const QString zip = product.locationZip.value_or(QString());
    const QString city = product.locationCity.value_or(QString());
    const QString country = product.locationCountry.value_or(QString());
    // Postcode and city form one part, with a space and no comma between them: "1010" and "Wien"
    // become "1010 Wien".
    const QString town = zip.isEmpty() ? city : zip + QLatin1Char(' ') + city;
    QStringList parts;
    for (const QString& part : {street, town})
        if (!part.isEmpty())
            parts << part;
    // Compared in the record's own spelling, before the country is put into the user's language. A
    // country equal to the city is skipped so that the same word does not appear twice.
    if (!country.isEmpty() && country != city)
        parts << l10n::countryName(country, AppLocalizations::of(m_view.data()));
    return parts.join(QStringLiteral(", "));
}

// Tells a real user name from the fallback that sellerUsername returns. Callers that open a
// profile must ask here first, because the fallback is a plain text like any other.
bool ProductDetailsModalState::hasSellerUsername() const {
    return isUsable(sheetProduct().username.value_or(QString()).trimmed());
}

// Gives the localised word for seller when the field is absent, so the result alone does not show
// whether there is a user name.
QString ProductDetailsModalState::sellerUsername() const {
    if (const Field& username = sheetProduct().username)
        return *username;
    return AppLocalizations::of(m_view.data()).seller();
}

// Reads from the loaded record; before it has arrived, or for a variant without a title, the chip
// gets a number. Indexes count from 0 and the label from 1, so index 0 is shown as number 1.
QString ProductDetailsModalState::variantChipTitle(int index) const {
    const SheetVariant* variant = loadedProduct ? m_loadedSheet.variant(index) : nullptr;
    if (variant && variant->title)
        return *variant->title;
    return AppLocalizations::of(m_view.data()).variantNumber(index + 1);
}

QString ProductDetailsModalState::formatDate(const QString& text) const {
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) {
        // The backend also writes "2024-05-01 10:00:00".
        QString withT = text;
        // The length is tested first, so that position 10, just after "2024-05-01", can be read.
        // Swapping the blank there for a T gives the ISO form that the second attempt parses.
        if (withT.size() > 10 && withT.at(10) == QLatin1Char(' '))
            withT[10] = QLatin1Char('T');
        date = QDateTime::fromString(withT, Qt::ISODateWithMs);
    }
    // A text that neither attempt can read is shown unchanged instead of being dropped.
    if (!date.isValid())
        return text;
    // Counts whole spans of 24 hours, not calendar days: 30 hours ago is 1, 20 hours ago is 0 even
    // if midnight lies between. Integer division rounds towards zero, so a time 12 hours ahead
    // also gives 0 and reads as today.
    const qint64 days = date.msecsTo(QDateTime::currentDateTime()) / (24LL * 3600 * 1000);
    const AppLocalizations& l10n = AppLocalizations::of(m_view.data());
    // A date more than a day ahead (a wrong clock) is shown as the date itself.
    if (days < 0)
        return MyApp::formatDateGlobally(date.toLocalTime(), MyApp::getCurrentDateFormat());
    if (days == 0)
        return l10n.today();
    if (days == 1)
        return l10n.yesterday();
    if (days < 7)
        return l10n.daysAgo(int(days));
    // Weeks cover days 7 to 29, giving 1 to 4; day 20 gives 2.
    if (days < 30)
        return l10n.weeksAgo(int(days / 7));
    // Months are counted as 30 days each, from 1 at day 30 to 12 at day 364. From day 365 on the
    // date itself is shown.
    if (days <= 364)
        return l10n.monthsAgo(int(days / 30));
    return MyApp::formatDateGlobally(date.toLocalTime(), MyApp::getCurrentDateFormat());
}

QString ProductDetailsModalState::getStockText() const {
    const AppLocalizations& l10n = AppLocalizations::of(m_view.data());
    // The catalogue's reading, as the feed card's "12 left" and "In stock".
    const catalogue::ProductVariant* variant = shownVariant();
    // Must come before the stock tests: a variant that is always available counts as in stock even
    // with no amount or an amount of 0.
    if (variant && variant->alwaysAvailable)
        return l10n.t(QStringLiteral("in_stock"));
    const SheetVariant* fields = sheetVariant();
    // Two readings of the same variant are used: the sheet's fields show whether the record states
    // a stock at all, and the catalogue's variant holds it as a number. A missing amount is thus
    // told apart from an amount of 0, which has its own wording below.
    if (!variant || !fields || !fields->stock)
        return l10n.outOfStock1();
    if (variant->stock < 1)
        return l10n.t(QStringLiteral("out_of_stock_2"));
    return l10n.inStock();
}

QString ProductDetailsModalState::formatPrice(const Money& value) const {
    // In the display currency and number format in force, as the product's card shows it.
    if (const DisplaySettings* settings = DisplaySettings::current())
        return settings->formatMoney(value);
    // Reached when no display settings are in force. The number format from the sheet's parameters
    // is set first because formatUsd takes no format argument; this path shows dollars.
    useNumberFormat(m_params.numberFormat.value_or(QString()));
    return value.formatUsd();
}

// ---------------------------------------------------------------------------------------------
// Section rows

QList<ProductInfoRow> ProductDetailsModalState::productDetailsRows() const {
    // The rows describe the variant, so without one there are none, even if views or a listing
    // date are known. buildProductDetailsTable then shows no section.
    const SheetVariant* variant = sheetVariant();
    if (!variant)
        return {};
    const SheetProduct& product = sheetProduct();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<ProductInfoRow> rows;
    const ProductIcon info = ProductIcon::Info;
    if (variant->mainCategory && !variant->mainCategory->isEmpty())
        rows << ProductInfoRow{info, l10n.categoryLabel(), *variant->mainCategory};
    if (variant->unit && !variant->unit->isEmpty())
        rows << ProductInfoRow{info, l10n.unit(), *variant->unit};
    // A minimum order of "0" sets no minimum, so it gets no row. The comparison is with the text,
    // as the field is not a number here.
    if (variant->minOrder && *variant->minOrder != QLatin1String("0"))
        rows << ProductInfoRow{info, l10n.t(QStringLiteral("min_order_label")), *variant->minOrder};
    // An amount would contradict a variant that is always available, so its row is left out.
    if (variant->stock && !(shownVariant() && shownVariant()->alwaysAvailable))
        rows << ProductInfoRow{info, l10n.stockLabel(), *variant->stock};
    if (product.views)
        rows << ProductInfoRow{info, l10n.viewsLabel(), *product.views};
    // The raw text is turned into words such as today or yesterday by formatDate, which hands back
    // unreadable dates unchanged.
    if (product.createdAt)
        rows << ProductInfoRow{info, l10n.listedLabel(), formatDate(*product.createdAt)};
    return rows;
}

// Turns the eight nutrition fields into rows in the order of the table below and skips those
// without a usable value. An empty result makes buildNutritionTable leave out its section.
QList<ProductInfoRow> ProductDetailsModalState::nutritionRows() const {
    const SheetVariant* variant = sheetVariant();
    if (!variant)
        return {};
    const AppLocalizations& l10n = AppLocalizations::of(m_view.data());
    // The value member is a reference into the variant, which spares a copy per field; the table
    // must therefore not outlive the variant. The units carry their leading space, so "12.5" with
    // " g" becomes "12.5 g".
    const struct {
        const Field& value;
        QString title;
        const char* unit;
    } table[] = {{variant->energyKcal, l10n.energy(), " kcal"}, {variant->energyKj, l10n.energyKj(), " kJ"},
                 {variant->fat, l10n.fat(), " g"},               {variant->saturatedFat, l10n.saturatedFat(), " g"},
                 {variant->carbs, l10n.carbs(), " g"},           {variant->sugar, l10n.sugar(), " g"},
                 {variant->protein, l10n.protein(), " g"},       {variant->salt, l10n.salt(), " g"}};
    QList<ProductInfoRow> rows;
    for (const auto& row : table) {
        const QString text = row.value.value_or(QString());
        if (isUsable(text))
            rows << ProductInfoRow{ProductIcon::Heart, row.title, text + QLatin1String(row.unit)};
    }
    return rows;
}

// Collects what buildIngredientsSection shows. Texts that are not usable become empty ones, so
// that the widget code can decide with isEmpty alone.
ProductIngredients ProductDetailsModalState::ingredientsData() const {
    const SheetVariant* variant = sheetVariant();
    if (!variant)
        return {};
    ProductIngredients data;
    auto usable = [](const Field& field) {
        const QString text = field.value_or(QString());
        return isUsable(text) ? text : QString();
    };
    data.ingredients = usable(variant->ingredients);
    data.origin = usable(variant->origin);
    data.bioControlNr = usable(variant->bioControlNr);
    // Features and allergens are lists and are taken over as they are, without the usable test
    // applied to the texts above.
    data.features = variant->features;
    data.allergens = variant->allergens;
    return data;
}

// Fills three separate lists: product information from the variant, delivery and trade details
// from the product. Without a variant the first list stays empty while the other two can still
// have rows, and buildShippingInfo skips an empty group.
ProductShippingInfo ProductDetailsModalState::shippingInfo() const {
    const AppLocalizations& l10n = AppLocalizations::of(m_view.data());
    ProductShippingInfo info;
    if (const SheetVariant* v = sheetVariant()) {
        if (v->organic)
            info.productInformation << ProductInfoRow{ProductIcon::Leaf, l10n.organic(), l10n.certified()};
        const QString bio = v->bioControlNr.value_or(QString());
        if (isUsable(bio))
            info.productInformation << ProductInfoRow{ProductIcon::Shield, l10n.bioControl(), bio};
        const QString daily = v->dailyProduction.value_or(QString());
        // Both spellings of zero are left out, as no production is not worth a row. A missing unit
        // falls back to kg, so "5" becomes "5 kg".
        if (isUsable(daily) && daily != QLatin1String("0") && daily != QLatin1String("0.00")) {
            const QString unit = v->unit.value_or(QStringLiteral("kg"));
            info.productInformation << ProductInfoRow{ProductIcon::BarChart, l10n.dailyProduction(), daily + QLatin1Char(' ') + unit};
        }
        const QString terpenes = v->terpenes.value_or(QString());
        if (isUsable(terpenes) && terpenes != QLatin1String("none"))
            info.productInformation << ProductInfoRow{ProductIcon::Flask, l10n.terpenes(), terpenes};
        const QString ingredients = v->ingredients.value_or(QString());
        // Short lists of ingredients, up to 50 characters, are repeated here as a row. Longer ones
        // would swell the card and are left to the ingredients section, which shows them at full
        // length.
        if (isUsable(ingredients) && ingredients.size() <= 50)
            info.productInformation << ProductInfoRow{ProductIcon::List, l10n.ingredients(), ingredients};
    }
    const SheetProduct& product = sheetProduct();
    const QString deliveryTime = product.deliveryTime.value_or(QString());
    if (isUsable(deliveryTime)) {
        // A number of days, or a range of them, in the language's words; a record that says it in
        // words of its own ("2-4 days") shows as it is.
        // A range takes the word its upper end takes ("2-4 zile", "18-21 de zile").
        static const QRegularExpression whole(QStringLiteral("^\\d+$")), range(QStringLiteral("^\\d+\\s*[-–]\\s*(\\d+)$"));
        // Trimmed before matching, because the patterns are anchored at both ends and a blank at
        // the edge would make "3" fail.
        const QString days = deliveryTime.trimmed();
        const QRegularExpressionMatch ranged = range.match(days);
        // The pattern captures the number after the dash, so "18-21" gives 21. It stays 0 for a
        // text that is not a range and is not used then.
        const qint64 upper = ranged.hasMatch() ? ranged.captured(1).toLongLong() : 0;
        // A range is worded for its upper end, and that number is then replaced by the range:
        // "2-4" asks for 4 days and turns "4 days" into "2-4 days". A single number is worded
        // directly, and other text passes unchanged.
        const QString shown = whole.match(days).hasMatch() ? l10n.daysCount(days.toLongLong())
                              : ranged.hasMatch() ? l10n.daysCount(upper).replace(QString::number(upper), days)
                                                  : days;
        info.deliveryInformation << ProductInfoRow{ProductIcon::Clock, l10n.deliveryTime(), shown};
    }
    // Trimmed before the test, so an area made of blanks counts as empty.
    const QString area = product.deliveryArea.value_or(QString()).trimmed();
    if (isUsable(area))
        info.deliveryInformation << ProductInfoRow{ProductIcon::Globe, l10n.deliveryArea(), area};
    // Three states: an absent field gives no row, while true and false each give a row with their
    // own word. Testing the value alone would hide an explicit no.
    if (product.trackingAvailable) {
        info.deliveryInformation << ProductInfoRow{ProductIcon::Location, l10n.tracking(),
                                                   *product.trackingAvailable ? l10n.t(QStringLiteral("available"))
                                                                              : l10n.t(QStringLiteral("not_available"))};
    }
    const QString country = product.country.value_or(QString());
    if (isUsable(country))
        info.tradeDetails << ProductInfoRow{ProductIcon::Flag, l10n.originCountry(),
                                                 l10n::countryName(country, l10n)};
    const QString incoterm = product.incoterm.value_or(QString());
    if (isUsable(incoterm))
        info.tradeDetails << ProductInfoRow{ProductIcon::Briefcase, l10n.incotermsTitle(), incoterm};
    const QString wagon = product.wagonType.value_or(QString());
    if (isUsable(wagon))
        info.tradeDetails << ProductInfoRow{ProductIcon::RailCar, l10n.wagonType(), wagonLabelFromType(wagon)};
    if (product.cleaningCertificate)
        info.tradeDetails << ProductInfoRow{ProductIcon::Seal, l10n.cleaningCertificate(), l10n.t(QStringLiteral("available"))};
    const QString temperature = product.temperatureRequirements.value_or(QString());
    if (isUsable(temperature)) {
        // A missing unit is read as celsius, and of the given ones just the exact word
        // "fahrenheit" leads to °F. With "fahrenheit", "4" becomes "4°F".
        const QString unit = product.temperatureUnit.value_or(QStringLiteral("celsius"));
        info.tradeDetails << ProductInfoRow{ProductIcon::Thermometer, l10n.temperature(),
                                            temperature + (unit == QLatin1String("fahrenheit") ? QStringLiteral("°F")
                                                                                                : QStringLiteral("°C"))};
    }
    qDebug().noquote() << "🚚 Shipping information:" << info.productInformation.size() << "product,"
                       << info.deliveryInformation.size() << "delivery," << info.tradeDetails.size() << "trade rows";
    return info;
}

// Runs when a card made by buildNuvexSection is tapped. The buzz and the message follow even if
// the platform offers no clipboard object.
void ProductDetailsModalState::copyInfoValue(const QString& value) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(value);
    toolkit::Haptics::lightImpact();
    showMessage(AppLocalizations::of(m_view.data()).codeCopied(), false, true);
}

// ---------------------------------------------------------------------------------------------
// Section widgets

QWidget* ProductDetailsModal::buildInfoValueCard(std::optional<ProductIcon> icon, bool dark, const QString& title,
                                                 const QString& value, std::function<void()> onTap) {
    // Builds one card: a row with an optional icon tile, the title and, for a card that reacts to
    // taps, a copy icon; the value goes below. The inner widget has no parent yet and is handed to
    // the surface at the end.
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("infoValueCard"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    if (icon) {
        auto* tile = new product_ui::Surface(new ProductIconWidget(*icon, 16, ink), dark ? QColor(0x26, 0x26, 0x26) : QColor(Qt::white),
                                             8, QMargins(6, 6, 6, 6));
        tile->setFixedSize(28, 28);
        top->addWidget(tile);
    }
    auto* titleLabel = product_ui::sectionTitle(l10n::upperCase(title, inner), dark, inner);
    titleLabel->setObjectName(QStringLiteral("infoTitle"));
    top->addWidget(titleLabel, 1);
    // The handler doubles as the switch for the copy icon. It has to be tested here, since it is
    // moved into the surface further down and must not be relied on after that.
    if (onTap)
        top->addWidget(new ProductIconWidget(ProductIcon::Copy, 16, product_ui::grey(dark)));
    column->addLayout(top);
    auto* valueLabel = label(value, 16, 700, ink, inner);
    valueLabel->setObjectName(QStringLiteral("infoValue"));
    // Keeps the label from taking mouse presses for text selection, so that they reach the card
    // around it.
    valueLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(valueLabel);
    auto* card = new product_ui::Surface(inner, product_ui::cardFill(dark), 20, QMargins(16, 16, 16, 16), std::move(onTap));
    // Gives a screen reader title and value as one phrase, such as "Unit: kg". The title is used
    // as passed in, not in the capitals drawn on the card.
    card->setAccessibleName(title + QStringLiteral(": ") + value);
    return card;
}

// Shows a titled group of cards whose values are copied on a tap. buildShippingInfo uses it, while
// the details and nutrition tables pass an empty handler and get cards without that action.
QWidget* ProductDetailsModal::buildNuvexSection(const QString& title, const QList<ProductInfoRow>& rows, bool dark) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("nuvexSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(product_ui::sectionTitle(title, dark, section));
    column->addSpacing(12);
    for (int i = 0; i < rows.size(); ++i) {
        // Copied out of the list because the handler runs long after this loop, when the rows
        // passed in are gone. The state is held weakly for the same reason.
        const QString value = rows.at(i).value;
        QPointer<ProductDetailsModalState> state(m_state);
        column->addWidget(buildInfoValueCard(rows.at(i).icon, dark, rows.at(i).title, value, [state, value] {
            if (state)
                state->copyInfoValue(value);
        }));
        // The gap goes between cards and not after the last: three rows get two gaps of 8.
        if (i + 1 < rows.size())
            column->addSpacing(8);
    }
    return section;
}

namespace {
// Stands for a section without data. The caller adds each result to its column untested, so a real
// widget is needed and not null.
QWidget* emptySection() {
    auto* w = new QWidget;
    w->setFixedHeight(0);
    // A widget hidden explicitly stays hidden when its parent is shown, and a layout gives it no
    // room.
    w->hide();
    return w;
}

// Pill-shaped chips that wrap onto further lines, 8 apart both ways.
class ChipFlow : public QWidget {
public:
    explicit ChipFlow(QWidget* parent = nullptr) : QWidget(parent) {}
    // The flow becomes the chip's parent and so its owner; m_chips just remembers the order in
    // which the chips are placed.
    void add(QWidget* chip) {
        chip->setParent(this);
        m_chips << chip;
    }
    bool hasHeightForWidth() const override { return true; }
    // Tells the layout how tall the chips become at a given width, by a dry run of the same
    // routine that later moves them. Measured and real height therefore agree.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {200, place(400, false)}; }
    // Lets the layout make the flow narrower than its chips; they then wrap or are cut to the
    // width instead of widening the sheet.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // The chips are moved here because wrapping depends on the final width. Moving children does
    // not resize the flow itself, so this does not call itself again.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Walks through the chips once, left to right, and returns the height used; with apply set it
    // also moves them. At width 200, chips of 90, 90 and 60, each 28 high, start at x 0 and 98;
    // the third would end at 256, so it wraps to y 36, and the height is 64.
    int place(int width, bool apply) const {
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget* chip : m_chips) {
            const QSize s = chip->sizeHint();
            // The test for x above 0 keeps a chip wider than the whole line where it is. Without
            // it, such a chip at the start of a line would be pushed down and leave an empty line
            // above.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineHeight + 8;
                lineHeight = 0;
            }
            // The width is limited to the line's, so an overlong chip is cut at the right edge
            // instead of reaching past it.
            if (apply)
                chip->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + 8;
            lineHeight = std::max(lineHeight, s.height());
        }
        // The last line has no wrap after it to add its height, so it is added here. With no chips
        // the height is 0.
        return m_chips.isEmpty() ? 0 : y + lineHeight;
    }
    QList<QWidget*> m_chips;
};

// Makes one pill with an optional warning icon. Its fill is the text colour at 12 percent opacity,
// so a caller chooses one colour for both.
QWidget* chip(const QString& text, const QColor& color, bool warning, QWidget* parent) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (warning)
        row->addWidget(new ProductIconWidget(ProductIcon::Warning, 14, color));
    auto* l = label(text, 13, 600, color, inner, std::nullopt, false);
    l->setObjectName(QStringLiteral("chipText"));
    row->addWidget(l);
    QColor fill = color;
    fill.setAlphaF(0.12f);
    auto* surface = new product_ui::Surface(inner, fill, 14, QMargins(12, 6, 12, 6), {}, parent);
    // ChipFlow is no layout and places its chips from their own size hints, so the pill is brought
    // to its natural size here.
    surface->adjustSize();
    return surface;
}
}  // namespace

// Shows the rows from productDetailsRows as cards that do not react to taps. With no rows the
// heading is left out too.
QWidget* ProductDetailsModal::buildProductDetailsTable(bool dark) {
    const QList<ProductInfoRow> rows = m_state->productDetailsRows();
    if (rows.isEmpty())
        return emptySection();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("productDetailsTable"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(product_ui::sectionTitle(AppLocalizations::of(this).productDetails(), dark, section));
    column->addSpacing(16);
    for (const ProductInfoRow& row : rows) {
        column->addWidget(buildInfoValueCard(row.icon, dark, row.title, row.value, {}));
        // Added after the last card as well, so the section ends 10 pixels below it, before the
        // gap that buildContent adds.
        column->addSpacing(10);
    }
    return section;
}

// Same pattern as the details table, with a line under the heading that says the amounts refer to
// 100 g.
QWidget* ProductDetailsModal::buildNutritionTable(bool dark) {
    const QList<ProductInfoRow> rows = m_state->nutritionRows();
    if (rows.isEmpty())
        return emptySection();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("nutritionTable"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(product_ui::sectionTitle(l10n.nutritionFacts(), dark, section));
    column->addWidget(label(l10n.per100g(), 12, 400, product_ui::grey(dark), section));
    column->addSpacing(16);
    for (const ProductInfoRow& row : rows) {
        column->addWidget(buildInfoValueCard(row.icon, dark, row.title, row.value, {}));
        column->addSpacing(10);
    }
    return section;
}

// Shows up to five blocks in a fixed order: ingredients, origin, control number, features and
// allergens. Each brings its own heading and gaps, so a missing one leaves no hole.
QWidget* ProductDetailsModal::buildIngredientsSection(bool dark) {
    const ProductIngredients data = m_state->ingredientsData();
    if (data.isEmpty())
        return emptySection();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("ingredientsSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(product_ui::sectionTitle(l10n.ingredientsOrigin(), dark, section));
    column->addSpacing(16);
    if (!data.ingredients.isEmpty()) {
        column->addWidget(label(l10n.t(QStringLiteral("ingredients")), 14, 700, ink, section));
        column->addSpacing(4);
        auto* text = label(data.ingredients, 15, 400, ink, section);
        text->setObjectName(QStringLiteral("ingredientsText"));
        column->addWidget(text);
        column->addSpacing(16);
    }
    if (!data.origin.isEmpty()) {
        column->addWidget(buildInfoValueCard(ProductIcon::Globe, dark, l10n.origin(), data.origin, {}));
        column->addSpacing(10);
    }
    if (!data.bioControlNr.isEmpty()) {
        column->addWidget(buildInfoValueCard(ProductIcon::Shield, dark, l10n.t(QStringLiteral("bio_control")), data.bioControlNr, {}));
        column->addSpacing(10);
    }
    if (!data.features.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(label(l10n.features(), 14, 700, ink, section));
        column->addSpacing(8);
        // Created with the section as parent, and the chips with the flow as theirs, so that they
        // are all released together when a rebuild drops the body.
        auto* flow = new ChipFlow(section);
        flow->setObjectName(QStringLiteral("featureChips"));
        for (const QString& item : data.features)
            flow->add(chip(item, QColor(0x2E, 0x7D, 0x32), false, flow));
        column->addWidget(flow);
    }
    if (!data.allergens.isEmpty()) {
        column->addSpacing(16);
        column->addWidget(label(l10n.allergens(), 14, 700, ink, section));
        column->addSpacing(8);
        auto* flow = new ChipFlow(section);
        flow->setObjectName(QStringLiteral("allergenChips"));
        // Allergens are set apart from the features by an orange tone and the warning icon, which
        // keeps the difference visible without relying on colour alone.
        for (const QString& item : data.allergens)
            flow->add(chip(item, QColor(0xEF, 0x6C, 0x00), true, flow));
        column->addWidget(flow);
    }
    return section;
}

// Turns the three lists from shippingInfo into titled groups in a fixed order. With no rows at all
// it returns the hidden placeholder.
QWidget* ProductDetailsModal::buildShippingInfo(bool dark) {
    const ProductShippingInfo info = m_state->shippingInfo();
    if (info.isEmpty())
        return emptySection();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("shippingInfo"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Records whether a group has been shown yet, so that the gap of 12 stands between groups and
    // not above the first. With product information empty and the other two filled, there is one
    // gap.
    bool first = true;
    const QPair<QString, QList<ProductInfoRow>> groups[] = {{l10n.productInformation(), info.productInformation},
                                                            {l10n.deliveryInformation(), info.deliveryInformation},
                                                            {l10n.tradeDetails(), info.tradeDetails}};
    for (const auto& [title, rows] : groups) {
        // An empty group is skipped before the flag changes, so neither its heading nor a gap
        // appears.
        if (rows.isEmpty())
            continue;
        if (!first)
            column->addSpacing(12);
        first = false;
        column->addWidget(buildNuvexSection(title, rows, dark));
    }
    return section;
}
