// The kit's date field: typed dates in the user's pattern (taken, refused with a sentence),
// picking by year, month and day, the keyboard, screen-reader roles, and both themes.

#include "kit/nuvex_button.h"
#include "kit/nuvex_date_field.h"
#include "kit/nuvex_text_field.h"
#include "kit_test_util.h"
#include "l10n/app_localizations.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// A shown window with a plain line edit above the date field. Both are children of the window, so
// the raw pointers stay valid as long as the Host does. Anything attached to the window, such as a
// language scope, has to be declared after the Host so that it goes first.
struct Host {
    QWidget window;
    // Somewhere else for the focus to go: moving it here makes the date field lose focus, which is
    // one of the ways a typed date is taken.
    QLineEdit* before = nullptr;
    NuvexDateField* field = nullptr;
    explicit Host(NuvexDateFieldParams params = {}) {
        auto* lay = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        lay->addWidget(before);
        // The accessibility case expects this same text as the name of the edit, so change the two
        // together.
        if (params.hintText.isEmpty()) params.hintText = QStringLiteral("Select birthdate");
        field = new NuvexDateField(params, &window);
        lay->addWidget(field);
        // Takes up the spare height, so the field stays at the top and the picker has room below
        // it within the 520 pixels.
        lay->addStretch(1);
        window.resize(360, 520);
        window.show();
        // Keyboard focus is only given in an active window, and several cases check hasFocus() or
        // rely on focus being lost.
        QApplication::setActiveWindow(&window);
    }
    QLineEdit* edit() const { return field->textField()->lineEdit(); }
    NuvexDatePicker* picker() const { return field->picker(); }
    // Days, months and years are all shown by this one grid, so what a cell means depends on the
    // picker's current view. The cases open the picker before they call this.
    NuvexDateGrid* grid() const { return field->picker()->grid(); }
    // Clicks the cell that shows `text` in the picker's grid.
    bool clickCell(const QString& text) const {
        // The first cell with the text wins, so pass one that appears once in the current view. A
        // missing text gives false, which the callers check with QVERIFY.
        const auto& cells = grid()->cells();
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i].text == text) {
                QTest::mouseClick(grid(), Qt::LeftButton, {}, grid()->cellRect(i).center().toPoint());
                // Leaves at once, because the click can switch the view and replace the cells the
                // loop is walking over.
                return true;
            }
        return false;
    }
    void type(const QString& text) const {
        edit()->setFocus();
        // Selecting first makes the typed text replace the old one instead of being added to it.
        // The Return at the end commits it.
        edit()->selectAll();
        QTest::keyClicks(edit(), text);
        QTest::keyClick(edit(), Qt::Key_Return);
    }
};

// Flushes after the click, so that work the click has queued is done before the caller checks
// anything.
void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    kittest::flush();
}

} // namespace

// The cases go from the plain reading of text, through typing into the field, to the picker by
// mouse, keyboard and screen reader. Each one builds its own Host, so no date or open picker
// carries over.
class TstKitDateField : public QObject {
    Q_OBJECT

private slots:
    // Also runs before each data row, so a row starts in the light theme whatever the one before
    // it had set.
    void init() { kittest::lightThemeNoHaptics(); }

    void readsTypedText_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("check");
        QTest::addColumn<QDate>("date");
        using C = NuvexDateField::Check;
        // Worked out on the day of the run, because the reading is given the current date as its
        // upper bound.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        QTest::newRow("German") << "dd.MM.yyyy" << "15.12.1990" << int(C::Date) << QDate(1990, 12, 15);
        // Blanks around the text and missing leading zeros are accepted: this is 5 March, not 3
        // May.
        QTest::newRow("German, single digits") << "dd.MM.yyyy" << " 5.3.1990 " << int(C::Date) << QDate(1990, 3, 5);
        QTest::newRow("English") << "MM/dd/yyyy" << "12/15/1990" << int(C::Date) << QDate(1990, 12, 15);
        // The order comes from the pattern alone. 15 stands in the month's place and is refused,
        // not swapped with the day.
        QTest::newRow("English, day first") << "MM/dd/yyyy" << "15/12/1990" << int(C::Impossible) << QDate();
        QTest::newRow("ISO") << "yyyy-MM-dd" << "1990-12-15" << int(C::Date) << QDate(1990, 12, 15);
        // Only the order of the parts has to match the pattern; dots are read although it has
        // slashes.
        QTest::newRow("other separator") << "dd/MM/yyyy" << "15.12.1990" << int(C::Date) << QDate(1990, 12, 15);
        // 15 could not be a month, so this row shows that the fallback puts the day first.
        QTest::newRow("unknown pattern reads as German") << "system" << "15.12.1990" << int(C::Date) << QDate(1990, 12, 15);
        QTest::newRow("words") << "dd.MM.yyyy" << "15 Dec 1990" << int(C::Malformed) << QDate();
        // Malformed is about the shape of the text, and a year needs four digits. Text of the
        // right shape that names no calendar day, like 31 February below, is Impossible instead.
        QTest::newRow("two-digit year") << "dd.MM.yyyy" << "15.12.90" << int(C::Malformed) << QDate();
        QTest::newRow("31 February") << "dd.MM.yyyy" << "31.02.1990" << int(C::Impossible) << QDate();
        QTest::newRow("month 13") << "dd.MM.yyyy" << "01.13.1990" << int(C::Impossible) << QDate();
        // One day below the lower bound of 1 January 1900. The date is still returned with the
        // refusal, as it is for a future one.
        QTest::newRow("before 1900") << "dd.MM.yyyy" << "31.12.1899" << int(C::OutOfRange) << QDate(1899, 12, 31);
        QTest::newRow("tomorrow") << "dd.MM.yyyy" << tomorrow.toString("dd.MM.yyyy") << int(C::Future) << tomorrow;
        // The upper bound is inclusive: today is taken, and the row above shows that one day more
        // is refused.
        QTest::newRow("today") << "dd.MM.yyyy" << QDate::currentDate().toString("dd.MM.yyyy") << int(C::Date)
                               << QDate::currentDate();
        // Blanks alone count as no entry, not as a malformed one.
        QTest::newRow("blank") << "dd.MM.yyyy" << "   " << int(C::Empty) << QDate();
    }
    void readsTypedText() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(int, check);
        QFETCH(QDate, date);
        // Needs no widget: pattern and both bounds are passed in, so each row tests the reading
        // alone.
        const auto r = NuvexDateField::read(text, pattern, QDate(1900, 1, 1), QDate::currentDate());
        QCOMPARE(int(r.check), check);
        // Rows without a date check only the kind of refusal, not what the result holds as its
        // date.
        if (date.isValid()) QCOMPARE(r.date, date);
    }

    // Typed into the field: a date is taken and shown in the pattern; anything else keeps the
    // date it had and says why in one sentence below the field.
    void typedTextIsTakenOrRefused_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        // Must equal the date that the test function sets before typing, since a refused row
        // expects to find it unchanged.
        const QDate kept(1980, 4, 2);
        // What was typed is rewritten in the full pattern, so 5.3.1990 is shown as 05.03.1990.
        // Refused text, in the rows below, stays just as it was typed.
        QTest::newRow("German date") << "dd.MM.yyyy" << "5.3.1990" << QDate(1990, 3, 5) << "05.03.1990" << "";
        QTest::newRow("English date") << "MM/dd/yyyy" << "12/15/1990" << QDate(1990, 12, 15) << "12/15/1990" << "";
        QTest::newRow("no date") << "dd.MM.yyyy" << "soon" << kept << "soon" << "Invalid date format (DD.MM.YYYY)";
        QTest::newRow("no such day") << "dd.MM.yyyy" << "30.02.1990" << kept << "30.02.1990" << "Invalid date";
        // A year ahead of the run, so it is in the future whenever the test runs. From 29 February
        // addYears gives 28 February, which is still a real date.
        const QString next = QDate::currentDate().addYears(1).toString("MM/dd/yyyy");
        QTest::newRow("next year") << "MM/dd/yyyy" << next << kept << next << "The date cannot be in the future";
    }
    void typedTextIsTakenOrRefused() {
        QFETCH(QString, pattern);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        Host h({.pattern = pattern});
        h.field->setDate(QDate(1980, 4, 2));
        // Created after setDate, so only changes caused by the typing are counted.
        QSignalSpy changed(h.field, &NuvexDateField::dateChanged);
        h.type(typed);
        QCOMPARE(h.field->date(), std::optional<QDate>(expected));
        QCOMPARE(h.field->text(), shown);
        QCOMPARE(h.field->errorText(), error);
        // isVisibleTo asks about the label's own state up to the window, so the answer does not
        // depend on the window being on the screen.
        QCOMPARE(h.field->errorLabel()->isVisibleTo(&h.window), !error.isEmpty());
        QCOMPARE(h.field->errorLabel()->text(), error);
        QCOMPARE(changed.count(), error.isEmpty() ? 1 : 0);
        // The accepted rows end here; the rest is about getting out of a refusal.
        if (error.isEmpty()) return;
        // Mending the text takes the refusal away at once; leaving the field takes the date.
        h.edit()->selectAll();
        // No Return is sent, so the error has to go while the text is being edited. Day 31 fits
        // only the day's place, so the text has to follow the pattern's order.
        QTest::keyClicks(h.edit(), NuvexDateField::format(QDate(1991, 1, 31), pattern));
        QVERIFY(h.field->errorText().isEmpty());
        QVERIFY(!h.field->errorLabel()->isVisibleTo(&h.window));
        h.before->setFocus();
        // Still one signal in all: the refused text gave none, and losing focus commits the mended
        // date.
        QTRY_COMPARE(h.field->date(), std::optional<QDate>(QDate(1991, 1, 31)));
        QCOMPARE(changed.count(), 1);
    }

    // Each refusal is the text table's sentence in the language of the field's scope, and a
    // language changed while the field is open holds for the next refusal.
    void refusalsSpeakTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        // The default pattern of the field is used in these rows, so the text is written in the
        // German order.
        const QString next = QDate::currentDate().addYears(1).toString("dd.MM.yyyy");
        QTest::newRow("German, future") << "de" << next << "Das Datum darf nicht in der Zukunft liegen";
        QTest::newRow("German, no such day") << "de" << "30.02.1990" << "Ungültiges Datum";
        QTest::newRow("German, no date") << "de" << "bald" << "Ungültiges Datumsformat (DD.MM.YYYY)";
        QTest::newRow("Greek, future") << "el" << next << "Η ημερομηνία δεν μπορεί να είναι στο μέλλον";
        QTest::newRow("Greek, no such day") << "el" << "30.02.1990" << "Μη έγκυρη ημερομηνία";
        QTest::newRow("Greek, no date") << "el" << "soon" << "Μη έγκυρη μορφή ημερομηνίας (DD.MM.YYYY)";
        QTest::newRow("Lithuanian, future") << "lt" << next << "Data negali būti ateityje";
        QTest::newRow("English, future") << "en" << next << "The date cannot be in the future";
    }
    void refusalsSpeakTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        Host h;
        // Starts in English with the field already built, so the next line is a real change of
        // language for the other rows.
        AppLocalizationsScope scope(&h.window, AppLocale(QStringLiteral("en")));
        scope.setLocale(AppLocale(language));
        h.field->setDate(QDate(1980, 4, 2));
        h.type(typed);
        QCOMPARE(h.field->errorText(), refusal);
        QCOMPARE(h.field->errorLabel()->text(), refusal);
        QVERIFY(h.field->errorLabel()->isVisibleTo(&h.window));
        QCOMPARE(h.field->date(), std::optional<QDate>(QDate(1980, 4, 2)));
        // An English row would only get the same sentence again, so it has nothing to compare.
        if (language != u"en") {
            scope.setLocale(AppLocale(QStringLiteral("en")));
            // The trailing blank alters the text but not the kind of refusal, so a different
            // sentence can only come from the change of language.
            h.type(typed + QLatin1Char(' '));
            QVERIFY(!h.field->errorText().isEmpty());
            QVERIFY2(h.field->errorText() != refusal, qPrintable(h.field->errorText()));
        }
    }

    void emptyingTheTextClearsTheDate() {
        Host h;
        h.field->setDate(QDate(1980, 4, 2));
        QSignalSpy changed(h.field, &NuvexDateField::dateChanged);
        h.edit()->setFocus();
        // Emptying and committing is a change to no date, not a refusal: one signal, std::nullopt
        // and no error state.
        h.edit()->selectAll();
        QTest::keyClick(h.edit(), Qt::Key_Backspace);
        QTest::keyClick(h.edit(), Qt::Key_Return);
        QCOMPARE(h.field->date(), std::nullopt);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!h.field->hasRefusedText());
    }

    // Without a date the picker opens on January 2000; 1990 is a year page and two taps away.
    void picksYearThenMonthThenDay() {
        Host h;
        QSignalSpy changed(h.field, &NuvexDateField::dateChanged);
        QVERIFY(!h.field->isPickerOpen());
        click(h.field->pickerButton());
        QVERIFY(h.field->isPickerOpen());
        QCOMPARE(h.picker()->view(), NuvexDatePicker::View::Days);
        QCOMPARE(h.picker()->shownYear(), 2000);
        QCOMPARE(h.picker()->shownMonth(), 1);
        QCOMPARE(h.picker()->title(), QStringLiteral("January 2000"));

        click(h.picker()->yearButton());
        QCOMPARE(h.picker()->view(), NuvexDatePicker::View::Years);
        const int first = h.picker()->firstShownYear();
        // Only requires that the page contains 2000, so the test does not depend on where a page
        // starts.
        QVERIFY(first <= 2000 && 2000 < first + NuvexDatePicker::yearsPerPage);
        // 1990 may already be on the page. If not, one step back is enough as long as a page holds
        // ten years or more, since the first year is at most 2000.
        if (first > 1990) click(h.picker()->previousButton());
        // A year leads to the months and a month to the days; only the click on a day sets the
        // date and closes the picker. That is why a single signal is expected for all three.
        QVERIFY(h.clickCell("1990"));
        QCOMPARE(h.picker()->view(), NuvexDatePicker::View::Months);
        QCOMPARE(h.picker()->shownYear(), 1990);
        QVERIFY(h.clickCell("Dec"));
        QCOMPARE(h.picker()->view(), NuvexDatePicker::View::Days);
        QCOMPARE(h.picker()->title(), QStringLiteral("December 1990"));
        QVERIFY(h.clickCell("15"));

        QCOMPARE(h.field->date(), std::optional<QDate>(QDate(1990, 12, 15)));
        QCOMPARE(h.field->text(), QStringLiteral("15.12.1990"));
        QVERIFY(!h.field->isPickerOpen());
        QCOMPARE(changed.count(), 1);

        // Opened again, it shows the chosen day, marked.
        click(h.field->pickerButton());
        QCOMPARE(h.picker()->title(), QStringLiteral("December 1990"));
        // Looks the cell up by its value, where clickCell goes by the text shown.
        const int i = h.grid()->indexOfValue(15);
        QVERIFY(h.grid()->cells()[i].selected);
    }

    // No day after today and no year before 1900 can be picked or reached.
    void theRangeHolds() {
        Host h;
        const QDate today = QDate::currentDate();
        h.field->setDate(today);
        click(h.field->pickerButton());
        QCOMPARE(h.picker()->shownMonth(), today.month());
        // With today's month shown there is no later month to offer, so the button must refuse
        // taps.
        QVERIFY(!h.picker()->nextButton()->acceptsTap());
        // On the last day of a month tomorrow belongs to the next one, as on 31 January, so there
        // is no cell to test.
        if (today.day() < today.daysInMonth()) {
            const int tomorrow = h.grid()->indexOfValue(today.day() + 1);
            QVERIFY(!h.grid()->cells()[tomorrow].enabled);
            QTest::mouseClick(h.grid(), Qt::LeftButton, {}, h.grid()->cellRect(tomorrow).center().toPoint());
            // Picking a day closes the picker, so one that is still open shows that the click did
            // nothing.
            QVERIFY(h.field->isPickerOpen());
            QCOMPARE(h.field->date(), std::optional<QDate>(today));
        }
        click(h.picker()->yearButton());
        // Goes back until the button refuses. The limit of 20 keeps a button that never refuses
        // from looping without end.
        for (int i = 0; i < 20 && h.picker()->previousButton()->acceptsTap(); ++i) click(h.picker()->previousButton());
        // The last page may start before 1900, but the years before it must then be left out of
        // the grid: a negative index means that no cell has the value.
        QVERIFY(h.picker()->firstShownYear() <= 1900);
        QVERIFY(h.grid()->indexOfValue(1899) < 0);
        QVERIFY(h.grid()->indexOfValue(1900) >= 0);
    }

    // Down opens the picker on the keyboard; arrows walk the days across month ends, Page Up
    // turns the month, Enter picks, Escape steps back and then closes; Tab goes to the button.
    void keyboard() {
        Host h;
        h.field->setDate(QDate(1990, 12, 30));
        // Focus moves only in an active window, and activation can arrive late, so wait for it
        // before the first key.
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        h.edit()->setFocus();
        QTRY_VERIFY(h.edit()->hasFocus());
        QTest::keyClick(h.edit(), Qt::Key_Tab);
        QTRY_VERIFY(h.field->pickerButton()->hasFocus());
        QTest::keyClick(h.field->pickerButton(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(h.edit()->hasFocus());

        QTest::keyClick(h.edit(), Qt::Key_Down);
        QVERIFY(h.field->isPickerOpen());
        QTRY_VERIFY(h.grid()->hasFocus());
        // Looks up the focused cell anew on each call, because turning the month changes the cells
        // and the index.
        const auto focused = [&] { return h.grid()->cells()[h.grid()->focusIndex()].value; };
        QCOMPARE(focused(), 30);
        QTest::keyClick(h.grid(), Qt::Key_Right);
        // Two steps from 30 December: the 31st, then 1 January, which also turns the month.
        QTest::keyClick(h.grid(), Qt::Key_Right);
        QCOMPARE(h.picker()->title(), QStringLiteral("January 1991"));
        QCOMPARE(focused(), 1);
        // Up goes back a week, so 1 January becomes 25 December and the month turns back.
        QTest::keyClick(h.grid(), Qt::Key_Up);
        QCOMPARE(h.picker()->title(), QStringLiteral("December 1990"));
        QCOMPARE(focused(), 25);
        QTest::keyClick(h.grid(), Qt::Key_PageUp);
        QCOMPARE(h.picker()->title(), QStringLiteral("November 1990"));
        QTest::keyClick(h.grid(), Qt::Key_Home);
        QCOMPARE(focused(), 1);
        QTest::keyClick(h.grid(), Qt::Key_Down);
        // Home went to the 1st and Down a week further, so Return picks 8 November.
        QTest::keyClick(h.grid(), Qt::Key_Return);
        QCOMPARE(h.field->date(), std::optional<QDate>(QDate(1990, 11, 8)));
        QVERIFY(!h.field->isPickerOpen());
        QTRY_VERIFY(h.edit()->hasFocus());

        // Escape: from the months back to the days, then the picker closes and keeps the date.
        QTest::keyClick(h.edit(), Qt::Key_F4);
        QVERIFY(h.field->isPickerOpen());
        // Switches the view directly, so that the first Escape has a step to go back before the
        // second one closes.
        h.picker()->showView(NuvexDatePicker::View::Months);
        QTest::keyClick(h.grid(), Qt::Key_Escape);
        QCOMPARE(h.picker()->view(), NuvexDatePicker::View::Days);
        QTest::keyClick(h.grid(), Qt::Key_Escape);
        QVERIFY(!h.field->isPickerOpen());
        QTRY_VERIFY(h.edit()->hasFocus());
        QCOMPARE(h.field->date(), std::optional<QDate>(QDate(1990, 11, 8)));
    }

    void accessibleRolesAndNames() {
        Host h;
        click(h.field->pickerButton());
        // Qt owns the interfaces returned here, so they must not be deleted.
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(h.edit());
        QVERIFY(edit);
        QCOMPARE(edit->role(), QAccessible::EditableText);
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("Select birthdate"));
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(h.field->pickerButton());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Choose date"));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(h.grid());
        QCOMPARE(grid->role(), QAccessible::List);
        // The grid's name is the month it shows, and its description is the day that has the
        // focus. Without a date that is 1 January 2000.
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("January 2000"));
        // Built with the default locale, so the expected text follows the settings of the machine.
        QCOMPARE(grid->text(QAccessible::Description), QLocale().toString(QDate(2000, 1, 1), QLocale::LongFormat));
        QVERIFY(grid->actionInterface());
        QVERIFY(grid->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QAccessibleInterface* year = QAccessible::queryAccessibleInterface(h.picker()->yearButton());
        QCOMPARE(year->role(), QAccessible::Button);
        QCOMPARE(year->text(QAccessible::Name), QStringLiteral("2000"));
        // A screen reader's press picks the day it stands on.
        grid->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press goes through the accessibility action and not the mouse, and the date may
        // arrive later, hence the retry.
        QTRY_COMPARE(h.field->date(), std::optional<QDate>(QDate(2000, 1, 1)));
    }

    // The field, a refusal and the open picker in both themes.
    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        // Palette and brightness belong to the whole application, so the old palette is kept and
        // both are set back at the end for the cases that follow.
        const QPalette oldPalette = QApplication::palette();
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QApplication::setPalette(NuvexTheme::palette(dark ? NuvexBrightness::Dark : NuvexBrightness::Light));
        Host h;
        h.window.setAutoFillBackground(true);
        h.field->setDate(QDate(1990, 12, 15));
        // There is no 31 February, so the error label appears and the earlier date stays. The
        // picker therefore opens on December 1990, and one picture shows all three parts.
        h.type(QStringLiteral("31.02.1990"));
        click(h.field->pickerButton());
        kittest::flush();
        QVERIFY(h.field->isPickerOpen());
        QCOMPARE(h.field->errorLabel()->text(), QStringLiteral("Invalid date"));
        QCOMPARE(h.picker()->title(), QStringLiteral("December 1990"));
        // Checks the layout before the picture is taken: the grid gets the height it asks for, the
        // picker ends inside the window, and the error sentence sits above it without overlapping.
        QVERIFY(h.grid()->height() >= h.grid()->sizeHint().height());
        QVERIFY(h.picker()->geometry().bottom() < h.window.height());
        QVERIFY(h.field->errorLabel()->geometry().bottom() <= h.picker()->geometry().top());
        // The macro must expand to a plain string literal, because QStringLiteral accepts nothing
        // else.
        const QDir dir(QStringLiteral(GRANIVO_SCREENSHOT_DIR));
        // Saving does not create folders, so the path is made first, with any missing parents.
        QDir().mkpath(dir.path());
        const QString path = dir.filePath(dark ? "kit_date_field_dark.png" : "kit_date_field_light.png");
        QVERIFY(h.window.grab().save(path));
        qInfo().noquote() << "screenshot:" << path;
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QApplication::setPalette(oldPalette);
    }
};

// Creates the QApplication that the widgets need and runs the slots in the order they are
// declared.
QTEST_MAIN(TstKitDateField)
#include "tst_kit_date_field.moc"
