// The feed's filter sheets on the home page: the category sheet with its button, the delivery-term
// sheet with its chip and the radius sheet; each checked by taps and saved as a picture.

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include "support/settle.h"
#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "feed/filter_choice_tile.h"
#include "engine/app_host.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/nuvex_value_slider.h"
#include "l10n/app_localizations.h"
#include "toolkit/haptics.h"

using namespace hometest;

namespace {

// Lets the work that runs after a tap happen.
void settle() { testfx::settle(); }

// Clicks the middle of the widget and lets the follow-up work run, so callers can check the result
// on the next line. A failed QVERIFY leaves only this function: the failure is recorded, but the
// calling test goes on.
void tap(QWidget* w) {
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

QStringList sheetNames(const catalogue::ProductList& list) {
    QStringList out;
    for (const catalogue::ProductPtr& p : list)
        out << p->name;
    return out;
}

// Thirty products: 27 in Honey (two named ones and 25 jars), two in Cheese and one in Bakery
// Products. Honey and Cheese together make 29, more than the 20 the feed shows at first.
QVariantList seededCatalogue() {
    QVariantList list;
    const QList<std::pair<QString, QString>> rows{{"Forest honey", "Honey"},   {"Acacia honey", "Honey"},
                                                  {"Aged Gouda", "Cheese"},    {"Brie", "Cheese"},
                                                  {"Sourdough", "Bakery Products"}};
    int id = 1;
    for (const auto& [name, category] : rows)
        list << obj({{"id", id++}, {"name", name}, {"category", category}});
    for (int i = 0; i < 25; ++i)
        list << obj({{"id", id++}, {"name", QStringLiteral("Honey jar %1").arg(i)}, {"category", "Honey"}});
    return list;
}

// Saves the sheet with its surroundings. The macro has to be a string literal, as it is joined
// with "/" at compile time.
void saveShot(QWidget* sheet, const QString& file) {
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    // The whole window is the fallback for when no parent of the wanted class is found.
    QWidget* frame = sheet->window();
    // The sheet's tab in the right-hand panel, or the floating sheet around it.
    for (QWidget* w = sheet; w; w = w->parentWidget()) {
        // The class is recognised by its name, so its header isn't needed. The QByteArray makes
        // this a comparison of text; two plain char pointers would be compared by address.
        if (w->metaObject()->className() == QByteArray("DesktopSheetContent")) {
            frame = w;
            break;
        }
    }
    // grab() draws the widget into a pixmap, and save() returns false when the file can't be
    // written, which fails the test.
    QVERIFY(frame->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}

// The home page on screen with its right-hand panel, where the sheets open as tabs.
void showHome(HomeFixture& f) {
    // The panel is attached some time after the window is shown, so the helper waits for it. A
    // sheet opened earlier might not find the panel it should become a tab in.
    f.show();
    QTRY_VERIFY(GranivoDesktopSheetStackController::instance()->isPanelAttached());
}

// Waits for the first sheet of type T in the window and then for it to be visible. Returns null
// when none turns up, so callers check the pointer before they use it. It can't tell two sheets of
// one type apart.
template <typename T>
T* openSheet(HomeFixture& f) {
    T* sheet = nullptr;
    // QTRY_VERIFY leaves its function with a plain return, which a function with a return value
    // doesn't allow. Inside a lambda without a result it compiles and ends only the lambda.
    [&] { QTRY_VERIFY((sheet = f.window->findChild<T*>()) != nullptr); }();
    if (sheet)
        [&] { QTRY_VERIFY(sheet->isVisible()); }();
    return sheet;
}

}  // namespace

// Most cases open a sheet through the page's state, tap its controls and then look at three
// places: the sheet, the button that belongs to it, and the filtered list. Cases that only read
// texts build the sheet or button without showing the page.
class TestFeedSheets : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. Locale, brightness and haptic counts
    // belong to the process and not to the fixture, so without the reset they would carry over,
    // and the exact counts checked below would be off.
    void init() {
        AppLocalizations::setCurrentLocale(QLocale(QStringLiteral("en_US")));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        toolkit::Haptics::instance()->resetCounts();
    }

    void categoriesButtonFollowsTheChoice() {
        HomeFixture f;
        // The button has no parent here, so the unique_ptr owns it and deletes it.
        std::unique_ptr<QWidget> widget(new CategoriesButton(f.state, false));
        auto* button = qobject_cast<CategoriesButton*>(widget.get());
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(62, 62));
        QCOMPARE(button->badgeText(), QString());
        QVERIFY(!button->showsFilledIcon());
        f.state->feedState().selectedCategories = {QStringLiteral("Honey"), QStringLiteral("Cheese")};
        // The choice is written straight into the state, and notifyChanged() tells the button to
        // read it again.
        f.state->feedState().notifyChanged();
        // The badge shows how many categories are chosen and is empty, not "0", when there are
        // none.
        QCOMPARE(button->badgeText(), QStringLiteral("2"));
        QVERIFY(button->showsFilledIcon());
        f.state->feedState().selectedCategories.clear();
        f.state->feedState().notifyChanged();
        QCOMPARE(button->badgeText(), QString());
        QVERIFY(!button->showsFilledIcon());
    }

    // A screen reader hears what the button filters on now.
    void categoriesButtonNamesTheChoice_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << QStringList{} << "All Categories";
        QTest::newRow("honey") << QStringList{"Honey"} << "Category, Honey";
        QTest::newRow("two, in the order chosen") << QStringList{"Honey", "Cheese"} << "Category, Honey, Cheese";
    }
    void categoriesButtonNamesTheChoice() {
        QFETCH(QStringList, chosen);
        HomeFixture f;
        std::unique_ptr<CategoriesButton> button(new CategoriesButton(f.state, false));
        // toggleCategory() is used because the spoken name follows the order of choosing, which
        // the set of selected categories can't hold.
        for (const QString& category : chosen)
            f.state->feedState().toggleCategory(category);
        f.state->feedState().notifyChanged();
        // Asks for the accessible interface of the inner button, as that is the control a screen
        // reader lands on.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(button->button());
        QVERIFY(control);
        // QTEST compares with the row's "name" column directly, so that column needs no QFETCH.
        QTEST(control->text(QAccessible::Name), "name");
    }

    void categorySheetChoosesAndClears() {
        HomeFixture f;
        showHome(f);
        f.state->catalogue.replace(catalogue::readProducts(seededCatalogue()));
        f.state->filterProducts();
        auto* button = new CategoriesButton(f.state, false);
        // From here the window owns the button, so it is still cleaned up if a check ends the test
        // early.
        button->setParent(f.window.get());
        button->move(10, 10);
        button->show();
        tap(button->button());
        QVERIFY(f.state->isSheetOpen);
        CategorySheet* sheet = openSheet<CategorySheet>(f);
        QVERIFY(sheet);
        // "All Categories" is marked exactly while nothing is chosen; it stands for an empty
        // choice and gets no chip.
        QVERIFY(sheet->tile(sheet->allOption())->isMarked());
        QVERIFY(sheet->chipOptions().isEmpty());

        tap(sheet->tile(QStringLiteral("Honey")));
        tap(sheet->tile(QStringLiteral("Cheese")));
        // The chips follow the order of the taps, not the alphabet: Honey, then Cheese.
        QCOMPARE(sheet->chipOptions(), (QStringList{"Honey", "Cheese"}));
        QCOMPARE(button->badgeText(), QStringLiteral("2"));
        QVERIFY(!sheet->tile(sheet->allOption())->isMarked());
        QVERIFY(sheet->tile(QStringLiteral("Honey"))->isMarked());
        // 27 products in Honey and two in Cheese.
        QCOMPARE(f.state->feedState().filteredProducts.size(), 29);
        QCOMPARE(f.state->feedState().visibleProductCount, 20);
        // One light impact per tapped tile. The tap that opened the sheet adds none, or the count
        // would be 3.
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), 2);

        // Tapping a chosen tile again takes it out; so does its chip.
        tap(sheet->tile(QStringLiteral("Honey")));
        QCOMPARE(sheet->chipOptions(), QStringList{"Cheese"});
        tap(sheet->tile(QStringLiteral("Bakery Products")));
        // Only Bakery Products is left after this, and with it the single product Sourdough.
        tap(sheet->chip(QStringLiteral("Cheese")));
        QCOMPARE(sheet->chipOptions(), QStringList{"Bakery Products"});
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), QStringList{"Sourdough"});

        tap(sheet->clearAllChip());
        QVERIFY(f.state->feedState().selectedCategories.isEmpty());
        QVERIFY(sheet->chipOptions().isEmpty());
        QVERIFY(sheet->tile(sheet->allOption())->isMarked());
        QCOMPARE(button->badgeText(), QString());
        // With the choice cleared, the whole catalogue of 30 is back.
        QCOMPARE(f.state->feedState().filteredProducts.size(), 30);

        tap(sheet->tile(QStringLiteral("Cheese")));
        // Tapping the "All" tile is a second way to clear the choice; it leaves the sheet open.
        tap(sheet->tile(sheet->allOption()));
        QVERIFY(f.state->feedState().selectedCategories.isEmpty());
        QVERIFY(f.state->isSheetOpen);

        NuvexBottomSheet::hide(sheet);
        // The flag goes back only once the sheet has closed, which takes the event loop some time.
        QTRY_VERIFY(!f.state->isSheetOpen);
        delete button;
    }

    // The search looks at the names as displayed, while the expected lists hold the English names
    // that identify the options in every language.
    void categorySearch_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // "obst" matches the tile's German label "Obst & Gemüse"; the option behind it is still
        // "Fruits & Vegetables".
        QTest::newRow("German name") << "de" << "obst" << QStringList{"Fruits & Vegetables"};
        // The English name isn't searched while German is displayed, although it is still the
        // option's key.
        QTest::newRow("English text in German") << "de" << "fruit" << QStringList{};
        QTest::newRow("English") << "en" << "FRUIT" << QStringList{"Fruits & Vegetables"};
        // The "All" tile is searched like the others and disappears when its text doesn't match,
        // as the rows around this one show.
        QTest::newRow("All Categories by its own text") << "en" << "all ca" << QStringList{"All Categories"};
        QTest::newRow("several") << "en" << "bakery"
                                 << QStringList{"Bakery Products", "Bakery Products (frozen)"};
        QTest::newRow("Estonian name") << "et" << "mesi" << QStringList{"Honey"};
        QTest::newRow("English text in Estonian") << "et" << "honey" << QStringList{};
        QTest::newRow("Lithuanian name") << "lt" << "medus" << QStringList{"Honey"};
    }
    void categorySearch() {
        QFETCH(QString, language);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        HomeFixture f;
        showHome(f);
        f.state->display.setLanguage(language);
        f.state->showCategoryModal(false);
        CategorySheet* sheet = openSheet<CategorySheet>(f);
        QVERIFY(sheet);
        // Before anything is typed, each option is visible, with the "All" tile among the 26.
        QCOMPARE(sheet->visibleOptions().size(), 26);
        QLineEdit* edit = sheet->searchField()->lineEdit();
        QVERIFY(edit);
        edit->setFocus();
        // Types one character at a time, so the grid is filtered at each key as it is for a user.
        QTest::keyClicks(edit, search);
        QCOMPARE(sheet->searchText(), search);
        QCOMPARE(sheet->visibleOptions(), expected);
        for (const QString& option : expected)
            QVERIFY(sheet->tile(option)->isVisible());
        if (language == QLatin1String("de") && !expected.isEmpty())
            QCOMPARE(sheet->tile(expected.first())->label(), QStringLiteral("Obst & Gemüse"));
        // Runs in both Estonian rows. In the one for "honey" nothing is visible, but the tile
        // still exists and keeps its label: searching hides tiles and doesn't delete them.
        if (language == QLatin1String("et"))
            QCOMPARE(sheet->tile(QStringLiteral("Honey"))->label(), QStringLiteral("Mesi"));
    }

    // Scrolling the grid or pressing the sheet's background puts the keyboard away.
    void categorySheetDismissesTheKeyboard() {
        HomeFixture f;
        showHome(f);
        f.state->showCategoryModal(false);
        CategorySheet* sheet = openSheet<CategorySheet>(f);
        QVERIFY(sheet);
        QLineEdit* edit = sheet->searchField()->lineEdit();
        auto* grid = sheet->findChild<QScrollArea*>(QStringLiteral("categoryGrid"));
        QVERIFY(grid);
        // The grid must have something to scroll. Otherwise setValue(40) would be cut back to 0,
        // no scrolling would happen, and the check after it would say nothing.
        QVERIFY(grid->verticalScrollBar()->maximum() > 0);
        edit->setFocus();
        // Focus may arrive only after the window system has answered, so it is waited for. Losing
        // it must happen at once and is checked without waiting.
        QTRY_VERIFY(edit->hasFocus());
        grid->verticalScrollBar()->setValue(40);
        QVERIFY(!edit->hasFocus());
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Two pixels below the top edge, in the middle: a spot on the sheet itself and not on one
        // of its controls.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 2));
        QVERIFY(!edit->hasFocus());
    }

    void incotermsButtonLabel_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << 0 << "Incoterms";
        // The singular is used for exactly one; zero gives the plain word without a number.
        QTest::newRow("one") << 1 << "Incoterm (1)";
        QTest::newRow("two") << 2 << "Incoterms (2)";
        QTest::newRow("eleven") << 11 << "Incoterms (11)";
    }
    void incotermsButtonLabel() {
        QFETCH(int, chosen);
        QFETCH(QString, label);
        QCOMPARE(feed_filter_text::incotermsButtonLabel(chosen), label);
    }

    // Follows chip, sheet and feed through one round: choose a term, add a second, take one out,
    // reload the catalogue, clear.
    void incotermsSheetChoosesAndClears() {
        HomeFixture f;
        showHome(f);
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{obj({{"name", "a"}, {"incoterm", " exw"}}), obj({{"name", "b"}, {"incoterm", "EXW"}}),
                                         obj({{"name", "c"}, {"incoterm", "fca"}}), obj({{"name", "d"}})}));
        f.state->filterProducts();
        NuvexButton* chip = new IncotermsButton(f.state, false);
        chip->setParent(f.window.get());
        chip->show();
        QCOMPARE(chip->params().label, QStringLiteral("Incoterms"));
        // The chip has the secondary look while no term is chosen and the primary look as soon as
        // one is.
        QVERIFY(chip->params().isSecondary);
        tap(chip);
        QVERIFY(f.state->isSheetOpen);
        IncotermsSheet* sheet = openSheet<IncotermsSheet>(f);
        QVERIFY(sheet);
        // " exw" and "EXW" share one chip, and product d adds none.
        QCOMPARE(sheet->terms(), (QStringList{"EXW", "FCA"}));
        QVERIFY(!sheet->emptyText());
        QVERIFY(!sheet->clearButton()->isVisible());

        tap(sheet->chip(QStringLiteral("FCA")));
        QCOMPARE(chip->params().label, QStringLiteral("Incoterm (1)"));
        QVERIFY(!chip->params().isSecondary);
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), QStringList{"c"});
        QVERIFY(sheet->chip(QStringLiteral("FCA"))->isMarked());
        QVERIFY(sheet->clearButton()->isVisible());
        tap(sheet->chip(QStringLiteral("EXW")));
        QCOMPARE(chip->params().label, QStringLiteral("Incoterms (2)"));
        // EXW brings a and b although one of them is written " exw"; c stays because of FCA.
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), (QStringList{"a", "b", "c"}));
        tap(sheet->chip(QStringLiteral("FCA")));
        QCOMPARE(f.state->feedState().selectedIncoterms, QSet<QString>{QStringLiteral("EXW")});

        // A reload while the sheet is open leaves its chips as they were.
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{obj({{"name", "e"}, {"incoterm", "DAP"}})}));
        // Sends the signal that follows a reload. The sheet must not rebuild its chips on it, or
        // they would change under the user's finger.
        emit f.state->changed();
        QCOMPARE(sheet->terms(), (QStringList{"EXW", "FCA"}));

        tap(sheet->clearButton());
        QVERIFY(f.state->feedState().selectedIncoterms.isEmpty());
        QCOMPARE(chip->params().label, QStringLiteral("Incoterms"));
        QVERIFY(!sheet->clearButton()->isVisible());
        // Clearing filters the catalogue as it is now, so the product from the reload appears and
        // a to d are gone.
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), QStringList{"e"});

        NuvexBottomSheet::hide(sheet);
        QTRY_VERIFY(!f.state->isSheetOpen);
        delete chip;
    }

    void incotermsSheetWithoutTerms() {
        HomeFixture f;
        showHome(f);
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{obj({{"name", "plain"}})}));
        // The sheet is opened without a filter run before it, as its terms come from the
        // catalogue.
        f.state->showIncotermsModal(false);
        IncotermsSheet* sheet = openSheet<IncotermsSheet>(f);
        QVERIFY(sheet);
        QVERIFY(sheet->terms().isEmpty());
        QVERIFY(sheet->emptyText() && sheet->emptyText()->isVisible());
        QCOMPARE(sheet->emptyText()->text(), QStringLiteral("No incoterms available in current results"));
    }

    // The radius is kept in kilometres whatever the unit; only the shown number is converted, and
    // it is cut off, not rounded.
    void radiusDisplay_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<double>("slider");
        QTest::addColumn<QString>("language");
        // 50.7 shows as 50, and the 50 km preset counts as chosen although the radius isn't
        // exactly 50.
        QTest::newRow("50.7 km") << 50.7 << "km" << "50" << "kilometers" << "radiusPreset50" << 50.7 << "en";
        // 50.7 km are about 31.503 miles. Rounding would give 32, cutting off gives 31. The slider
        // stays at 50.7 because it works in kilometres.
        QTest::newRow("50.7 km in miles") << 50.7 << "miles" << "31" << "miles" << "radiusPreset50" << 50.7 << "en";
        // Just below 25 no preset is marked: a radius belongs to a preset from its value upwards,
        // not from a little under it.
        QTest::newRow("just under a preset") << 24.99 << "km" << "24" << "kilometers" << "" << 24.99 << "en";
        // The far end of the slider is 1610 km, about 1000.4 miles. It is still a real radius, so
        // "All" isn't marked.
        QTest::newRow("slider end in miles") << 1610.0 << "miles" << "1000" << "miles" << "" << 1610.0 << "en";
        // 9999 lies beyond the slider, which rests at its end of 1610 while the text shows the
        // infinity sign.
        QTest::newRow("everywhere") << 9999.0 << "km" << "\u221E" << "Everywhere" << "radiusAll" << 1610.0 << "en";
        QTest::newRow("German km") << 50.7 << "km" << "50" << "Kilometer" << "radiusPreset50" << 50.7 << "de";
        QTest::newRow("German miles") << 50.7 << "miles" << "31" << "Meilen" << "radiusPreset50" << 50.7 << "de";
        QTest::newRow("Greek everywhere") << 9999.0 << "km" << "\u221E" << "\u03A0\u03B1\u03BD\u03C4\u03BF\u03CD" << "radiusAll" << 1610.0 << "el";
    }
    void radiusDisplay() {
        QFETCH(double, radius);
        QFETCH(QString, unit);
        QFETCH(QString, value);
        QFETCH(QString, caption);
        QFETCH(QString, marked);
        QFETCH(double, slider);
        QFETCH(QString, language);
        AppLocalizations::setCurrentLocale(QLocale(language));
        // A failed QCOMPARE returns at once, so the locale is put back by a guard and not by a
        // line at the end.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        HomeFixture f;
        f.state->display.setDistanceUnit(unit);
        f.state->feedState().radiusKm = radius;
        // The radius and the unit are set before this, as the sheet is checked right after it is
        // built, without being shown.
        RadiusSheet sheet(f.state);
        QCOMPARE(sheet.valueText(), value);
        QCOMPARE(sheet.captionText(), caption);
        QCOMPARE(sheet.slider()->value(), slider);
        // Collects each preset with the primary look, so a second one marked by mistake fails the
        // comparison too.
        QStringList primary;
        for (RadiusPresetButton* preset : sheet.presets())
            if (!preset->params().isSecondary)
                primary << preset->objectName();
        QCOMPARE(primary, marked.isEmpty() ? QStringList{} : QStringList{marked});
    }

    // The sheet left open while the language changes says its caption and its "All" in the new one.
    void radiusSheetFollowsTheLanguage() {
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        HomeFixture f;
        f.state->display.setDistanceUnit(QStringLiteral("km"));
        f.state->feedState().radiusKm = 50;
        RadiusSheet sheet(f.state);
        QCOMPARE(sheet.captionText(), QStringLiteral("kilometers"));
        AppLocalizations::setCurrentLocale(QLocale(QLocale::German));
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers before it returns, so the event can live on the stack and the texts
        // can be checked on the next line.
        QCoreApplication::sendEvent(&sheet, &change);
        QCOMPARE(sheet.captionText(), QStringLiteral("Kilometer"));
        // "All" is the last of the presets, after the four distances.
        QCOMPARE(sheet.presets().constLast()->params().label, QStringLiteral("Alle"));
    }

    void presetLabels_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("km") << "km" << QStringList{"5km", "25km", "50km", "100km", "All"};
        // The presets stay at 5, 25, 50 and 100 km and only their labels are converted and cut
        // off: 25 km are 15.5 miles and show as 15mi.
        QTest::newRow("miles") << "miles" << QStringList{"3mi", "15mi", "31mi", "62mi", "All"};
    }
    void presetLabels() {
        QFETCH(QString, unit);
        QFETCH(QStringList, labels);
        HomeFixture f;
        f.state->display.setDistanceUnit(unit);
        RadiusSheet sheet(f.state);
        QStringList shown;
        for (RadiusPresetButton* preset : sheet.presets())
            shown << preset->params().label;
        QCOMPARE(shown, labels);
    }

    void radiusSheetSetsTheRadius() {
        HomeFixture f;
        showHome(f);
        f.state->display.setDistanceUnit(QStringLiteral("km"));
        f.state->userLatitude = 52.52;
        f.state->userLongitude = 13.40;
        // "near" is little more than 1 km away, Hamburg about 255 km, and "nowhere" has no
        // coordinates. Which of them is listed tells whether the radius is small, large or off.
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{obj({{"name", "near"}, {"lat", 52.53}, {"lng", 13.41}}),
                                         obj({{"name", "Hamburg"}, {"lat", 53.55}, {"lng", 9.99}}),
                                         obj({{"name", "nowhere"}})}));
        f.state->filterProducts();
        // No radius was set, so this also checks the 50 km the feed starts with.
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), QStringList{"near"});
        f.state->showRadiusSettings(false);
        QVERIFY(f.state->isSheetOpen);
        RadiusSheet* sheet = openSheet<RadiusSheet>(f);
        QVERIFY(sheet);
        QCOMPARE(sheet->valueText(), QStringLiteral("50"));

        tap(sheet->findChild<RadiusPresetButton*>(QStringLiteral("radiusAll")));
        QCOMPARE(f.state->feedState().radiusKm, 9999.0);
        QCOMPARE(sheet->valueText(), QStringLiteral("\u221E"));
        QCOMPARE(sheet->captionText(), QStringLiteral("Everywhere"));
        QCOMPARE(sheet->slider()->value(), 1610.0);
        // "nowhere" is listed only now, because "All" switches the radius off instead of making it
        // large.
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), (QStringList{"Hamburg", "near", "nowhere"}));   // A to Z
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::SelectionClick), 1);

        tap(sheet->findChild<RadiusPresetButton*>(QStringLiteral("radiusPreset5")));
        QCOMPARE(f.state->feedState().radiusKm, 5.0);
        QCOMPARE(sheet->valueText(), QStringLiteral("5"));
        QVERIFY(!sheet->findChild<RadiusPresetButton*>(QStringLiteral("radiusPreset5"))->params().isSecondary);
        QVERIFY(sheet->findChild<RadiusPresetButton*>(QStringLiteral("radiusAll"))->params().isSecondary);

        // The slider reports a real radius; the sheet and the feed follow it.
        NuvexValueSlider* slider = sheet->slider();
        // A spot well inside the slider, far enough along to reach past Hamburg and short of the
        // end.
        const int x = int(slider->width() * 0.4);
        // Raised from 20 so that the reset caused by the new radius can be seen.
        f.state->feedState().visibleProductCount = 30;
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        settle();
        // The slider itself says which value belongs to this pixel, so the test doesn't depend on
        // its width or scale.
        const double expected = slider->valueAt(x);
        // Above 280 km Hamburg is inside for certain, and below 1610 the click didn't land on the
        // end.
        QVERIFY(expected > 280 && expected < 1610);
        QCOMPARE(f.state->feedState().radiusKm, expected);
        QCOMPARE(sheet->valueText(), QString::number(int(expected)));
        QCOMPARE(f.state->feedState().visibleProductCount, 20);
        // Hamburg is in, but "nowhere" is out again: under a real radius, however large, a product
        // without coordinates is dropped.
        QCOMPARE(sheetNames(f.state->feedState().filteredProducts), (QStringList{"Hamburg", "near"}));

        NuvexBottomSheet::hide(sheet);
        QTRY_VERIFY(!f.state->isSheetOpen);
    }

    // The two rows save a picture of each sheet per theme, and the theme is part of the file name,
    // so they don't overwrite each other.
    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        HomeFixture f;
        showHome(f);
        // Five products with a term each give the sheet five chips to show; their names don't
        // matter for the picture.
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{obj({{"incoterm", "EXW"}}), obj({{"incoterm", "FCA"}}), obj({{"incoterm", "DAP"}}),
                                         obj({{"incoterm", "CIF"}}), obj({{"incoterm", "DDP"}})}));
        f.state->feedState().selectedCategories = {QStringLiteral("Honey"), QStringLiteral("Cheese")};
        // The order is written by hand because the set above was filled directly. A choice made
        // through toggleCategory() or the tiles needs no such step.
        f.state->feedState().categoryChoiceOrder = {QStringLiteral("Honey"), QStringLiteral("Cheese")};
        f.state->feedState().selectedIncoterms = {QStringLiteral("FCA")};
        f.state->display.setDistanceUnit(QStringLiteral("km"));

        f.state->showCategoryModal(dark);
        CategorySheet* categories = openSheet<CategorySheet>(f);
        QVERIFY(categories);
        QTRY_VERIFY(categories->isVisible());
        testfx::settle();   // laid out and drawn
        saveShot(categories, QStringLiteral("feed_category_sheet_%1.png").arg(theme));
        NuvexBottomSheet::hide(categories);
        // The next sheet is opened only after this one has closed, so that the two don't share the
        // panel in the picture.
        QTRY_VERIFY(!f.state->isSheetOpen);

        f.state->showIncotermsModal(dark);
        IncotermsSheet* terms = openSheet<IncotermsSheet>(f);
        QVERIFY(terms);
        QTRY_VERIFY(terms->isVisible());
        testfx::settle();   // laid out and drawn
        saveShot(terms, QStringLiteral("feed_incoterms_sheet_%1.png").arg(theme));
        NuvexBottomSheet::hide(terms);
        QTRY_VERIFY(!f.state->isSheetOpen);

        f.state->showRadiusSettings(dark);
        RadiusSheet* radius = openSheet<RadiusSheet>(f);
        QVERIFY(radius);
        QTRY_VERIFY(radius->isVisible());
        testfx::settle();   // laid out and drawn
        saveShot(radius, QStringLiteral("feed_radius_sheet_%1.png").arg(theme));
        NuvexBottomSheet::hide(radius);
        QTRY_VERIFY(!f.state->isSheetOpen);
        // Reached only when the checks above pass; after a failure, init() sets the light theme
        // for the next test.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestFeedSheets)
#include "tst_feed_sheets.moc"
