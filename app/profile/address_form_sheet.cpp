/*
 * Shows a form for a delivery address, finds its coordinates by search and sends the record as a
 * new or an updated one. Texts live in controllers owned by the form and the other choices in its
 * fields, so build() can discard the widgets and draw them again from that state. save() copies
 * the texts, reuses the stored coordinates or runs the geocoding queries in turn, sends the values
 * and pops the page with true, which open() hands to its caller. isSaving and isLocating drive the
 * submit button through refresh(), so changing either needs that call.
 */
#include "profile/address_form_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "profile/profile_edit_icons.h"
#include "profile/profile_edit_modal.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/address_search_service.h"
#include "services/api_service.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "services/failure_text.h"

namespace {

QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

std::optional<QString> noneWhenEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// An integer id, or the integer its text form holds.
qint64 idOf(const profile::SentInteger& id) {
    // The strict integer wins; otherwise the whole text form is parsed, so "42" gives 42, while
    // "42a", an empty text or a missing one ends in the exception rather than in a made-up id.
    if (const std::optional<qint64> n = id.strict())
        return *n;
    const QString text = id.text.value_or(QString());
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    if (!ok)
        throw FormatException(QStringLiteral("Invalid radix-10 number (at character 1)\n") + text);
    return parsed;
}

} // namespace

QCoro::Task<bool> AddressFormBottomSheet::open(QWidget* context, std::optional<profile::Address> address, QString accessToken) {
    const bool editing = address.has_value();
    auto* sheet = new AddressFormBottomSheetState(std::move(address), std::move(accessToken));
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    const AppLocalizations& l10n = AppLocalizations::of(context);
    options.sheetTitle = editing ? l10n.editAddress() : l10n.addNewAddress();
    QCoro::Task<std::optional<bool>> task = NuvexBottomSheet::showAs<bool>(sheet, context, options);
    const std::optional<bool> saved = co_await std::move(task);
    co_return saved.value_or(false);
}

// Built on the first call and shared from then on. One code gives both fields: "de" becomes the
// iso "DE" for the flag and the key "country_de" for the name.
const QList<AddressCountry>& AddressFormBottomSheetState::countries() {
    static const QList<AddressCountry> list = [] {
        QList<AddressCountry> out;
        for (const char* iso : {"us", "ca", "mx", "de", "at", "ch", "gb", "fr", "it", "es", "pt", "nl", "be", "pl", "ru", "se",
                                "no", "dk", "fi", "ie", "lu", "gr", "cz", "hu", "ro", "bg", "hr", "sk", "si", "ee", "lv", "lt",
                                "mt", "cy"})
            out.append({QString::fromLatin1(iso).toUpper(), QStringLiteral("country_") + QString::fromLatin1(iso)});
        return out;
    }();
    return list;
}

QString AddressFormBottomSheetState::flagOf(const QString& iso) {
    QString flag;
    for (const QChar c : iso.toUpper()) {
        // Regional indicator symbols run alphabetically from U+1F1E6 for A, and a pair of them is
        // drawn as a flag: "US" has the offsets 20 and 18, so it gives U+1F1FA and U+1F1F8. The
        // code must consist of the letters A to Z, as other characters land outside that range.
        const char32_t indicator = 0x1F1E6 + char32_t(c.unicode() - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

AddressFormBottomSheetState::AddressFormBottomSheetState(std::optional<profile::Address> record, QString token, QWidget* parent)
    : QWidget(parent), address(std::move(record)), accessToken(std::move(token)) {
    setObjectName(QStringLiteral("addressForm"));
    // A new address starts from a default record, so one path fills the form in both cases. The
    // controllers are children of the form, not of a text field, which lets typed text outlive
    // build().
    const profile::Address a = address.value_or(profile::Address());
    streetController = new NuvexTextController(a.street, this);
    houseNumberController = new NuvexTextController(a.houseNumber, this);
    postalCodeController = new NuvexTextController(a.postalCode, this);
    cityController = new NuvexTextController(a.city, this);
    selectedCountry = a.countryText();
    storedLat = a.storedLat();
    storedLng = a.storedLng();
    isMainAddress = a.isMain();
    // Order and trimming must match the list save() compares, or an unchanged address would look
    // edited. For a new address the list stays empty and can't equal the five parts. It is taken
    // before showEvent() may fill in a default country, so a record without a country is located
    // again.
    if (address)
        storedPlace = {streetController->text().trimmed(), houseNumberController->text().trimmed(),
                       postalCodeController->text().trimmed(), cityController->text().trimmed(), selectedCountry.trimmed()};
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    build();
}

AddressFormBottomSheetState::~AddressFormBottomSheetState() = default;

void AddressFormBottomSheetState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_countryDefaulted)
        return;
    // The default country is named in the language the form is first shown in.
    m_countryDefaulted = true;
    if (selectedCountry.isEmpty()) {
        selectedCountry = AppLocalizations::of(this).countryUS();
        build();
    }
}

QString AddressFormBottomSheetState::title() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return address ? l10n.editAddress() : l10n.addNewAddress();
}

QWidget* AddressFormBottomSheetState::buildTextField(NuvexTextController* controller, const QString& label,
                                                     const QString& placeholder, QWidget* icon, bool numeric) {
    NuvexTextFieldParams params;
    params.controller = controller;
    params.hintText = placeholder;
    // Named by what it holds, not by its example, which leaves once the user types.
    params.accessibleName = label;
    // The icon widget merely carries its glyph, which is copied into the parameters before the
    // widget is deleted; callers must not keep the pointer. Another widget type would be deleted
    // too and leave the field without a prefix.
    if (auto* glyph = qobject_cast<NuvexIcon*>(icon))
        params.prefixIcon = NuvexPrefixIcon{glyph->glyph(), 18, std::nullopt};
    delete icon;
    if (numeric)
        params.keyboardType = NuvexKeyboardType::Number;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("addressFieldBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* caption = textLabel(label, 13, 600, NuvexTheme::textColor(this), box);
    caption->setObjectName(QStringLiteral("addressFieldLabel"));
    auto* field = new NuvexTextField(params, box);
    field->setObjectName(QStringLiteral("addressField"));
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

// Draws the form from the current state. The cast relies on the QVBoxLayout the constructor
// installs before the first call. m_countryRow, m_mainRow and m_submit point to new widgets
// afterwards, so pointers from their getters don't survive a rebuild.
void AddressFormBottomSheetState::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* root = static_cast<QVBoxLayout*>(layout());
    // takeAt() hands over the layout item but not its widget, hence the two releases.
    // deleteLater() keeps an old widget alive until control returns to the event loop, so a
    // handler of it still on the call stack does not lose its object.
    while (QLayoutItem* item = root->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    root->addWidget(textLabel(title(), 22, 800, NuvexTheme::textColor(this), this));
    root->addSpacing(12);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    area->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto icon = [this](toolkit::Glyph g) { return new NuvexIcon(g, 18, std::nullopt, this); };
    QWidget* street = buildTextField(streetController, l10n.street(), l10n.t(QStringLiteral("street_example_hint")),
                                     icon(profileGlyph(ProfileIcon::Home)));
    QWidget* number = buildTextField(houseNumberController, l10n.houseNumber1(), QStringLiteral("e.g. 123"),
                                     icon(profileGlyph(ProfileIcon::NumberSign)));
    QWidget* postal = buildTextField(postalCodeController, l10n.postalCode(), QStringLiteral("e.g. 78701"),
                                     icon(toolkit::Glyph::Mail), true);
    QWidget* city = buildTextField(cityController, l10n.city(), QStringLiteral("e.g. Austin"),
                                   icon(profileGlyph(ProfileIcon::Building)));
    street->setParent(body);
    number->setParent(body);
    column->addWidget(street);
    column->addWidget(number);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    postal->setParent(body);
    city->setParent(body);
    row->addWidget(postal, 2);
    row->addWidget(city, 3);
    column->addLayout(row);
    m_countryRow = NuvexListTile::navigation(toolkit::Glyph::Globe, [this] { showCountrySelector(); }, selectedCountry,
                                             QMarginsF(12, 12, 12, 12), l10n.country(), body);
    m_countryRow->setObjectName(QStringLiteral("countryRow"));
    column->addWidget(m_countryRow);
    m_mainRow = NuvexListTile::toggle(profileGlyph(ProfileIcon::Home),
                                      [this](bool on) {
                                          // The field is what save() and the next build() read;
                                          // the row merely mirrors it.
                                          isMainAddress = on;
                                          if (m_mainRow)
                                              m_mainRow->setToggleValue(on);
                                      },
                                      l10n.thisWillBeYourDefaultDeliveryAddress(), l10n.setAsMainAddress1(), isMainAddress, body);
    // Off is a neutral grey: not being the main address is no warning.
    if (NuvexSwitch* sw = m_mainRow->toggleSwitch())
        sw->setColors(QColor(NuvexSwitch::defaultActive), NuvexTheme::hintColor(this, 0.3));
    column->addWidget(m_mainRow);
    column->addStretch(1);
    area->setWidget(body);
    root->addWidget(area, 1);
    root->addSpacing(12);
    m_submit = new NuvexButton({.width = NuvexButton::unboundedWidth, .height = 50}, this);
    m_submit->setObjectName(QStringLiteral("addressSubmitButton"));
    root->addWidget(m_submit);
    // The new button has neither label nor handler yet; refresh() supplies both, and carries a
    // save in progress over to it.
    refresh();
}

void AddressFormBottomSheetState::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!m_submit)
        return;
    // Locating outranks the other labels, and the loading state stays off meanwhile. A save thus
    // shows "Locating…" first and loading while the request runs; with stored coordinates the
    // first phase is skipped.
    m_submit->setLabel(isLocating ? QStringLiteral("Locating…") : address ? l10n.updateAddress() : l10n.addAddress());
    m_submit->setLoading(isSaving && !isLocating);
    m_submit->setOnPressed(isSaving ? std::function<void()>() : [this] { save(); });
}

QString AddressFormBottomSheetState::countryToEnglish(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const AppLocalizations english;
    // The match is exact and by displayed name: with a German interface, the name shown for
    // country_de returns the English text of that key. A country outside the list matches nothing
    // and is passed on, so the result need not be a listed name.
    for (const AddressCountry& c : countries())
        if (l10n.t(c.key) == trimmed)
            return english.t(c.key);
    return trimmed;
}

// A full line reads "Main St 12, 78701 Austin, USA". A missing part takes its separator with it,
// so without the postal code the result is "Main St 12 Austin, USA". Street and city are taken as
// present, which save() checks first.
QString AddressFormBottomSheetState::composeAddress(const QString& street, const QString& number, const QString& postalCode,
                                                    const QString& city, const QString& country) {
    QString line = street;
    if (!number.isEmpty())
        line += QLatin1Char(' ') + number;
    if (!postalCode.isEmpty())
        line += QStringLiteral(", ") + postalCode;
    line += QLatin1Char(' ') + city;
    if (!country.isEmpty())
        line += QStringLiteral(", ") + country;
    return line;
}

// The queries widen from street and number to postal code and city, then to city and country.
// Without a postal code the first two are dropped and the street is not searched; if the country
// is missing as well, the list is empty and save() reports the place as not found without asking
// the service.
QStringList AddressFormBottomSheetState::geocodeQueries(const QString& street, const QString& number,
                                                        const QString& postalCode, const QString& city,
                                                        const QString& country) {
    QStringList queries;
    if (!postalCode.isEmpty()) {
        queries << street + QLatin1Char(' ') + number + QStringLiteral(", ") + postalCode + QLatin1Char(' ') + city +
                       QStringLiteral(", ") + country;
        queries << postalCode + QLatin1Char(' ') + city + QStringLiteral(", ") + country;
    }
    if (!country.isEmpty())
        queries << city + QStringLiteral(", ") + country;
    return queries;
}

QCoro::Task<void> AddressFormBottomSheetState::showCountrySelector() {
    QPointer<AddressFormBottomSheetState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QStringList titles, names, trailing;
    // The three lists grow in step, so the index the sheet returns fits each of them. The tick
    // goes by displayed name, so a stored country spelled differently from the interface's name
    // gets none.
    for (const AddressCountry& c : countries()) {
        const QString name = l10n.t(c.key);
        names << name;
        titles << flagOf(c.iso) + QLatin1Char(' ') + name;
        trailing << (name == selectedCountry ? QStringLiteral("✓") : QString());
    }
    const QString current = selectedCountry;
    auto* sheet = new ProfileChoiceSheet(l10n.selectCountry(), {}, titles, trailing,
                                         [names, current](int i) { return names[i] == current; });
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    options.sheetTitle = l10n.selectCountry();
    QCoro::Task<std::optional<int>> task = NuvexBottomSheet::showAs<int>(sheet, this, options);
    const std::optional<int> chosen = co_await std::move(task);
    // The form may be destroyed while the sheet is open, so self is tested before a member is
    // touched. Closing without a choice keeps the country.
    if (!self || !chosen)
        co_return;
    selectedCountry = names.value(*chosen, selectedCountry);
    build();
}

QCoro::Task<void> AddressFormBottomSheetState::save() {
    if (isSaving)
        co_return;
    QPointer<AddressFormBottomSheetState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // These trimmed copies are what is searched, compared and sent, so typing during the search
    // does not mix two addresses.
    const QString street = streetController->text().trimmed();
    const QString number = houseNumberController->text().trimmed();
    const QString postal = postalCodeController->text().trimmed();
    const QString city = cityController->text().trimmed();
    const QString country = countryToEnglish(selectedCountry);
    if (street.isEmpty() || city.isEmpty()) {
        TopNotification::error(this, l10n.enterStreetAndCity());
        co_return;
    }
    // Set before the first co_await, since a second press could otherwise start a parallel save
    // while this one is suspended.
    isSaving = true;
    refresh();
    try {
        const QString line = composeAddress(street, number, postal, city, country);
        std::optional<double> lat, lng;
        // The country enters as shown, not in its English form, because storedPlace holds it as
        // the record gave it. The same country under another spelling therefore leads to a new
        // search.
        const QStringList place{street, number, postal, city, selectedCountry.trimmed()};
        // Stored coordinates stand only for the place they were found for.
        if (storedLat && storedLng && place == storedPlace) {
            lat = storedLat;
            lng = storedLng;
        } else {
            isLocating = true;
            refresh();
            bool searchFailed = false;
            // One query after another; the first hit with coordinates decides.
            for (const QString& query : geocodeQueries(street, number, postal, city, country)) {
                QCoro::Task<AddressSearchService::Outcome> search = AddressSearchService::search(query);
                const AddressSearchService::Outcome outcome = co_await std::move(search);
                if (!self)
                    co_return;
                // A failed query does not end the loop, as a broader one may still succeed. The
                // failure is remembered: if one query fails and the others find nothing, the
                // message names the search and not the address.
                searchFailed = searchFailed || outcome.failed;
                for (const AddressSuggestion& hit : outcome.hits)
                    if (hit.hasCoordinates && !lat) {
                        lat = hit.latitude;
                        lng = hit.longitude;
                    }
                if (lat)
                    break;
            }
            isLocating = false;
            if (!lat || !lng) {
                isSaving = false;
                refresh();
                // Say which it was: the search could not be asked, or it knows no such place.
                TopNotification::error(this, AppLocalizations::of(this).t(QString::fromLatin1(searchFailed ? searchUnreachableKey : notFoundKey)));
                co_return;
            }
            refresh();
        }
        ApiAddress values;
        values.address = line;
        values.country = noneWhenEmpty(country);
        // Read after the search, unlike the texts, so a switch moved while locating still counts.
        values.isSelected = isMainAddress;
        values.city = city;
        values.houseNumber = noneWhenEmpty(number);
        values.lat = lat;
        values.lng = lng;
        values.street = street;
        values.zipCode = noneWhenEmpty(postal);
        // The id decides, not the form's title: a record without one is sent as a new address.
        const profile::SentInteger id = address ? address->id : profile::SentInteger();
        auto request = address && id.isPresent() ? ApiService::updateAddress(accessToken, idOf(id), values)
                                                 : ApiService::addAddress(accessToken, values);
        co_await std::move(request);
        if (!self)
            co_return;
        // isSaving stays true, so the button is inert while the sheet closes. The true becomes the
        // result showAs() delivers in open().
        toolkit::PageStack::popFrom(this, QVariant(true));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // The exception may come from the search as well as from the request, so both flags are
        // cleared; otherwise the button would keep "Locating…" or stay without a handler.
        isLocating = false;
        isSaving = false;
        refresh();
        // The server's sentence ("Invalid postal code"), else the general one.
        TopNotification::error(this, userFailureText(e, QString(), l10n));
    }
}
