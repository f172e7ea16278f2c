// The product sheet's texts and information sections: listing date, price with the number
// format, location, the details, nutrition, ingredients and shipping rows, and copying a value.

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>

#include "services/display_settings.h"
#include "toolkit/interactive_widget.h"
#include <QTest>

#include "l10n/app_localizations.h"
#include "product/product_details_modal.h"
#include "product_test_support.h"
#include "utils/category_names.h"
#include "utils/wagon_catalog.h"

using namespace producttest;

namespace {
// A sheet for a product with one variant, loaded from the fake server.
QPointer<ProductDetailsModal> sheetFor(ProductFixture& f, const QVariantMap& variantKeys, const QVariantMap& productKeys = {},
                                       std::optional<QString> numberFormat = QStringLiteral("en")) {
    // The same record is served and handed to the opener, so both sources agree. It is served
    // under id 7 whatever productKeys holds, so a caller must not replace the id there.
    QVariantMap product = obj({{"id", 7}, {"title", "Wheat"}, {"variants", list({variantKeys})}});
    for (auto it = productKeys.begin(); it != productKeys.end(); ++it)
        product.insert(it.key(), it.value());
    f.serveProduct(7, product);
    // The number format is passed on as it is, so std::nullopt opens the sheet without one.
    return f.open(f.fullParams(product, true, numberFormat));
}

// Gives a moment that many seconds before now, as local time without an offset. ISODate drops the
// milliseconds, so the text can be up to a second older than asked, never younger.
QString isoAgo(qint64 seconds) {
    return QDateTime::currentDateTime().addSecs(-seconds).toString(Qt::ISODate);
}

// Flattens the rows to "title=value" texts, so one comparison covers the titles, the values, their
// number and their order.
QStringList values(const QList<ProductInfoRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.title + QLatin1Char('=') + r.value;
    return out;
}
} // namespace

// Checks how a product record becomes text on the sheet. Most tests are driven by data rows: a row
// supplies record keys, sheetFor() serves them and opens the sheet, and the result is read from
// state() and often also from a widget looked up by its object name under content(). The expected
// texts are English, so a test that changes the locale has to put English back before it ends.
class TestProductSections : public QObject {
    Q_OBJECT

private slots:
    void formatDate_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        const qint64 day = 24 * 3600;
        // Age is counted in elapsed time and not by the calendar: 23 hours is less than a full day
        // and reads "Today" even when midnight lies in between.
        QTest::newRow("23 hours ago") << isoAgo(23 * 3600) << "Today";
        // The extra hour puts the moment clearly past one full day, so the time the test takes to
        // run cannot change the result.
        QTest::newRow("one day ago") << isoAgo(day + 3600) << "Yesterday";
        QTest::newRow("3 days ago") << isoAgo(3 * day + 60) << "3 days ago";
        // Ten days hold one whole week; the three days left over are dropped.
        QTest::newRow("10 days ago") << isoAgo(10 * day) << "1 week ago";
        // This row and the next fit months of 30 days cut to whole ones: 45 / 30 gives 1 and 364 /
        // 30 gives 12.
        QTest::newRow("45 days ago") << isoAgo(45 * day) << "1 month ago";
        QTest::newRow("364 days ago") << isoAgo(364 * day) << "12 months ago";
        // From 365 days on the date itself is shown. The expected text is made from the same
        // moment as the input, so the two cannot drift apart.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-365 * day - 60);
        QTest::newRow("365 days ago") << old.toString(Qt::ISODate) << old.date().toString(QStringLiteral("dd.MM.yyyy"));
        // The same age as "3 days ago", but with a blank between date and time in place of the T.
        QTest::newRow("with a blank") << QDateTime::currentDateTime().addSecs(-3 * day - 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      << "3 days ago";
        // Text that is not a date comes back unchanged.
        QTest::newRow("no date") << "last spring" << "last spring";
        // A moment in the future has no age to tell, so it is shown as a date.
        const QDateTime ahead = QDateTime::currentDateTime().addDays(3);
        QTest::newRow("days ahead") << ahead.toString(Qt::ISODate) << ahead.date().toString(QStringLiteral("dd.MM.yyyy"));
    }
    void formatDate() {
        QFETCH(QString, date);
        QFETCH(QString, expected);
        ProductFixture f;
        // formatDate() is reached through an open sheet's state; the stock is only there to give
        // the variant some content.
        auto sheet = sheetFor(f, obj({{"stock", 1}}));
        QCOMPARE(sheet->state()->formatDate(date), expected);
    }

    void formatPrice_data() {
        QTest::addColumn<QString>("numberFormat");   // "-" for none
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en" << 1234.5 << "$1,234.50";
        QTest::newRow("de") << "de" << 1234.5 << "$1.234,50";
        QTest::newRow("absent") << "-" << 1234.5 << "$1,234.50";
        // The point is set after every group of three digits, and the fraction .891 is rounded to
        // two places.
        QTest::newRow("de millions") << "de" << 1234567.891 << "$1.234.567,89";
        QTest::newRow("zero") << "de" << 0.0 << "$0,00";
        // At its cent, half away from zero, as the cart and the order show it (fixed decimals of
        // the real 2.675, 2.67499…, gave $2.67).
        QTest::newRow("half a cent") << "en" << 2.675 << "$2.68";
    }
    void formatPrice() {
        QFETCH(QString, numberFormat);
        QFETCH(double, value);
        QFETCH(QString, expected);
        ProductFixture f;
        // The data column holds a plain QString and cannot be absent, so "-" stands in and is
        // turned into std::nullopt here.
        auto sheet = sheetFor(f, obj({{"stock", 1}, {"price", value}}), {},
                              numberFormat == QLatin1String("-") ? std::nullopt : std::optional<QString>(numberFormat));
        // Checked twice: the formatter gets the amount directly, while the label shows the price
        // the sheet read from the record. Both have to give the same text.
        QCOMPARE(sheet->state()->formatPrice(Money::fromMajor(value)), expected);
        QCOMPARE(sheet->content()->findChild<QLabel*>(QStringLiteral("productPrice"))->text(), expected);
    }

    // With the euro chosen the open sheet shows the price as the product's card does, the moment
    // the choice is made.
    void priceFollowsTheDisplayCurrency() {
        // Declared before the fixture and therefore destroyed after it, so the settings are still
        // alive while the fixture is torn down. They are also set before the sheet opens, which
        // fixes the first price.
        DisplaySettings settings;
        settings.setNumberFormat(QStringLiteral("en"));
        settings.setCurrency(QStringLiteral("usd"));
        // 2.80 dollars times 0.85 gives the 2.38 euros expected below.
        settings.setExchangeRate(0.85);
        ProductFixture f;
        auto sheet = sheetFor(f, obj({{"stock", 1}, {"price", 2.8}}));
        // The label is looked up on each call, so the test does not rely on the same widget
        // surviving a change of the settings.
        const auto price = [&] { return sheet->content()->findChild<QLabel*>(QStringLiteral("productPrice"))->text(); };
        QCOMPARE(price(), QStringLiteral("$2.80"));
        settings.setCurrency(QStringLiteral("eur"));
        QTRY_COMPARE(price(), QStringLiteral("€2.38"));
        // Only the format changes here: the euro amount stays 2.38 and its point becomes a comma.
        settings.setNumberFormat(QStringLiteral("de"));
        QTRY_COMPARE(price(), QStringLiteral("€2,38"));
    }

    void location_data() {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all") << obj({{"locationStreet", "Viktualienmarkt 3"}, {"locationZip", "80331"}, {"locationCity", "Munich"},
                                     {"locationCountry", "Germany"}})
                             << "Viktualienmarkt 3, 80331 Munich, Germany";
        // Parts that are missing take their separators with them, so no stray comma is left.
        QTest::newRow("country only") << obj({{"locationCountry", "Austria"}}) << "Austria";
        QTest::newRow("street only") << obj({{"locationStreet", "Naschmarkt 12"}}) << "Naschmarkt 12";
        // A country with the same text as the city is not repeated.
        QTest::newRow("country equals city") << obj({{"locationCity", "Vienna"}, {"locationCountry", "Vienna"}}) << "Vienna";
        QTest::newRow("zip without city") << obj({{"locationZip", "1010"}}) << "1010 ";
        QTest::newRow("nothing") << QVariantMap{} << "";
    }
    void location() {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, expected);
        ProductFixture f;
        auto sheet = sheetFor(f, obj({{"stock", 1}}), keys);
        QCOMPARE(sheet->state()->locationText(), expected);
        // The card exists exactly when there is a text to show; with no location keys it is not
        // built at all.
        QCOMPARE(bool(sheet->content()->findChild<QWidget*>(QStringLiteral("locationCard"))), !expected.isEmpty());
    }

    void detailsRows_data() {
        QTest::addColumn<QVariantMap>("variant");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all rows") << obj({{"mainCategory", "Agriculture"}, {"unit", "t"}, {"minOrder", 1}, {"stock", 537}})
                                  << QStringList{"Category=Agriculture", "Unit=t", "Min. Order=1", "Stock=537", "Views=12"};
        // A minimum order of 0 gives no row, also when it arrives as text. The stock of 5 is left
        // out because alwaysAvailable is set.
        QTest::newRow("min order 0, always available") << obj({{"minOrder", "0"}, {"stock", 5}, {"alwaysAvailable", 1}})
                                                       << QStringList{"Views=12"};
        // Empty texts count as missing, so no row appears with a title and nothing after it.
        QTest::newRow("empty texts") << obj({{"mainCategory", ""}, {"unit", ""}}) << QStringList{"Views=12"};
    }
    void detailsRows() {
        QFETCH(QVariantMap, variant);
        QFETCH(QStringList, expected);
        ProductFixture f;
        // The views come from the product and not from the variant, which is why each expected
        // list ends with "Views=12". It also means that the table has a row to show in every case.
        auto sheet = sheetFor(f, variant, obj({{"views", 12}}));
        QCOMPARE(values(sheet->state()->productDetailsRows()), expected);
        QVERIFY(sheet->content()->findChild<QWidget*>(QStringLiteral("productDetailsTable")));
    }

    void nutrition() {
        ProductFixture f;
        // Numbers and numeric texts are both accepted. The text "null" and the empty text give no
        // row, so both fat values are missing from the expected list.
        auto sheet = sheetFor(f, obj({{"nutr_energy_kcal", 250}, {"nutr_energy_kj", "1046"}, {"nutr_fat", "null"}, {"nutr_fsat", ""},
                                      {"nutr_carb", 3.5}, {"nutr_salt", 0.2}}));
        // The expected list is in parentheses because the macro would otherwise split it at its
        // commas.
        QCOMPARE(values(sheet->state()->nutritionRows()),
                 (QStringList{"Energy=250 kcal", "Energy (kJ)=1046 kJ", "Carbs=3.5 g", "Salt=0.2 g"}));
        QVERIFY(sheet->content()->findChild<QWidget*>(QStringLiteral("nutritionTable")));
    }

    // A product without variants has none of the variant sections.
    void noVariantNoSections() {
        ProductFixture f;
        // Built by hand because sheetFor() always adds a variant.
        const QVariantMap product = obj({{"id", 7}, {"title", "Wheat"}, {"created_at", "x"}});
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        QVERIFY(sheet->state()->productDetailsRows().isEmpty());
        QVERIFY(sheet->state()->nutritionRows().isEmpty());
        QVERIFY(sheet->state()->ingredientsData().isEmpty());
        // findChild() finds hidden widgets too, so this shows that the sections were never built
        // and are not merely invisible. The name doubles as the failure message.
        for (const char* name : {"productDetailsTable", "nutritionTable", "ingredientsSection", "shippingInfo"})
            QVERIFY2(!sheet->content()->findChild<QWidget*>(QLatin1String(name)), name);
    }

    void ingredients_data() {
        QTest::addColumn<QVariantMap>("variant");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<QStringList>("allergens");
        QTest::addColumn<bool>("shown");
        // A text is split at its commas and each part is trimmed: " Organic ,Vegan,  Local" gives
        // three features without blanks.
        QTest::newRow("text lists") << obj({{"features", " Organic ,Vegan,  Local"}, {"allergens", "Gluten"}})
                                    << QStringList{"Organic", "Vegan", "Local"} << QStringList{"Gluten"} << true;
        // A real list is taken entry by entry, and the number 3 becomes the text "3".
        QTest::newRow("list values") << obj({{"features", list({"Raw", 3})}}) << QStringList{"Raw", "3"} << QStringList{} << true;
        // The text "null" gives no features, and a bare number, neither text nor list, gives no
        // allergens. With nothing else in the variant the section is left out.
        QTest::newRow("null text") << obj({{"features", "null"}, {"allergens", 5}}) << QStringList{} << QStringList{} << false;
        // The origin alone is enough to show the section, even with both lists empty.
        QTest::newRow("origin only") << obj({{"origin", "Austria"}}) << QStringList{} << QStringList{} << true;
        QTest::newRow("null texts") << obj({{"origin", "null"}, {"ingredients", ""}, {"bioControlNr", "null"}}) << QStringList{}
                                    << QStringList{} << false;
    }
    void ingredients() {
        QFETCH(QVariantMap, variant);
        QFETCH(QStringList, features);
        QFETCH(QStringList, allergens);
        QFETCH(bool, shown);
        ProductFixture f;
        auto sheet = sheetFor(f, variant);
        const ProductIngredients data = sheet->state()->ingredientsData();
        QCOMPARE(data.features, features);
        QCOMPARE(data.allergens, allergens);
        QWidget* section = sheet->content()->findChild<QWidget*>(QStringLiteral("ingredientsSection"));
        QCOMPARE(bool(section), shown);
        // A section can be shown without any features, as in "origin only". The chip container is
        // used below without a null check, so it is looked up only when features are expected.
        if (section && !features.isEmpty()) {
            QStringList chips;
            for (auto* l : section->findChild<QWidget*>(QStringLiteral("featureChips"))->findChildren<QLabel*>(QStringLiteral("chipText")))
                chips << l->text();
            // The labels are collected in the order of the widget tree, so this also checks that
            // the chips keep the order of the features.
            QCOMPARE(chips, features);
        }
    }

    // Each row of the three shipping groups under its condition.
    void shippingRows_data() {
        QTest::addColumn<QVariantMap>("variant");
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QStringList>("productInfo");
        QTest::addColumn<QStringList>("delivery");
        QTest::addColumn<QStringList>("trade");
        // Ingredients of up to 50 characters fit into a row. These two texts lie on either side of
        // that limit: 50 is shown in the first row, 51 is dropped in "left out".
        const QString fifty = QString(50, QLatin1Char('a'));
        const QString fiftyOne = QString(51, QLatin1Char('a'));
        QTest::newRow("product information")
            << obj({{"organic", 1}, {"bioControlNr", "DE-ÖKO-101"}, {"dailyProduction", 250}, {"unit", "t"}, {"terpenes", "Limonene"},
                    {"ingredients", fifty}})
            << QVariantMap{}
            << QStringList{"Organic=Certified", "Bio Control=DE-ÖKO-101", "Daily Production=250 t", "Terpenes=Limonene",
                           "Ingredients=" + fifty}
            << QStringList{} << QStringList{};
        // One reason to drop a row for each key: a false flag, a production that is zero as a
        // number although its text is "0.00", the word "none", and a text one character too long.
        QTest::newRow("left out") << obj({{"organic", false}, {"dailyProduction", "0.00"}, {"terpenes", "none"}, {"ingredients", fiftyOne}})
                                  << QVariantMap{} << QStringList{} << QStringList{} << QStringList{};
        // Without a unit in the variant the daily production is given in kg; the first row shows
        // the variant's own unit, t, being used.
        QTest::newRow("daily production without unit") << obj({{"dailyProduction", "250"}}) << QVariantMap{}
                                                       << QStringList{"Daily Production=250 kg"} << QStringList{} << QStringList{};
        // A plain number of days gets the word "days", and the blanks around the area are trimmed.
        QTest::newRow("delivery") << QVariantMap{}
                                  << obj({{"deliveryTime", 3}, {"delivery_area", "  EU  "}, {"tracking_available", true}})
                                  << QStringList{} << QStringList{"Delivery Time=3 days", "Delivery Area=EU", "Tracking=Available"}
                                  << QStringList{};
        // The record's own words are not followed by a second "days".
        QTest::newRow("delivery time in words") << QVariantMap{} << obj({{"deliveryTime", "2-4 days"}}) << QStringList{}
                                                << QStringList{"Delivery Time=2-4 days"} << QStringList{};
        // A range without words still gets the unit, unlike the row before it.
        QTest::newRow("delivery time range") << QVariantMap{} << obj({{"deliveryTime", "2-4"}}) << QStringList{}
                                             << QStringList{"Delivery Time=2-4 days"} << QStringList{};
        // Tracking that is present but off is stated as "Not Available"; only a missing key leaves
        // the row out. The cleaning certificate differs: when it is false it has no row.
        QTest::newRow("tracking 0") << QVariantMap{} << obj({{"tracking_available", 0}}) << QStringList{}
                                    << QStringList{"Tracking=Not Available"} << QStringList{};
        // The temperature takes its sign from temperature_unit and is written without a blank, so
        // 4 and "fahrenheit" give "4°F".
        QTest::newRow("trade")
            << QVariantMap{}
            << obj({{"country", "Germany"}, {"incoterm", "FCA"}, {"wagon_type", "refrigerated"}, {"cleaning_certificate", 1},
                    {"temperature_requirements", 4}, {"temperature_unit", "fahrenheit"}})
            << QStringList{} << QStringList{}
            << QStringList{"Origin Country=Germany", "Incoterms=FCA", "Wagon Type=" + wagonLabel(), "Cleaning Certificate=Available",
                           "Temperature=4°F"};
        // With no temperature_unit the value is read as Celsius, and a range such as "2-6" is kept
        // as it is written.
        QTest::newRow("celsius, no certificate") << QVariantMap{}
                                                 << obj({{"cleaning_certificate", false}, {"temperature_requirements", "2-6"}})
                                                 << QStringList{} << QStringList{} << QStringList{"Temperature=2-6°C"};
    }
    void shippingRows() {
        QFETCH(QVariantMap, variant);
        QFETCH(QVariantMap, product);
        QFETCH(QStringList, productInfo);
        QFETCH(QStringList, delivery);
        QFETCH(QStringList, trade);
        ProductFixture f;
        auto sheet = sheetFor(f, variant, product);
        const ProductShippingInfo info = sheet->state()->shippingInfo();
        QCOMPARE(values(info.productInformation), productInfo);
        QCOMPARE(values(info.deliveryInformation), delivery);
        QCOMPARE(values(info.tradeDetails), trade);
        // One row in any of the three groups is enough for the section. In "left out" all three
        // are empty, so the widget must be missing.
        const bool any = !productInfo.isEmpty() || !delivery.isEmpty() || !trade.isEmpty();
        QCOMPARE(bool(sheet->content()->findChild<QWidget*>(QStringLiteral("shippingInfo"))), any);
    }

    // Every language whole on the sheet: the category in the subtitle the backend writes in
    // English, the country of origin and the category names, in all 24 languages.
    void everyLanguageWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cheese");
        QTest::addColumn<QString>("jams");
        QTest::addColumn<QString>("originTitle");
        QTest::addColumn<QString>("germany");
        // The names are read as UTF-8 because most of them hold letters outside Latin-1 or ASCII.
        // The language code is also the name of the data row, so a failure tells which language it
        // concerns.
        const auto row = [](const char* code, const char* cheese, const char* jams, const char* origin, const char* germany) {
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromUtf8(cheese) << QString::fromUtf8(jams)
                                << QString::fromUtf8(origin) << QString::fromUtf8(germany);
        };
        row("en", "Cheese", "Jams & Spreads", "Origin Country", "Germany");
        row("de", "Käse", "Marmeladen & Aufstriche", "Herkunftsland", "Deutschland");
        row("es", "Queso", "Mermeladas y Untables", "País de origen", "Alemania");
        row("fr", "Fromage", "Confitures & Tartinades", "Pays d'origine", "Allemagne");
        row("ru", "Сыр", "Варенье и Пасты", "Страна происхождения", "Германия");
        row("it", "Formaggio", "Marmellate e Creme", "Paese di origine", "Germania");
        row("pt", "Queijo", "Compotas e Pastas", "País de origem", "Alemanha");
        row("pl", "Ser", "Dżemy i Pasty", "Kraj pochodzenia", "Niemcy");
        row("nl", "Kaas", "Jam & Smeersel", "Land van herkomst", "Duitsland");
        row("sv", "Ost", "Sylt & Pålägg", "Ursprungsland", "Tyskland");
        row("nb", "Ost", "Syltetøy & Pålegg", "Opprinnelsesland", "Tyskland");
        row("da", "Ost", "Syltetøj & Pålæg", "Oprindelsesland", "Tyskland");
        row("fi", "Juusto", "Hillot & Levitteet", "Alkuperämaa", "Saksa");
        row("el", "Τυρί", "Μαρμελάδες & Αλοιφές", "Χώρα προέλευσης", "Γερμανία");
        row("cs", "Sýr", "Džemy & Pomazánky", "Země původu", "Německo");
        row("hu", "Sajt", "Lekvárok & Krémek", "Származási ország", "Németország");
        row("ro", "Brânză", "Gemuri & Creme", "Țara de origine", "Germania");
        row("bg", "Сирене", "Конфитюри & Намазки", "Държава на произход", "Германия");
        row("hr", "Sir", "Džemovi & Namazi", "Zemlja podrijetla", "Njemačka");
        row("sk", "Syr", "Džemy & Nátierky", "Krajina pôvodu", "Nemecko");
        row("sl", "Sir", "Marmelade & Namazi", "Država porekla", "Nemčija");
        row("et", "Juust", "Moosid & Määrded", "Päritoluriik", "Saksamaa");
        row("lv", "Siers", "Ievārījumi & Uzklājumi", "Izcelsmes valsts", "Vācija");
        row("lt", "Sūris", "Uogienės & Tepėsiai", "Kilmės šalis", "Vokietija");
    }
    void everyLanguageWhole() {
        QFETCH(QString, language);
        QFETCH(QString, cheese);
        QFETCH(QString, jams);
        QFETCH(QString, originTitle);
        QFETCH(QString, germany);
        AppLocalizations::setCurrentLocale(QLocale(language));
        // The locale is shared by the whole application, and a failed check returns from the
        // function early. The guard puts English back on every way out, so later tests still find
        // their English texts.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        // Makes sure the locale was really taken over; the checks below would otherwise compare
        // against another language.
        QCOMPARE(AppLocalizations::current().lang(), language);
        // No language falls back to the English names.
        QCOMPARE(category_names::languageColumns().contains(language), language != QLatin1String("en"));
        // Goes through the whole list of English names, so a category added without a translation
        // fails here and is named in the message.
        for (const QString& name : category_names::englishNames())
            QVERIFY2(!category_names::localizedName(name, language).isEmpty(), qPrintable(name));
        QCOMPARE(category_names::localizedName(QStringLiteral("Cheese"), language), cheese);
        ProductFixture f;
        // Only the category before the middle dot is translated; the city after it stays as it is.
        // Germany is given once by name and once as the code DE, and both have to come out as the
        // same localized name.
        auto sheet = sheetFor(f, obj({{"stock", 1}, {"subtitle", "Jams & Spreads \u00B7 Berlin"}}),
                              obj({{"country", "Germany"}, {"locationCity", "Berlin"}, {"locationCountry", "DE"}}));
        QVERIFY(sheet);
        QCOMPARE(sheet->state()->subtitleText(), jams + QStringLiteral(" \u00B7 Berlin"));
        // The country is the only trade value in this record, so the list holds exactly one row,
        // and its title and value are both checked in the language.
        QCOMPARE(values(sheet->state()->shippingInfo().tradeDetails), QStringList{originTitle + QLatin1Char('=') + germany});
        QCOMPARE(sheet->state()->locationText(), QStringLiteral("Berlin, ") + germany);
    }

    // A tap on a card of a titled group copies its value; the notice only with the callback.
    void copyValue_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("from the home page") << true;
        QTest::newRow("from the seller grid") << false;
    }
    void copyValue() {
        QFETCH(bool, withCallback);
        ProductFixture f;
        // The incoterm is the only shipping value in the record, so the first card of the first
        // titled group is the one that holds "FCA".
        const QVariantMap product = obj({{"id", 7}, {"variants", list({obj({{"stock", 1}})})}, {"incoterm", "FCA"}});
        f.serveProduct(7, product);
        // Both ways open the same product; the bare parameters come without the message callback.
        auto sheet = f.open(withCallback ? f.fullParams(product) : ProductFixture::bareParams(product));
        // Clipboard and haptic counts outlive a data row. Without the reset the second row would
        // find the "FCA" copied by the first and pass without copying anything.
        QGuiApplication::clipboard()->clear();
        toolkit::Haptics::instance()->resetCounts();
        auto* section = sheet->content()->findChild<QWidget*>(QStringLiteral("nuvexSection"));
        QVERIFY(section);
        auto* card = section->findChildren<toolkit::InteractiveWidget*>().first();
        // The card may lie below the visible part of the sheet, so it is scrolled into view before
        // the click.
        sheet->scrollArea()->ensureWidgetVisible(card);
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("FCA"));
        // Checked ahead of the branch because the copy and the single light tap happen with and
        // without the callback.
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), 1);
        if (withCallback) {
            QCOMPARE(f.messageTexts(), QStringList{"Code copied!"});
            // The comparison above has already shown that there is exactly one message, so first()
            // has an entry to return.
            QVERIFY(f.messages.first().isSuccess);
            QVERIFY(!f.messages.first().isError);
        } else {
            QVERIFY(f.messages.isEmpty());
        }
    }

private:
    // Kept out of the private slots, because Qt Test would run it as a test of its own there.
    static QString wagonLabel();
};

QString TestProductSections::wagonLabel() {
    // The label is taken from the wagon catalogue, so the shipping test checks that the row uses
    // the catalogue's wording and does not break when that wording changes.
    return wagonLabelFromType(QStringLiteral("refrigerated"));
}

QTEST_MAIN(TestProductSections)
#include "tst_product_sections.moc"
