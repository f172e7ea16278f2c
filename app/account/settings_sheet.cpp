/*
 * Builds the settings list and the picker that changes one setting. The option functions give each
 * picker its stored values, translated labels and icons, and the name functions turn a stored
 * value back into the text its row shows. A press on a row closes the settings sheet, then asks
 * the shell to open a picker or a page; a picked value returns to the shell under the setting's
 * key. The display settings are only read here, and the deferred steps check that the shell's
 * widget still lives before they use the shell.
 */
#include "account/settings_sheet.h"
#include "kit/kit_accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "account/account_sheets_icons.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "account/account_rows.h"
#include "account/settings_shell.h"
#include "my_app.h"
#include "services/display_settings.h"
#include "toolkit/haptics.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"

namespace settings_options {

QList<SettingsOption> theme(const AppLocalizations& l10n) {
    // The first field of an option is the stored value, which is compared as exact text to find a
    // row's label and the picker's mark. The second is only for reading and changes with the
    // language.
    return {{QStringLiteral("light"), l10n.themeLight(), accountGlyph(AccountIcon::Sun)},
            {QStringLiteral("dark"), l10n.themeDark(), toolkit::Glyph::Moon},
            {QStringLiteral("system"), l10n.themeSystem(), toolkit::Glyph::Phone}};
}

QList<SettingsOption> textSize(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::TextSize);
    return {{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone},
            {QStringLiteral("small"), l10n.textSizeSmall(), icon},
            {QStringLiteral("medium"), l10n.textSizeMedium(), icon},
            {QStringLiteral("large"), l10n.textSizeLarge(), icon}};
}

// Every table language under its own name, so a reader of any finds theirs whatever is shown now.
QList<SettingsOption> language(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = toolkit::Glyph::Globe;
    // The system choice comes first, outside the sorted languages, and the rest keep the order in
    // which languagesByEndonym yields them.
    QList<SettingsOption> out{{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Settings}};
    for (const QString& code : l10n::languagesByEndonym())
        out.append({code, l10n::languageEndonym(code), icon});
    return out;
}

QList<SettingsOption> numberFormat(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::Numbers);
    return {{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone},
            {QStringLiteral("en"), l10n.numberFormatEn(), icon},
            {QStringLiteral("de"), l10n.numberFormatDe(), icon}};
}

QList<SettingsOption> currency(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::Coins);
    QList<SettingsOption> out{{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone}};
    // The code serves both as the stored value and as the end of the text key: "usd" is labelled
    // by "currency_usd". A code added here therefore needs a text under its own key as well.
    for (const char* code : {"usd", "eur", "rub", "mxn", "cad", "gbp", "pln", "czk", "huf", "sek", "dkk", "nok", "chf",
                             "bgn", "ron"})
        out.append({QString::fromLatin1(code), l10n.t(QStringLiteral("currency_") + QLatin1String(code)), icon});
    return out;
}

QList<SettingsOption> distanceUnit(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::Ruler);
    return {{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone},
            {QStringLiteral("km"), l10n.kilometers(), icon},
            {QStringLiteral("miles"), l10n.miles(), icon}};
}

QList<SettingsOption> weightUnit(const AppLocalizations& l10n) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::Weight);
    return {{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone},
            {QStringLiteral("kg"), l10n.kilogram(), icon},
            {QStringLiteral("lbs"), l10n.pound(), icon}};
}

QList<SettingsOption> dateFormat(const AppLocalizations& l10n, const QDate& today) {
    const toolkit::Glyph icon = accountGlyph(AccountIcon::Calendar);
    // Formats the given day with a pattern, so that each choice shows a real date. The pattern is
    // written twice per option, as the stored value and as the preview's argument, and the two
    // must stay the same or the label would show another format than the one chosen.
    const auto preview = [&today](const char* pattern) {
        return MyApp::formatDateGlobally(today, QString::fromLatin1(pattern));
    };
    return {{QStringLiteral("system"), l10n.system(), toolkit::Glyph::Phone},
            {QStringLiteral("dd.MM.yyyy"), l10n.dateFormatGermanPreview(preview("dd.MM.yyyy")), icon},
            {QStringLiteral("MM/dd/yyyy"), l10n.dateFormatUsPreview(preview("MM/dd/yyyy")), icon},
            {QStringLiteral("yyyy-MM-dd"), l10n.dateFormatIsoPreview(preview("yyyy-MM-dd")), icon},
            {QStringLiteral("dd-MM-yyyy"), l10n.ukFormatDatePreview(preview("dd-MM-yyyy")), icon},
            {QStringLiteral("dd/MM/yyyy"), l10n.europeanFormatDatePreview(preview("dd/MM/yyyy")), icon}};
}

QString themeName(const AppLocalizations& l10n, const QString& value) {
    // Any value other than "light" or "dark", an empty one included, reads as the system theme.
    if (value == QLatin1String("light"))
        return l10n.themeLight();
    if (value == QLatin1String("dark"))
        return l10n.themeDark();
    return l10n.themeSystem();
}

// Finds the label by exact, case-sensitive comparison and falls back to the system label. A stored
// "eur" gives the euro's label, while "EUR" or a code missing from the list, such as "jpy", reads
// as the system choice.
QString displayName(const QList<SettingsOption>& options, const AppLocalizations& l10n, const QString& value) {
    for (const SettingsOption& option : options)
        if (option.value == value)
            return option.label;
    return l10n.system();
}

// Kept apart from displayName because the row uses other texts for the units than the picker's
// options do; an unknown value still reads as the system choice.
QString weightName(const AppLocalizations& l10n, const QString& value) {
    if (value == QLatin1String("kg"))
        return l10n.kilogramsKg();
    if (value == QLatin1String("lbs"))
        return l10n.poundsLbs();
    return l10n.system();
}

} // namespace settings_options

namespace {
QLabel* text(const QString& value, QWidget* parent, qreal size, int weight, const QColor& colour) {
    auto* l = new QLabel(value, parent);
    // The scaled font is worked out from the parent once, here; the label does not recompute it by
    // itself later.
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}, 0}));
    l->setWordWrap(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

// One option of a picker: the icon and the label, filled with the ink when it is the current one.
class OptionRow : public toolkit::InteractiveWidget {
public:
    OptionRow(const SettingsOption& option, bool marked, std::function<void()> onTap, QWidget* parent)
        : toolkit::InteractiveWidget(parent), m_option(option), m_marked(marked), m_onTap(std::move(onTap)) {
        // The mark is fixed at construction, both for painting and for accessibility, so showing
        // another current option takes new rows.
        setMinimumHeight(48);
        setAccessibleName(option.label);
        // One option of several, the current one checked.
        NuvexAccessibility::setRole(this, QAccessible::RadioButton);
        NuvexAccessibility::setChecked(this, marked);
        setCursor(Qt::PointingHandCursor);
    }
    bool acceptsTap() const override { return true; }
    QSize sizeHint() const override { return {320, 48}; }

protected:
    void onTap() override { toolkit::invokeHandler(m_onTap); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill is inset by 2 at the top and bottom. With the column's spacing of 2, the fills
        // of neighbouring rows end up 6 apart.
        const QRectF box = QRectF(rect()).adjusted(0, 2, 0, -2);
        // The marked row is inverted: it is filled with the ink, so its icon, label and check take
        // the background colour to stay readable on it.
        const QColor ink = m_marked ? NuvexTheme::backgroundColor(this) : NuvexTheme::textColor(this);
        if (m_marked || isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_marked ? NuvexTheme::ink(this) : NuvexTheme::surfaceTint(this, 0.05));
            p.drawRoundedRect(box, 12, 12);
        }
        // The icon's slot runs from 12 to 34 and the label starts at 46, which leaves 12 between
        // them.
        m_option.icon.paint(p, QRectF(box.left() + 12, box.top(), 22, box.height()), 20, ink);
        p.setPen(ink);
        p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{15, m_marked ? 700 : 500, {}, 0}));
        // A marked row gives up 44 on the right, because the check's slot begins 36 before the
        // edge and 8 stay free before it. In a row 320 wide the label gets 230 when marked and 262
        // otherwise.
        const QRectF textBox = box.adjusted(46, 0, m_marked ? -44 : -12, 0);
        // The label is cut with the painter's own metrics, so the font has to be set before this:
        // the bold face of a marked row is wider and may need cutting sooner.
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(m_option.label, Qt::ElideRight, int(textBox.width())));
        if (m_marked)
            toolkit::Glyph(toolkit::Glyph::Check).paint(p, QRectF(box.right() - 36, box.top(), 22, box.height()), 18, ink);
    }
    // The tint under the pointer is painted by hand, so a change of hover needs a repaint.
    void onHoverChanged(bool) override { update(); }

private:
    SettingsOption m_option;
    bool m_marked;
    std::function<void()> m_onTap;
};
} // namespace

// ---------------------------------------------------------------------------------------------

SettingsSheet::SettingsSheet(SettingsShell& shell, const DisplaySettings& display, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsSheet"));
    // The language comes from the widget the sheet opens over, not from this sheet.
    const AppLocalizations& l10n = AppLocalizations::of(shell.sheetContext());
    setWindowTitle(l10n.settings());   // the panel tab's title
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so long texts wrap instead of running off to the
    // side, where no scroll bar would show.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolled by wheel and drag, as the account page.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(scroll);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(2);
    QLabel* heading = text(l10n.settings(), body, 22, 700, NuvexTheme::textColor(shell.sheetContext()));
    NuvexAccessibility::markHeading(heading);
    column->addWidget(heading);
    column->addSpacing(10);

    // The shell lives as long as the widget its sheets open over.
    SettingsShell* host = &shell;
    // Turns null by itself when that widget is destroyed, and so stands in for the shell's
    // lifetime in every closure below.
    QPointer<QWidget> guard(shell.sheetContext());
    // Every row closes this sheet first and only then opens its picker or page.
    const auto then = [host, guard](std::function<void(SettingsShell*)> open) {
        // The closure holds copies and nothing of this sheet, because the sheet is closed before
        // the picker or page opens.
        return [host, guard, open] {
            if (!guard)
                return;
            // The coroutine takes what it needs as parameters, since those are copied into its
            // frame. Captures would live in the temporary lambda object, which is gone by the time
            // the coroutine resumes after the wait.
            [](SettingsShell* s, QPointer<QWidget> alive, std::function<void(SettingsShell*)> run) -> QCoro::Task<void> {
                co_await s->closeSettingsSheetSafely();
                // The widget may have gone while the sheet was closing, so the check made before
                // the wait no longer counts.
                if (alive)
                    run(s);
            }(host, guard, open);
        };
    };
    // Makes the action of a setting's row. The options and the current value are passed as
    // functions and called only when the picker opens, so the mark follows the value in force then
    // and not the one from when this sheet was built.
    const auto picker = [&](const QString& title, std::function<QList<SettingsOption>()> options,
                            std::function<QString()> current,
                            std::function<void(SettingsShell*, QString)> choose) {
        return then([title, options, current, choose, guard](SettingsShell* s) {
            s->showSettingsModal(current(), !NuvexTheme::isLight(guard.data()),
                                 [s, guard, choose](QString value) {
                                     // A choice can come long after the picker was opened, so the
                                     // guard is checked once more before the shell is used.
                                     if (guard)
                                         choose(s, value);
                                 },
                                 options(), title);
        });
    };
    // The settings go back to the shell by two routes: theme, text size, language, number format
    // and currency as appearance settings, and the distance unit, weight unit and date format as
    // display preferences. The closures keep only the pointer to the key, so the key must be a
    // string literal.
    const auto appearance = [](const char* key) {
        return [key](SettingsShell* s, QString value) { s->updateAppearanceSetting(QLatin1String(key), value); };
    };
    const auto preference = [](const char* key) {
        return [key](SettingsShell* s, QString value) { s->updateDisplayPreference(QLatin1String(key), value); };
    };
    // The rows' actions keep this pointer, and the address of the display settings, beyond the
    // constructor and even beyond this sheet. Both objects must therefore outlive any press and
    // the opening of its picker.
    const AppLocalizations* tr = &l10n;
    // Read once and shared by the date row and its picker, so both preview the same day even if
    // the sheet stays open past midnight.
    const QDate today = shell.currentTime().date();
    const auto add = [&](const toolkit::Glyph& icon, const QString& title, const QString& subtitle, std::function<void()> action) {
        column->addWidget(account_rows::listItem(icon, std::move(action), subtitle, title, std::nullopt, body));
    };
    // A setting reads with what it is set to ("Theme, Light"), as it shows.
    const auto setting = [&](const toolkit::Glyph& icon, const QString& title, const QString& value, std::function<void()> action) {
        // The accessible name belongs on the tile's hoverable part, which is why the tile is
        // unwrapped first; without such a part the name is left alone.
        auto* tile = qobject_cast<NuvexListTile*>(account_rows::listItem(icon, std::move(action), value, title, std::nullopt, body));
        if (HoverableTile* control = tile ? tile->hoverable() : nullptr)
            control->setAccessibleName(title + QStringLiteral(", ") + value);
        column->addWidget(tile);
    };

    // The row's value text is worked out now, as the sheet is built, while the picker reads the
    // setting again when it opens.
    setting(accountGlyph(AccountIcon::Sun), l10n.theme(), settings_options::themeName(l10n, display.theme()),
        picker(l10n.theme(), [tr] { return settings_options::theme(*tr); }, [d = &display] { return d->theme(); },
               appearance("theme")));
    setting(accountGlyph(AccountIcon::TextSize), l10n.textSize(),
        settings_options::displayName(settings_options::textSize(l10n), l10n, display.textSize()),
        picker(l10n.textSize(), [tr] { return settings_options::textSize(*tr); },
               [d = &display] { return d->textSize(); }, appearance("textSize")));
    setting(toolkit::Glyph::Globe, l10n.language(),
        settings_options::displayName(settings_options::language(l10n), l10n, display.language()),
        picker(l10n.language(), [tr] { return settings_options::language(*tr); },
               [d = &display] { return d->language(); }, appearance("language")));
    setting(accountGlyph(AccountIcon::Numbers), l10n.numberFormat(),
        settings_options::displayName(settings_options::numberFormat(l10n), l10n, display.numberFormat()),
        picker(l10n.numberFormat(), [tr] { return settings_options::numberFormat(*tr); },
               [d = &display] { return d->numberFormat(); }, appearance("numberFormat")));
    setting(accountGlyph(AccountIcon::Coins), l10n.currency(),
        settings_options::displayName(settings_options::currency(l10n), l10n, display.currency()),
        picker(l10n.currency(), [tr] { return settings_options::currency(*tr); },
               [d = &display] { return d->currency(); }, appearance("currency")));
    // From here on the keys are written with underscores and go through the display preference
    // route; a key has to match what the shell expects on that route.
    setting(accountGlyph(AccountIcon::Ruler), l10n.distanceUnit(),
        settings_options::displayName(settings_options::distanceUnit(l10n), l10n, display.distanceUnit()),
        picker(l10n.distanceUnit(), [tr] { return settings_options::distanceUnit(*tr); },
               [d = &display] { return d->distanceUnit(); }, preference("distance_unit")));
    setting(accountGlyph(AccountIcon::Weight), l10n.weightUnit(), settings_options::weightName(l10n, display.weightUnit()),
        picker(l10n.weightUnit(), [tr] { return settings_options::weightUnit(*tr); },
               [d = &display] { return d->weightUnit(); }, preference("weight_unit")));
    setting(accountGlyph(AccountIcon::Calendar), l10n.dateFormat(),
        settings_options::displayName(settings_options::dateFormat(l10n, today), l10n, display.dateFormat()),
        picker(l10n.dateFormat(), [tr, today] { return settings_options::dateFormat(*tr, today); },
               [d = &display] { return d->dateFormat(); }, preference("date_format")));

    column->addSpacing(16);
    column->addWidget(text(l10n.legalHelp(), body, 14, 700, NuvexTheme::hintColor(shell.sheetContext(), 0.6)));
    column->addSpacing(6);
    // The legal and help rows hold no value, but they go through the same closing step, so their
    // page opens only after this sheet has closed.
    add(accountGlyph(AccountIcon::Document), l10n.termsAndConditions(), l10n.viewTermsOfService(),
        then([](SettingsShell* s) { s->openLegalPage(QStringLiteral("granivo_terms")); }));
    add(accountGlyph(AccountIcon::Shield), l10n.privacyPolicy(), l10n.howWeHandleData(),
        then([](SettingsShell* s) { s->openLegalPage(QStringLiteral("granivo_privacy")); }));
    add(accountGlyph(AccountIcon::Question), l10n.generalHelp(), l10n.faqAndSupport(),
        then([](SettingsShell* s) { s->openHelpPage(); }));
    // Takes up the spare height, so the rows stay together at the top of a tall sheet.
    column->addStretch(1);
    scroll->setWidget(body);
    // These calls must follow setWidget, which switches the body's background filling on. Made
    // earlier, the call for the body would be undone and the body would cover the sheet's own
    // background.
    body->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

// Finds a row by the key property on its tile, compared with the title as shown, so the title must
// be in the language the sheet was built in. Yields null when no tile matches.
NuvexListTile* SettingsSheet::row(const QString& title) const {
    for (NuvexListTile* tile : findChildren<NuvexListTile*>())
        if (tile->property("accountRowKey").toString() == title)
            return tile;
    return nullptr;
}

// A tile that carries no key property would add an empty string here, not be left out.
QStringList SettingsSheet::rowTitles() const {
    QStringList out;
    for (NuvexListTile* tile : findChildren<NuvexListTile*>())
        out << tile->property("accountRowKey").toString();
    return out;
}

// ---------------------------------------------------------------------------------------------

SettingsPickerSheet::SettingsPickerSheet(const QString& title, const QList<SettingsOption>& options,
                                         const QString& currentValue, std::function<void(QString)> onTap,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPicker"));
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 8);
    outer->setSpacing(8);
    QLabel* heading = text(title, this, 22, 800, NuvexTheme::textColor(this));
    NuvexAccessibility::markHeading(heading);
    outer->addWidget(heading);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const SettingsOption& option : options) {
        // The mark compares stored values, not labels. A current value that matches none of the
        // options leaves the picker without a mark.
        const bool marked = option.value == currentValue;
        const QString value = option.value;
        // One action serves both the row's press and choose(), so the two behave alike: haptic
        // click first, then the callback. The callback must not be empty, as calling an empty
        // std::function throws. The picker does not close itself here; that is left to the
        // callback.
        std::function<void()> tap = [onTap, value] {
            toolkit::Haptics::selectionClick();
            onTap(value);
        };
        auto* row = new OptionRow(option, marked, tap, body);
        column->addWidget(row);
        m_rows.append({option.label, marked, row, tap});
    }
    column->addStretch(1);
    scroll->setWidget(body);
    // As in the settings sheet, the filling is switched off only after setWidget has switched it
    // on.
    body->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch gives the list all the height the heading leaves, so a long list scrolls while
    // the heading stays in place.
    outer->addWidget(scroll, 1);
}

QStringList SettingsPickerSheet::labels() const {
    QStringList out;
    for (const Row& row : m_rows)
        out << row.label;
    return out;
}

// Empty when no option matched the current value.
QString SettingsPickerSheet::markedLabel() const {
    for (const Row& row : m_rows)
        if (row.marked)
            return row.label;
    return {};
}

// Acts as a press on the first row with this label. Yields false, with nothing run, when there is
// no such row.
bool SettingsPickerSheet::choose(const QString& label) {
    for (const Row& row : m_rows)
        if (row.label == label) {
            // A copy: the tap may rebuild the rows, and with them this one.
            const auto tap = row.tap;
            tap();
            // Leaves at once, without going on with the loop, since the rows it walks over may
            // have changed during the tap.
            return true;
        }
    return false;
}
