/*
 * Lets the user edit a profile in a bottom sheet, saves it through the API and hands the saved
 * values to the code that opened the sheet. The form keeps its texts in controllers that outlive
 * the field widgets, so a theme change can throw the layout away and build it again. What the text
 * fields do not show by themselves (phone code, picture, chosen country and size, saving state) is
 * pushed into the widgets by refresh(). The selectors open a second sheet and wait for the index
 * of the tapped row. Its coroutines hold a guarded pointer to the form, which may be gone when
 * they resume.
 */
#include "profile/profile_edit_modal.h"

#include <QCollator>

#include <algorithm>

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroNetworkReply>

#include "profile/profile_edit_icons.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_date_field.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/native_calls.h"
#include "services/profile_image_pipeline.h"
#include "services/record_readers.h"
#include "toolkit/animation.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"
#include "services/reply_wait.h"

namespace {

// Holds the picker set through setImagePickerForTesting(). It starts out empty, and imagePicker()
// takes empty to mean the file selector, so setting an empty picker brings the default back.
ProfileImagePicker& pickerOverride() {
    static ProfileImagePicker picker;
    return picker;
}

QCoro::Task<std::optional<QByteArray>> pickWithFileSelector(QWidget* /*context*/) {
    // The desktop picker ignores size and quality wishes; the preparation scales the picture.
    static const QStringList extensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "avif"};
    // No path means that nothing was chosen. That case and a file that cannot be opened both come
    // back as nullopt, which pickProfileImage() passes over without a message. An empty file is
    // different: it gives an empty byte array and goes on to the preparation step.
    const std::optional<QString> path = co_await native::pickFile(extensions);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return file.readAll();
}

// Regional-indicator symbols of a two-letter country code.
QString emojiFlag(const QString& iso) {
    QString flag;
    for (const QChar c : iso.toUpper()) {
        // Works for the letters A to Z only, since the offset is counted from 'A'. For "de" the
        // upper-case D is 3 places after A and gives U+1F1E9, E is 4 places after and gives
        // U+1F1EA; the two symbols side by side are shown as the German flag.
        const char32_t indicator = 0x1F1E6 + char32_t(c.unicode() - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // The parent does two jobs: it owns the label and it is the widget whose text scale the font
    // follows. The colour is fixed in the palette at this moment, so a theme change reaches the
    // label only through a rebuild or setLabelColor().
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

void setLabelColor(QLabel* l, const QColor& color) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
}


// A rounded input-like box; the caller fills its layout.
class InputBox : public QWidget {
public:
    explicit InputBox(QWidget* parent) : QWidget(parent) { setMinimumHeight(44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(NuvexTheme::surfaceTint(this, 0.12), 1));
        p.setBrush(NuvexTheme::surfaceTint(this, 0.04));
        // A pen one pixel wide is centred on the outline. Moving the outline in by half a pixel
        // puts the whole line inside the widget and onto full pixels; without that the outer half
        // would be cut off and the rest would look blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The round picture with its camera badge.
class AvatarCircle : public QWidget {
public:
    AvatarCircle(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap)) {
        setFixedSize(96, 96);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(AppLocalizations::of(this).a11yProfilePhoto());
    }
    // hasReference tells "no picture set" from "a picture that is not there yet". The person
    // symbol is drawn only in the first case; while a stored picture is being fetched, or if it
    // cannot be decoded, the circle stays plain.
    void setImage(const QImage& image, bool hasReference) {
        m_image = image;
        m_hasReference = hasReference;
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override {
        toolkit::invokeHandler(m_onTap);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The widget is 96 wide and the circle 88, which leaves a margin of 4 on each side. The
        // badge further down ends at 64 + 28 = 92, the same edge as the circle's.
        const QRectF circle(4, 4, 88, 88);
        QPainterPath clip;
        clip.addEllipse(circle);
        p.fillPath(clip, NuvexTheme::surfaceTint(this, 0.06));
        if (!m_image.isNull()) {
            // Cover the circle: crop the longer side, keep the aspect.
            const QSizeF scaled = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            // Centres the enlarged picture on the circle and lets the surplus hang over. A 200 by
            // 100 picture grows to 176 by 88; with the centre at 48 it runs from x = -40 to 136
            // and y = 4 to 92, and the clip removes what lies outside the circle.
            const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            // The clip must end with the picture: the badge reaches beyond the circle at the lower
            // right and would lose that corner if the clip were still set.
            p.save();
            p.setClipPath(clip);
            p.drawImage(target, m_image);
            p.restore();
        } else if (!m_hasReference) {
            paintProfileIcon(p, ProfileIcon::PersonSquare, circle, 40, NuvexTheme::hintColor(this, 0.5));
        }
        const QRectF badge(64, 64, 28, 28);
        // The outline has the colour of the page behind, so the badge appears cut out of the
        // picture.
        p.setPen(QPen(NuvexTheme::backgroundColor(this), 2));
        p.setBrush(NuvexTheme::textColor(this));
        p.drawEllipse(badge);
        paintProfileIcon(p, ProfileIcon::Camera, badge, 15, NuvexTheme::backgroundColor(this));
    }

private:
    std::function<void()> m_onTap;
    QImage m_image;
    bool m_hasReference = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening

QCoro::Task<std::optional<profile::ProfileEdits>> ProfileEditModal::open(QWidget* context, profile::UserProfile user) {
    auto* sheet = new ProfileEditModalState(std::move(user));
    NuvexSheetOptions options;
    // Limits the sheet to four fifths of the window it opens over, for example 720 in a window 900
    // high, measured once at opening.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * 0.8;
    options.sheetTitle = AppLocalizations::of(context).editProfile();
    options.useRootNavigator = true;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, context, options);
    // A sheet closed without saving leaves no result, and a result of another type is treated in
    // the same way. Only saveProfile() closes the form with a ProfileEdits value, so a caller that
    // gets one knows the server call went through.
    if (!result || !result->canConvert<profile::ProfileEdits>())
        co_return std::nullopt;
    co_return result->value<profile::ProfileEdits>();
}

void ProfileEditModal::setImagePickerForTesting(ProfileImagePicker picker) { pickerOverride() = std::move(picker); }

ProfileImagePicker ProfileEditModal::imagePicker() {
    if (pickerOverride())
        return pickerOverride();
    return &pickWithFileSelector;
}

// ---------------------------------------------------------------------------------------------
// Tables

const QList<ProfileCountryCode>& ProfileEditModalState::countryCodeTable() {
    // Built once, on first use, and shared from then on. The last member of each row, the name, is
    // left empty because it depends on the language, which can differ from call to call;
    // getCountryCodes() fills it in.
    static const QList<ProfileCountryCode> table = [] {
        const QList<QPair<QString, QString>> rows = {
            {"+1", "us"},   {"+1", "ca"},   {"+52", "mx"},  {"+44", "gb"},  {"+43", "at"},  {"+32", "be"},
            {"+359", "bg"}, {"+385", "hr"}, {"+357", "cy"}, {"+420", "cz"}, {"+45", "dk"},  {"+372", "ee"},
            {"+358", "fi"}, {"+33", "fr"},  {"+49", "de"},  {"+30", "gr"},  {"+36", "hu"},  {"+353", "ie"},
            {"+39", "it"},  {"+371", "lv"}, {"+370", "lt"}, {"+352", "lu"}, {"+356", "mt"}, {"+31", "nl"},
            {"+47", "no"},  {"+48", "pl"},  {"+351", "pt"}, {"+40", "ro"},  {"+421", "sk"}, {"+386", "si"},
            {"+34", "es"},  {"+46", "se"},  {"+41", "ch"},  {"+7", "ru"}};
        QList<ProfileCountryCode> out;
        for (const auto& [code, iso] : rows)
            out.append({code, QStringLiteral("country_") + iso, emojiFlag(iso), {}});
        return out;
    }();
    return table;
}

QList<ProfileCountryCode> ProfileEditModalState::getCountryCodes() const {
    // This is a copy. Writing the names into it leaves the shared table untouched, so names of one
    // language cannot turn up in a later call made under another.
    QList<ProfileCountryCode> rows = countryCodeTable();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (ProfileCountryCode& row : rows)
        row.name = l10n.t(row.key);
    return rows;
}

QString ProfileEditModalState::flagForCode(const QString& code) {
    // Takes the first row with the code. "+1" belongs to two rows, so it gives the flag of the
    // first, "us". A code that is not in the table falls back to the first row as well, so the
    // label is never left without a flag.
    for (const ProfileCountryCode& row : countryCodeTable())
        if (row.code == code)
            return row.flag;
    return countryCodeTable().first().flag;
}

namespace {

// The countries a profile names, by the English name the profile stores, with their text keys.
const QList<QPair<QString, QString>>& profileCountries() {
    // The first text of a pair is data: it is what gets saved and what a stored profile is
    // compared with. Changing its spelling would leave profiles saved with the old one unmatched,
    // shown untranslated and with no row highlighted in the selector. The second text only forms
    // the translation key.
    static const QList<QPair<QString, QString>> countries = {
        {"Germany", "de"}, {"Austria", "at"}, {"Switzerland", "ch"}, {"Netherlands", "nl"}, {"Belgium", "be"},
        {"Luxembourg", "lu"}, {"France", "fr"}, {"Spain", "es"}, {"Italy", "it"}, {"Portugal", "pt"},
        {"Greece", "gr"}, {"Poland", "pl"}, {"Czech Republic", "cz"}, {"Hungary", "hu"}, {"Romania", "ro"},
        {"Bulgaria", "bg"}, {"Croatia", "hr"}, {"Slovakia", "sk"}, {"Slovenia", "si"}, {"Estonia", "ee"},
        {"Latvia", "lv"}, {"Lithuania", "lt"}, {"Malta", "mt"}, {"Cyprus", "cy"}, {"Sweden", "se"},
        {"Norway", "no"}, {"Denmark", "dk"}, {"Finland", "fi"}, {"Ireland", "ie"}, {"United Kingdom", "gb"},
        {"United States", "us"}, {"Canada", "ca"}, {"Mexico", "mx"}, {"Russia", "ru"}, {"Ukraine", "ua"},
        {"Other", "other"}};
    return countries;
}

}  // namespace

QStringList ProfileEditModalState::sortedCountryNames(const AppLocalizations& l10n) {
    QStringList names;
    for (const auto& country : profileCountries())
        names << country.first;
    // In the reader's alphabet: sorted as the language sorts its own names.
    QCollator collator(QLocale(l10n.lang()));
    // Compares the translated names but moves the stored ones, so the result is a list of values
    // that can be saved, in the order of the reader's language. showCountrySelector() depends on
    // this when it turns a row index back into a name. "Other" has no fixed place and is sorted
    // among the countries.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return collator.compare(shownCountryName(a, l10n), shownCountryName(b, l10n)) < 0;
    });
    return names;
}

QString ProfileEditModalState::shownCountryName(const QString& storedName, const AppLocalizations& l10n) {
    for (const auto& [name, code] : profileCountries())
        if (name == storedName)
            return l10n.t(QStringLiteral("country_") + code);
    return storedName;   // a country the profile was given elsewhere, as it came
}

const QStringList& ProfileEditModalState::businessSizes() {
    // These are the values that are saved, and their order is the order of the selector's rows. A
    // translated word must not be put here; shownBusinessSize() translates for display only.
    static const QStringList sizes = {"Self-employed", "1-10", "11-50", "51-200", "201-500", "501-1000", "1001+"};
    return sizes;
}

QString ProfileEditModalState::shownBusinessSize(const QString& storedSize, const AppLocalizations& l10n) {
    // The ranges are numbers and read the same everywhere; only the word is the language's.
    return storedSize == QLatin1String("Self-employed") ? l10n.businessSizeSelfEmployed() : storedSize;
}

// ---------------------------------------------------------------------------------------------
// Set-up

ProfileEditModalState::ProfileEditModalState(profile::UserProfile userRecord, QWidget* parent)
    : QWidget(parent), user(std::move(userRecord)) {
    setObjectName(QStringLiteral("profileEditModal"));
    // The order matters. The fields made in build() are given the controllers, so these must exist
    // first, and buildAnimatedField() indexes m_fieldEntrances, which therefore gets its full
    // length before the first build.
    initializeControllers();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_fieldEntrances.resize(fieldAnimationCount);
    build();
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
}

ProfileEditModalState::~ProfileEditModalState() = default;

void ProfileEditModalState::initializeControllers() {
    // The form is the controllers' parent, not the field that shows them. They stay alive when
    // build() deletes the fields, which is what carries typed text over a theme change.
    const auto make = [this](const QString& text) { return new NuvexTextController(text, this); };
    profileImage = user.profileImage;
    QString first = user.firstname;
    QString last = user.lastname;
    const QString& fullName = user.name;
    // Only a profile with neither a first nor a last name is split. The first word becomes the
    // first name and the rest the last name: "Anna Maria Berg" gives "Anna" and "Maria Berg". A
    // single word leaves the last name empty, and saving then asks for it.
    if (!fullName.isEmpty() && first.isEmpty() && last.isEmpty()) {
        QStringList parts = fullName.split(QLatin1Char(' '));
        first = parts.takeFirst();
        last = parts.join(QLatin1Char(' '));
    }
    usernameController = make(user.username);
    firstnameController = make(first);
    lastnameController = make(last);
    emailController = make(user.email);
    streetController = make(user.street);
    houseNumberController = make(user.houseNumber);
    postalCodeController = make(user.postalCode);
    cityController = make(user.city);
    countryController = make(user.country);
    businessNameController = make(user.businessName);
    businessDescriptionController = make(user.businessDescription);
    businessSizeController = make(user.businessSize);
    businessCountryController = make(user.businessCountry);

    // A stored number that begins with none of the codes keeps the whole text as the number
    // under the default code, so that nothing the user had is lost on the next save.
    const QString& phone = user.phone;
    QString number = phone;
    // The first matching row wins. Apart from the shared "+1", no code in the table is the
    // beginning of another, so the order of the rows does not affect the split. A new code that
    // begins a longer one would have to stand after it, or the longer one would never be found.
    for (const ProfileCountryCode& row : countryCodeTable()) {
        if (!phone.isEmpty() && phone.startsWith(row.code)) {
            selectedPhoneCode = row.code;
            // "+49 30 1234567" shows "30 1234567": the blank after the code is the code's.
            number = phone.mid(row.code.size()).trimmed();
            break;
        }
    }
    phoneController = make(number);
    // Remembers the phone as stored and the two parts it was split into. phoneToSend() compares
    // against them to find out whether the user changed anything.
    storedPhone = phone;
    shownPhoneCode = selectedPhoneCode;
    shownPhoneNumber = number;

    const QString& birth = user.birthdate;
    if (!birth.isEmpty()) {
        // Tries date and time forms first and a plain date last. A text that none of them can read
        // leaves birthdate unset: the field starts empty, and no birthdate is sent unless the user
        // enters one.
        QDateTime parsed = QDateTime::fromString(birth, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(birth, Qt::ISODate);
        if (!parsed.isValid()) {
            const QDate day = QDate::fromString(birth, Qt::ISODate);
            if (day.isValid())
                parsed = day.startOfDay();
        }
        if (parsed.isValid())
            birthdate = parsed;
    }

    // These two values are shown by plain labels, which do not follow a controller. The connection
    // is made here and not in build(), since the controllers are created once and each rebuild
    // would otherwise add another call.
    for (NuvexTextController* c : {countryController, businessSizeController})
        connect(c, &NuvexTextController::textChanged, this, [this] { refresh(); });
}

NuvexEntranceParams ProfileEditModalState::fieldEntrance(int index) {
    // Each row rises by a fifth of its height, one after the other, from the sheet's first show.
    return {.durationMs = fieldAnimationDurationMs(index), .delayMs = fieldAnimationDelayMs(index),
            .relativeOffset = QPointF(0, 0.2), .slideCurve = toolkit::curves::easeOutCubic(),
            .fadeCurve = toolkit::curves::easeOut(), .startWhenShown = true};
}

// ---------------------------------------------------------------------------------------------
// Layout

QWidget* ProfileEditModalState::buildAnimatedField(int index, QWidget* child) {
    // Rows keep their height; a rebuild (theme change) goes on with the entrances where they stand.
    child->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // m_built is false only during the first build, so the entrances start once. Later builds pass
    // in the state kept for the same index and continue from there. The index must be below
    // fieldAnimationCount, the length of both lists, and must be used by one row only, or two rows
    // would share a state.
    QWidget* row = NuvexEntrance::forRow(child, fieldEntrance(index), !m_built, m_fieldEntrances[index], this);
    m_rows[index] = row;
    return row;
}

QWidget* ProfileEditModalState::buildTextField(NuvexTextController* controller, const QString& label, toolkit::Glyph icon,
                                               int lines, std::optional<NuvexKeyboardType> keyboard) {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(textLabel(label, 13, 600, NuvexTheme::textColor(this), box));
    NuvexTextFieldParams params;
    params.controller = controller;
    params.hintText = label;
    params.prefixIcon = NuvexPrefixIcon{icon, 18, std::nullopt};
    // A field of two or more lines always gets the multi-line keyboard, whatever the caller
    // passes. Its smallest and largest line counts are made equal as well, so the description with
    // its 3 lines has the same height empty or full.
    params.keyboardType = lines >= 2 ? NuvexKeyboardType::Multiline : keyboard.value_or(NuvexKeyboardType::Text);
    params.maxLines = lines;
    if (lines >= 2)
        params.minLines = lines;
    auto* field = new NuvexTextField(params, box);
    field->setObjectName(QStringLiteral("profileField"));
    v->addWidget(field);
    return box;
}

QWidget* ProfileEditModalState::buildSelectionField(NuvexTextController* controller, const QString& label,
                                                    toolkit::Glyph icon, std::function<void()> onTap, QWidget** out) {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(textLabel(label, 13, 600, NuvexTheme::textColor(this), box));
    auto* input = new InputBox(box);
    auto* h = new QHBoxLayout(input);
    h->setContentsMargins(12, 8, 12, 8);
    h->addWidget(new NuvexIcon(icon, 18, std::nullopt, input));
    // This is the stored text, for the country the English name. It stands only until the end of
    // build(), where refresh() puts the translated text in its place.
    const QString value = controller->text();
    auto* text = textLabel(value.isEmpty() ? label : value, 13, 500,
                           value.isEmpty() ? NuvexTheme::hintColor(this, 0.4) : NuvexTheme::textColor(this), input);
    // refresh() finds the label by this name inside the tile returned through `out`. If the name
    // changes here only, the label keeps its first text after a choice. The tile has to be handed
    // out on every build, because the previous one is on its way to deletion.
    text->setObjectName(QStringLiteral("selectionText"));
    h->addWidget(text, 1);
    h->addWidget(new ProfileIconWidget(ProfileIcon::ChevronDown, 18, NuvexTheme::hintColor(this, 0.6), input));
    auto* tile = new HoverableTile(input, std::move(onTap), NuvexBorderRadius::circular(10), box);
    v->addWidget(tile);
    *out = tile;
    return box;
}

QWidget* ProfileEditModalState::buildSectionTitle(const QString& title) {
    auto* l = textLabel(title, 16, 700, NuvexTheme::textColor(this), this);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

QWidget* ProfileEditModalState::buildPhoneField() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(textLabel(l10n.phone(), 13, 600, NuvexTheme::textColor(this), box));
    auto* input = new InputBox(box);
    auto* h = new QHBoxLayout(input);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(6);
    auto* codePart = new QWidget(input);
    auto* ch = new QHBoxLayout(codePart);
    ch->setContentsMargins(8, 6, 4, 6);
    ch->setSpacing(4);
    // Both labels are kept as members so that choosing another code changes two texts and does not
    // need a new build. They are always set together, and refresh() relies on that by testing only
    // the flag.
    m_phoneFlag = textLabel(flagForCode(selectedPhoneCode), 16, 400, NuvexTheme::textColor(this), codePart);
    m_phoneCodeLabel = textLabel(selectedPhoneCode, 13, 600, NuvexTheme::textColor(this), codePart);
    ch->addWidget(m_phoneFlag);
    ch->addWidget(m_phoneCodeLabel);
    ch->addWidget(new ProfileIconWidget(ProfileIcon::ChevronDown, 14, NuvexTheme::hintColor(this, 0.6), codePart));
    auto* tile = new HoverableTile(codePart, [this] { showCountryCodeSelector(); }, NuvexBorderRadius::circular(8), input);
    m_phoneCode = tile;
    h->addWidget(tile);
    auto* divider = new QFrame(input);
    divider->setFixedSize(1, 24);
    // HexArgb keeps the alpha value in the colour's text. The default form of name() has only red,
    // green and blue, and a translucent colour would come out solid.
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(NuvexTheme::fillColor(this, 0.15).name(QColor::HexArgb)));
    h->addWidget(divider);
    NuvexTextFieldParams params;
    params.controller = phoneController;
    params.hintText = l10n.phoneNumber1();
    params.keyboardType = NuvexKeyboardType::Phone;
    auto* field = new NuvexTextField(params, input);
    field->setObjectName(QStringLiteral("phoneNumberField"));
    h->addWidget(field, 1);
    v->addWidget(input);
    return box;
}

QString ProfileEditModalState::birthdateText() const {
    if (!birthdate)
        return AppLocalizations::of(this).selectBirthdate1();
    return MyApp::formatDateGlobally(*birthdate, MyApp::getCurrentDateFormat());
}

QWidget* ProfileEditModalState::buildBirthdateField() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(textLabel(l10n.birthDate(), 13, 600, NuvexTheme::textColor(this), box));
    NuvexDateFieldParams params;
    params.pattern = MyApp::getCurrentDateFormat();
    params.hintText = l10n.selectBirthdate1();
    params.openingMonth = QDate(2000, 1, 1);
    params.locale = l10n.locale().toQLocale();
    params.formatText = l10n.invalidDateFormat();
    params.invalidText = l10n.invalidDate();
    params.futureText = l10n.dateInFuture();
    params.accessibleName = l10n.birthDate();
    params.pickerButtonName = l10n.selectBirthdate();
    auto* field = new NuvexDateField(params, box);
    field->setObjectName(QStringLiteral("birthdateField"));
    field->textField()->lineEdit()->setObjectName(QStringLiteral("birthdateText"));
    // The stored date is set before the signal is connected, so filling the field does not count
    // as a change by the user. Otherwise the handler below would replace the stored value, time of
    // day included, with midnight.
    if (birthdate)
        field->setDate(birthdate->date());
    connect(field, &NuvexDateField::dateChanged, this, [this](std::optional<QDate> date) {
        // An emptied field clears the birthdate, and saving then leaves it unset. The time is set
        // to the start of the day just to fill the type; only the date part is used when saving.
        birthdate = date ? std::optional<QDateTime>(date->startOfDay()) : std::nullopt;
    });
    m_birthdateField = field;
    v->addWidget(field);
    return box;
}

QWidget* ProfileEditModalState::buildProfileImageWidget() {
    auto* holder = new QWidget(this);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 4, 0, 4);
    auto* avatar = new AvatarCircle([this] { pickProfileImage(); }, holder);
    m_avatar = avatar;
    h->addStretch(1);
    h->addWidget(avatar);
    h->addStretch(1);
    return holder;
}

void ProfileEditModalState::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* root = static_cast<QVBoxLayout*>(layout());
    // Empties the layout before it is filled again; on the first build there is nothing to take.
    // takeAt() gives the item to the caller, so it is deleted here, while its widget goes through
    // deleteLater() and may still finish an event it is handling. The member pointers to old
    // widgets are all replaced further down, before refresh() uses them.
    while (QLayoutItem* item = root->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_rows = QList<QWidget*>(fieldAnimationCount, nullptr);

    auto* header = new QWidget(this);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(20, 12, 20, 8);
    hh->setSpacing(10);
    hh->addWidget(new ProfileIconWidget(ProfileIcon::Pencil, 24, NuvexTheme::textColor(this), header));
    hh->addWidget(textLabel(l10n.editProfile(), 22, 800, NuvexTheme::textColor(this), header), 1);
    root->addWidget(header);

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    body->setAutoFillBackground(false);
    // Both the body and the viewport leave their background unpainted, so the colour of the sheet
    // shows through the scroll area.
    area->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(14);
    m_column = column;

    column->addWidget(buildProfileImageWidget());
    // The numbers from 0 to 14 set the delay of each row's entrance, so they follow the order on
    // screen. A row inserted in between needs the later ones renumbered and fieldAnimationCount
    // raised. The picture, the last two fields and the button have no entrance and take no number.
    column->addWidget(buildAnimatedField(0, buildTextField(usernameController, l10n.username(), toolkit::Glyph::Person)));
    column->addWidget(buildAnimatedField(1, buildTextField(firstnameController, l10n.firstName(),
                                                           profileGlyph(ProfileIcon::PersonSquare))));
    column->addWidget(buildAnimatedField(2, buildTextField(lastnameController, l10n.lastName(),
                                                           profileGlyph(ProfileIcon::PersonSquare))));
    column->addWidget(buildAnimatedField(3, buildTextField(emailController, l10n.email(), toolkit::Glyph::Mail, 1,
                                                           NuvexKeyboardType::Email)));
    column->addWidget(buildAnimatedField(4, buildPhoneField()));
    column->addWidget(buildAnimatedField(5, buildBirthdateField()));
    column->addWidget(buildAnimatedField(6, buildSectionTitle(AppLocalizations::of(this).address())));
    column->addWidget(buildAnimatedField(7, buildTextField(streetController, l10n.street(),
                                                           profileGlyph(ProfileIcon::MapPin))));
    column->addWidget(buildAnimatedField(8, buildTextField(houseNumberController, l10n.houseNumber(),
                                                           profileGlyph(ProfileIcon::NumberSign))));
    column->addWidget(buildAnimatedField(9, buildTextField(postalCodeController, l10n.postalCode(),
                                                           profileGlyph(ProfileIcon::MailFilled))));
    column->addWidget(buildAnimatedField(10, buildTextField(cityController, l10n.city(),
                                                            profileGlyph(ProfileIcon::Building))));
    column->addWidget(buildAnimatedField(
        11, buildSelectionField(countryController, l10n.country(), profileGlyph(ProfileIcon::Flag),
                                [this] { showCountrySelector(); }, &m_countryBox)));
    column->addWidget(buildAnimatedField(12, buildSectionTitle(AppLocalizations::of(this).business())));
    column->addWidget(buildAnimatedField(13, buildTextField(businessNameController, l10n.businessName(),
                                                            profileGlyph(ProfileIcon::Briefcase))));
    column->addWidget(buildAnimatedField(14, buildTextField(businessDescriptionController, l10n.businessDescription(),
                                                            profileGlyph(ProfileIcon::Document), 3)));
    column->addWidget(buildSelectionField(businessSizeController, l10n.businessSize(),
                                          profileGlyph(ProfileIcon::People),
                                          [this] { showBusinessSizeSelector(); }, &m_businessSizeBox));
    column->addWidget(buildTextField(businessCountryController, l10n.businessCountry(), toolkit::Glyph::Globe));
    m_save = new NuvexButton({.label = l10n.saveChanges(), .onPressed = [this] { saveProfile(); },
                              .width = NuvexButton::unboundedWidth, .height = 48},
                             body);
    m_save->setObjectName(QStringLiteral("saveProfileButton"));
    column->addSpacing(6);
    column->addWidget(m_save);
    column->addStretch(1);
    area->setWidget(body);
    root->addWidget(area, 1);
    m_built = true;
    // Has to come last: it writes to the button, the labels and the avatar created above. On a
    // rebuild it also puts back the picture and a running save, which the new widgets know nothing
    // about.
    refresh();
}

QImage ProfileEditModalState::avatarImage() const { return m_avatarImage; }

void ProfileEditModalState::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (m_save) {
        m_save->setLabel(isSaving ? l10n.saving() : l10n.saveChanges());
        m_save->setLoading(isSaving);
        // While a save runs the button has an empty handler. saveProfile() tests isSaving too, for
        // calls that do not come from the button.
        m_save->setOnPressed(isSaving ? std::function<void()>() : [this] { saveProfile(); });
    }
    if (m_phoneFlag) {
        m_phoneFlag->setText(flagForCode(selectedPhoneCode));
        m_phoneCodeLabel->setText(selectedPhoneCode);
    }
    const auto updateSelection = [this](QWidget* box, NuvexTextController* c, const QString& label, const QString& shown) {
        if (!box)
            return;
        if (auto* text = box->findChild<QLabel*>(QStringLiteral("selectionText"))) {
            // An empty value shows the field's label as a hint in the paler colour. The test looks
            // at the controller's text and not at the translated one, so a country unknown to the
            // table still counts as a value.
            text->setText(c->text().isEmpty() ? label : shown);
            setLabelColor(text, c->text().isEmpty() ? NuvexTheme::hintColor(this, 0.4) : NuvexTheme::textColor(this));
        }
    };
    updateSelection(m_countryBox, countryController, l10n.country(), shownCountryName(countryController->text(), l10n));
    updateSelection(m_businessSizeBox, businessSizeController, l10n.businessSize(),
                    shownBusinessSize(businessSizeController->text(), l10n));

    // The picture: a data URL is decoded here, any other reference is fetched as a network image.
    QImage image;
    const bool hasReference = profileImage && !profileImage->isEmpty();
    if (hasReference) {
        const QString& ref = *profileImage;
        const int comma = ref.indexOf(QLatin1Char(','));
        if (ref.startsWith(QLatin1String("data:image")) && comma >= 0) {
            // Everything after the first comma is the picture itself; the part before it only
            // names the type and the encoding. Data that is no picture gives a null image, which
            // the avatar draws as a plain circle.
            image = QImage::fromData(QByteArray::fromBase64(ref.mid(comma + 1).toLatin1()));
        } else if (ref != m_networkImageUrl) {
            // The call notes the reference before it fetches, so the next refresh(), after a
            // country choice for instance, takes the branch below and uses the picture already
            // held. Without this each refresh would start another download. `image` stays null
            // here, and the picture is set when the reply arrives.
            loadNetworkImage(ref);
        } else {
            image = m_avatarImage;
        }
    }
    m_avatarImage = image;
    // The cast holds because buildProfileImageWidget() is where m_avatar is set, and it always
    // creates an AvatarCircle.
    if (auto* avatar = static_cast<AvatarCircle*>(m_avatar))
        avatar->setImage(image, hasReference);
}

namespace {
// A stored picture's address on the backend: absolute addresses as they are, a path or file name
// under the backend's origin (the API address without "/api"), as the account page reads them.
QUrl pictureAddress(const QString& reference) {
    const QString ref = reference.trimmed();
    if (ref.startsWith(QLatin1String("http://")) || ref.startsWith(QLatin1String("https://")))
        return QUrl(ref);
    QString origin = ApiService::baseUrl();
    if (const qsizetype at = origin.indexOf(QLatin1String("/api")); at >= 0)
        origin.remove(at, 4);
    // Three forms lead to an address under the origin: "/img/a.png" is appended as it is,
    // "uploads/a.png" gets a slash in front, and a bare "a.png" is looked up in the uploads
    // folder. The last two forms of the same file therefore give the same address.
    if (ref.startsWith(QLatin1Char('/')))
        return QUrl(origin + ref);
    if (ref.startsWith(QLatin1String("uploads/")))
        return QUrl(origin + QLatin1Char('/') + ref);
    return QUrl(origin + QStringLiteral("/uploads/") + ref);
}
} // namespace

void ProfileEditModalState::loadNetworkImage(const QString& url) {
    // Set before the address is checked, so a reference that cannot be turned into an address is
    // also tried only once.
    m_networkImageUrl = url;
    const QUrl address = pictureAddress(url);
    if (!address.isValid() || address.scheme().isEmpty())
        return;
    QPointer<ProfileEditModalState> self(this);
    // The coroutine gets what it needs as parameters and captures nothing. Parameters are copied
    // into the coroutine's own frame, whereas captures live in the lambda object, which is
    // destroyed at the end of this statement while the request is still running.
    [](QPointer<ProfileEditModalState> self, QUrl address, QString url) -> QCoro::Task<void> {
        QNetworkReply* reply = ApiService::networkAccessManager()->get(QNetworkRequest(address));
        // Ends with a cancellation when the reply is deleted unfinished (its manager went away).
        ReplyWait wait(reply, std::chrono::milliseconds{-1});
        co_await wait;
        // deleteLater() acts only once control is back in the event loop, so the error and the
        // data can still be read below. Placed here, it also covers the early return.
        reply->deleteLater();
        // The result is dropped if the form is gone, if another address was requested in the
        // meantime or if the request failed. A failure is not reported; the circle just stays
        // plain.
        if (!self || self->m_networkImageUrl != url || reply->error() != QNetworkReply::NoError)
            co_return;
        self->m_avatarImage = QImage::fromData(reply->readAll());
        if (auto* avatar = static_cast<AvatarCircle*>(self->m_avatar))
            avatar->setImage(self->m_avatarImage, true);
    }(self, address, url);
}

// ---------------------------------------------------------------------------------------------
// Selectors

QCoro::Task<std::optional<int>> ProfileEditModalState::choose(const QString& title, QStringList leading,
                                                              QStringList titles, QStringList trailing,
                                                              std::function<bool(int)> highlighted,
                                                              std::optional<qreal> maxHeight) {
    auto* sheet = new ProfileChoiceSheet(title, std::move(leading), std::move(titles), std::move(trailing),
                                         std::move(highlighted));
    NuvexSheetOptions options;
    options.maxHeight = maxHeight;
    options.sheetTitle = title;
    return NuvexBottomSheet::showAs<int>(sheet, this, options);
}

QCoro::Task<void> ProfileEditModalState::showCountryCodeSelector() {
    QPointer<ProfileEditModalState> self(this);
    const QList<ProfileCountryCode> rows = getCountryCodes();
    QStringList flags, names, codes;
    // The three lists are filled in one loop and stay in step: the same index names the same
    // country in each, and the chosen index is used on `codes` below.
    for (const ProfileCountryCode& row : rows) {
        flags << row.flag;
        names << row.name;
        codes << row.code;
    }
    const QString current = selectedPhoneCode;
    const qreal height = window()->height() * 0.6;
    // Arguments are built before the await: temporaries inside an awaited call are not safe here.
    const std::function<bool(int)> highlighted = [codes, current](int i) { return codes[i] == current; };
    QCoro::Task<std::optional<int>> task =
        choose(AppLocalizations::of(this).selectCountryCode(), flags, names, codes, highlighted, height);
    const std::optional<int> chosen = co_await std::move(task);
    if (!self || !chosen)
        co_return;
    // An index outside the list keeps the current code. The number itself is not touched, but
    // phoneToSend() sees the changed code and puts the phone together anew.
    selectedPhoneCode = codes.value(*chosen, selectedPhoneCode);
    refresh();
}

QCoro::Task<void> ProfileEditModalState::showCountrySelector() {
    QPointer<ProfileEditModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QStringList names = sortedCountryNames(l10n);
    QStringList shown;
    for (const QString& name : names)
        shown << shownCountryName(name, l10n);
    const QString current = countryController->text();
    // Compares the stored names while the sheet displays the translated ones in `shown`; both
    // lists have the same order. A stored country that is not in the list highlights no row, and
    // it stays as it is unless the user picks another.
    const std::function<bool(int)> highlighted = [names, current](int i) { return names[i] == current; };
    QCoro::Task<std::optional<int>> task = choose(l10n.selectCountry(), {}, shown, {}, highlighted, window()->height() * 0.6);
    const std::optional<int> chosen = co_await std::move(task);
    if (!self || !chosen)
        co_return;
    // Saves the English name, not the text the user tapped, so the profile reads the same in every
    // language.
    countryController->setText(names.value(*chosen));
    refresh();
}

QCoro::Task<void> ProfileEditModalState::showBusinessSizeSelector() {
    QPointer<ProfileEditModalState> self(this);
    const QStringList sizes = businessSizes();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QStringList shown;
    for (const QString& size : sizes)
        shown << shownBusinessSize(size, l10n);
    const QString current = businessSizeController->text();
    const std::function<bool(int)> highlighted = [sizes, current](int i) { return sizes[i] == current; };
    // The empty lists stand for the flag and the code at the ends of a row. The choice sheet
    // leaves those labels out where it has no text for them.
    QCoro::Task<std::optional<int>> task = choose(l10n.t(QStringLiteral("select_business_size")), {}, shown, {}, highlighted, 400);
    const std::optional<int> chosen = co_await std::move(task);
    if (!self || !chosen)
        co_return;
    businessSizeController->setText(sizes.value(*chosen));
    refresh();
}

void ProfileEditModalState::selectBirthdate() {
    if (!m_birthdateField)
        return;
    // The picker has to be opened first, because the next line gives the keyboard focus to the day
    // grid inside it.
    m_birthdateField->openPicker();
    m_birthdateField->picker()->grid()->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Picture

std::optional<QString> ProfileEditModalState::encodeProfileImageForUpload(const QByteArray& bytes) {
    return profile_image::encodeForUpload(bytes);
}

QCoro::Task<void> ProfileEditModalState::pickProfileImage() {
    QPointer<ProfileEditModalState> self(this);
    std::optional<QByteArray> bytes;
    try {
        // The call to the picker and the wait for it are both inside the try block, so an
        // exception from either ends here. It is only logged, and the form keeps the picture it
        // had.
        const ProfileImagePicker picker = ProfileEditModal::imagePicker();
        QCoro::Task<std::optional<QByteArray>> task = picker(this);
        bytes = co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Image picker failed:" << e.what();
        co_return;
    }
    if (!self || !bytes)
        co_return;
    const profile_image::Prepared prepared = profile_image::prepare(*bytes);
    // Without a data URL the preparation has failed, and its error text is shown to the user. The
    // previous picture stays in place, because profileImage is written only after this check.
    if (!prepared.dataUrl) {
        showErrorSnackBar(prepared.error);
        co_return;
    }
    // The new picture is only held in the form for now. refresh() displays it from the data URL,
    // and it is sent with the other values in saveProfile(), so closing the sheet before that
    // discards it.
    profileImage = *prepared.dataUrl;
    refresh();
}

void ProfileEditModalState::showErrorSnackBar(const QString& message) { TopNotification::error(this, message); }

// ---------------------------------------------------------------------------------------------
// Saving

std::optional<QString> ProfileEditModalState::buildComposedAddress() const {
    // Street and house number are joined first, with a blank, so that they count as one part
    // below. Each can be missing without leaving a stray blank.
    QStringList streetPart;
    for (const QString& s : {streetController->text().trimmed(), houseNumberController->text().trimmed()})
        if (!s.isEmpty())
            streetPart << s;
    // The parts go from country to postal code: Germany, Berlin, "Hauptstr." with number 5 and
    // 10115 give "Germany, Berlin, Hauptstr. 5, 10115". Empty parts are skipped, so there are no
    // doubled commas, and nullopt means that all of them were empty.
    QStringList parts;
    for (const QString& s : {countryController->text().trimmed(), cityController->text().trimmed(),
                             streetPart.join(QLatin1Char(' ')), postalCodeController->text().trimmed()})
        if (!s.isEmpty())
            parts << s;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

QString ProfileEditModalState::phoneToSend() const {
    const QString number = phoneController->text();
    // An untouched phone goes back exactly as it was stored. "+49 30 1234567" was split into "+49"
    // and "30 1234567"; joining these again would give "+4930 1234567" and change the user's data
    // on a save that concerned something else. That joined form is sent only after the code or the
    // number was edited.
    if (selectedPhoneCode == shownPhoneCode && number == shownPhoneNumber && !storedPhone.isEmpty())
        return storedPhone;
    // No number: the phone is cleared, never saved as a bare country code.
    if (number.trimmed().isEmpty())
        return QString();
    return selectedPhoneCode + number.trimmed();
}

profile::ProfileEdits ProfileEditModalState::buildResult() const {
    // The values are trimmed just as saveProfile() trims those it sends, so the caller gets what
    // was saved. The address can stay unset here, while the request sends an empty text for it.
    // Required fields are not checked again: saveProfile() does that before it calls this.
    profile::ProfileEdits result;
    result.name = firstnameController->text().trimmed() + QLatin1Char(' ') + lastnameController->text().trimmed();
    result.email = emailController->text().trimmed();
    result.phone = phoneToSend();
    if (birthdate)
        result.birthdate = birthdate->date().toString(Qt::ISODate);
    result.address = buildComposedAddress();
    result.street = streetController->text().trimmed();
    result.houseNumber = houseNumberController->text().trimmed();
    result.postalCode = postalCodeController->text().trimmed();
    result.city = cityController->text().trimmed();
    result.country = countryController->text().trimmed();
    result.businessName = businessNameController->text().trimmed();
    result.businessDescription = businessDescriptionController->text().trimmed();
    result.businessSize = businessSizeController->text().trimmed();
    result.businessCountry = businessCountryController->text().trimmed();
    // The picture as saved, so that the account page shows a new one at once.
    if (profileImage && !profileImage->isEmpty())
        result.profileImage = *profileImage;
    return result;
}

QCoro::Task<void> ProfileEditModalState::saveProfile() {
    // A second call during a running save does nothing, so one set of edits is not sent twice.
    if (isSaving)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString username = usernameController->text().trimmed();
    const QString first = firstnameController->text().trimmed();
    const QString last = lastnameController->text().trimmed();
    const QString email = emailController->text().trimmed();
    // The texts are already trimmed, so a field with nothing but blanks counts as empty. These
    // four are the required fields; the rest may be left blank.
    if (username.isEmpty() || first.isEmpty() || last.isEmpty() || email.isEmpty()) {
        showErrorSnackBar(l10n.pleaseFillInAllFields());
        co_return;
    }
    // A typed birthdate that is no date is not sent, nor is the old one in its place.
    if (m_birthdateField && !m_birthdateField->commitText()) {
        showErrorSnackBar(m_birthdateField->errorText());
        co_return;
    }
    QPointer<ProfileEditModalState> self(this);
    isSaving = true;
    refresh();
    ApiProfileUpdate values;
    values.username = username;
    values.name = first + QLatin1Char(' ') + last;
    values.email = email;
    values.phone = phoneToSend();
    if (birthdate)
        values.birthdate = birthdate->date().toString(Qt::ISODate);
    // Every optional field is sent as it stands, an emptied one as "", so that clearing it
    // clears it on the server too.
    values.address = buildComposedAddress().value_or(QString());
    values.street = streetController->text().trimmed();
    values.houseNumber = houseNumberController->text().trimmed();
    values.postalCode = postalCodeController->text().trimmed();
    values.city = cityController->text().trimmed();
    values.country = countryController->text().trimmed();
    values.businessName = businessNameController->text().trimmed();
    values.businessDescription = businessDescriptionController->text().trimmed();
    values.businessSize = businessSizeController->text().trimmed();
    values.businessCountry = businessCountryController->text().trimmed();
    // Taken before the wait, in the same run as the values above. Whatever the user types while
    // the request is under way is in neither of them, so the returned edits match those that were
    // sent.
    const profile::ProfileEdits result = buildResult();
    try {
        auto task = ApiService::updateUserProfile(profileImage, values);
        co_await std::move(task);
    } catch (const std::exception& e) {
        // One clean sentence: the server's reason, else a plain one; no exception chain.
        QString failure = cleanFailureText(printableFailure(e), l10n);
        if (failure.isEmpty())
            failure = l10n.anErrorOccurred();
        if (!self)
            co_return;
        // Makes the button usable again, with all input still in place for another attempt. After
        // a success the flag stays set, because the sheet closes and must not start a second save.
        isSaving = false;
        refresh();
        showErrorSnackBar(AppLocalizations::of(this).failedToUpdateProfile(failure));
        co_return;
    }
    if (!self)
        co_return;
    // The banner goes to the window that stays on screen once the sheet has closed.
    QPointer<QWidget> place = window();
    const QString done = l10n.profileUpdatedSuccess();
    // Closes the sheet and gives the result to the waiting open(). The form may be destroyed from
    // here on, so the window and the message were put into locals beforehand and no member is used
    // afterwards.
    toolkit::PageStack::popFrom(this, QVariant::fromValue(result));
    TopNotification::success(place, done);
}

// ---------------------------------------------------------------------------------------------
// Choice sheet

ProfileChoiceSheet::ProfileChoiceSheet(const QString& title, QStringList leading, QStringList titles,
                                       QStringList trailing, std::function<bool(int)> highlighted, QWidget* parent)
    : QWidget(parent), m_titles(titles), m_highlighted(std::move(highlighted)) {
    setObjectName(QStringLiteral("profileChoiceSheet"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    root->setSpacing(8);
    root->addWidget(textLabel(title, 18, 800, NuvexTheme::textColor(this), this));
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    area->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (int i = 0; i < titles.size(); ++i) {
        // Highlighting is worked out once, while the rows are built. That is enough, since tapping
        // a row closes the sheet. More than one row can be highlighted if the given function says
        // so.
        const bool on = isHighlighted(i);
        // A highlighted row swaps the colours: its text takes the background colour, and its
        // surface is filled with the text colour further down. One without the other would make
        // the row unreadable.
        const QColor ink = on ? NuvexTheme::backgroundColor(this) : NuvexTheme::textColor(this);
        auto* content = new QWidget(body);
        auto* h = new QHBoxLayout(content);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(10);
        // The leading and trailing lists may be shorter than the titles or empty; the row then
        // simply has no such label. The titles alone decide how many rows there are.
        if (i < leading.size())
            h->addWidget(textLabel(leading[i], 18, 400, ink, content));
        h->addWidget(textLabel(titles[i], 14, on ? 600 : 500, ink, content), 1);
        if (i < trailing.size())
            h->addWidget(textLabel(trailing[i], 14, on ? 600 : 500, on ? ink : NuvexTheme::hintColor(this, 0.6), content));
        if (on) {
            content->setAutoFillBackground(true);
            QPalette pal = content->palette();
            pal.setColor(QPalette::Window, NuvexTheme::textColor(this));
            content->setPalette(pal);
        }
        // The index is captured by value, so each tile keeps its own number. A reference would
        // point at the loop variable, which no longer exists when a tile is tapped.
        auto* tile = new HoverableTile(content, [this, i] { choose(i); }, NuvexBorderRadius::circular(10), body);
        tile->setObjectName(QStringLiteral("choiceRow"));
        m_rows.append(tile);
        column->addWidget(tile);
    }
    // Takes up the spare height, so a short list stays at the top and its rows are not spread out.
    column->addStretch(1);
    area->setWidget(body);
    root->addWidget(area, 1);
}

// Passes back the position in the titles as an int, the type ProfileEditModalState::choose() asks
// for. What the row stands for is known only to the selector that filled the lists.
void ProfileChoiceSheet::choose(int index) { toolkit::PageStack::popFrom(this, QVariant(index)); }

