/*
 * Runs account registration as a wizard of four sliding pages in one bottom sheet. Typed text
 * lives in one controller per Field, while country, company size, birth date and photo are
 * members; form() gathers both for validation and sending. Choosing a country, size or date ends
 * in refresh(), which rewrites captions, buttons and country-dependent fields from that state.
 * Continue validates the current page and slides on; on the last one submitRegistration() confirms
 * the user name, sends the request and hands over to e-mail verification. Pickers are coroutines
 * that check that the wizard still exists once their sheet has closed.
 */
#include "signin/registration_wizard.h"
#include "signin/flow_sheet.h"

#include "signin/values/sign_in_records.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "signin/email_verification_sheet.h"
#include "signin/sign_in_failure.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_date_field.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/native_calls.h"
#include "services/session_api.h"
#include "services/profile_image_pipeline.h"
#include "toolkit/animation.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"
#include "utils/date_text.h"

using namespace registration;

namespace {

// Holds the one picker that can replace the file selector for the whole program. It is empty until
// set, and it is returned by reference so that the setter can assign to it; assigning an empty
// function brings the file selector back.
RegistrationImagePicker& pickerOverride()
{
    static RegistrationImagePicker picker;
    return picker;
}

// Has three outcomes that pickPhoto() tells apart: no value when nothing was chosen, an empty
// array when the file could not be opened, and otherwise the whole content. The first is passed
// over silently, the second ends in an error message.
QCoro::Task<std::optional<QByteArray>> pickWithFileSelector(QWidget* /*context*/)
{
    static const QStringList extensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "avif"};
    const std::optional<QString> path = co_await native::pickFile(extensions);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QByteArray();   // unreadable: the pipeline reports it as undecodable
    co_return file.readAll();
}

QLabel* textLabel(const QString& text, qreal size, int weight, QWidget* parent, Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(text, parent);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    label->setWordWrap(true);
    label->setAlignment(align);
    return label;
}

// Works on a copy of the label's palette and changes only WindowText, the role QLabel draws its
// text with, so the other colours stay as they were.
void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QWidget* sectionHeader(const QString& title, QWidget* parent)
{
    auto* label = textLabel(title, 18, 600, parent);
    setLabelColor(label, NuvexTheme::isLight(parent) ? Qt::black : Qt::white);
    return label;
}

// One row of the country and size pickers.
NuvexListTile* optionRow(const QString& title, const QString& trailing, const QString& flag, std::function<void()> onTap,
                         QWidget* context, QWidget* parent)
{
    // Stays null when there is no trailing text, as in the country list opened from the address
    // page; the tile then gets no trailing widget at all.
    QLabel* trailingLabel = nullptr;
    if (!trailing.isEmpty()) {
        trailingLabel = textLabel(trailing, 16, 500, parent);
        trailingLabel->setWordWrap(false);
        // The theme is read from context, the wizard, because parent sits in a sheet that has not
        // been shown yet and has no parent of its own while its rows are being built.
        const bool light = NuvexTheme::isLight(context);
        setLabelColor(trailingLabel, light ? QColor(0x75, 0x75, 0x75) : QColor(0xBD, 0xBD, 0xBD));
    }
    NuvexListTileParams p;
    p.title = flag.isEmpty() ? title : flag + QStringLiteral("  ") + title;
    p.trailing = trailingLabel;
    p.onTap = std::move(onTap);
    p.padding = QMarginsF(12, 12, 12, 12);
    return new NuvexListTile(p, parent);
}

// A sheet body: a title and a scrolling list of rows.
QWidget* pickerSheet(const QString& title, qreal titleSize, const std::function<void(QWidget*, QVBoxLayout*)>& fill)
{
    // Created without a parent: the caller hands the finished sheet to NuvexBottomSheet::show().
    auto* sheet = new QWidget;
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(16, 8, 16, 16);
    outer->addWidget(textLabel(title, titleSize, 700, sheet));
    auto* area = new QScrollArea(sheet);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(area);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 8, 0, 0);
    list->setSpacing(4);
    // Runs fill right here, before pickerSheet() returns, which is why the callers may pass
    // lambdas that capture their locals by reference. The tap handlers made inside fill live on
    // with the rows, so those have to copy what they need.
    fill(body, list);
    // Takes up the spare height, so that a short list stays at the top instead of spreading its
    // rows over the sheet.
    list->addStretch(1);
    area->setWidget(body);
    // Only works after setWidget(), which turns the body's background filling on; an earlier call
    // would be undone by it.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    outer->addWidget(area, 1);
    return sheet;
}

// Height that the sheets take their share of: that of the window holding w, or 700 when w is null.
// The result is the whole window's height, not the widget's own.
qreal windowHeight(const QWidget* w)
{
    const QWidget* top = w ? w->window() : nullptr;
    return top ? top->height() : 700;
}

} // namespace

// ---- step bars ----------------------------------------------------------------------------------

class RegistrationStepBars : public QWidget {
public:
    // Makes one animated fill per step, and each change of a value repaints the whole row of bars.
    // The first bar starts at 1 and the rest at 0, so a new wizard shows its first step as reached
    // without an animation.
    explicit RegistrationStepBars(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(6);
        for (int i = 0; i < RegistrationWizard::stepCount; ++i) {
            m_values.push_back(std::make_unique<toolkit::AnimatedValue<qreal>>(this, 180, toolkit::curves::easeOutCubic(),
                                                                              i == 0 ? 1.0 : 0.0, [this] { update(); }));
        }
    }
    // Fills the bars up to and including step and empties those behind it, so it serves both
    // directions: step 1 of four gives the targets 1, 1, 0, 0, and going back to step 0 lets the
    // second bar drain again.
    void setStep(int step)
    {
        for (int i = 0; i < int(m_values.size()); ++i)
            m_values[size_t(i)]->setTarget(i <= step ? 1.0 : 0.0);
    }
    // Gives the momentary value, which lies between 0 and 1 while a bar is still animating; an
    // index outside the bars yields 0 instead of reading past the vector.
    qreal fill(int index) const { return index >= 0 && index < int(m_values.size()) ? m_values[size_t(index)]->value() : 0; }
    QVariantAnimation* animation(int index) const
    {
        return index >= 0 && index < int(m_values.size()) ? m_values[size_t(index)]->animation() : nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = int(m_values.size());
        const qreal gap = 6;
        // The bars share what the gaps leave over. With four bars and a width of 440 the three
        // gaps take 18, each bar is 105.5 wide, and the last starts at 334.5 and ends exactly at
        // 440.
        const qreal w = (width() - gap * (n - 1)) / n;
        const QColor ink = NuvexTheme::ink(this);
        for (int i = 0; i < n; ++i) {
            const qreal t = m_values[size_t(i)]->value();
            // An empty bar stays faintly visible: t = 0 gives an opacity of 0.12, t = 0.5 gives
            // 0.56 and t = 1 gives full ink.
            const QColor c = NuvexTheme::withOpacity(ink, 0.12 + 0.88 * t);
            QPainterPath path;
            path.addRoundedRect(QRectF(i * (w + gap), 0, w, height()), 3, 3);
            p.fillPath(path, c);
        }
    }

private:
    std::vector<std::unique_ptr<toolkit::AnimatedValue<qreal>>> m_values;
};

// ---- photo circle -------------------------------------------------------------------------------

namespace {
// Round, tappable photo preview with a camera badge. It shows either the chosen image or a person
// glyph and leaves the choosing to the handler it was given; the wizard pushes a new image in
// through setImage().
class PhotoCircle : public toolkit::InteractiveWidget {
public:
    PhotoCircle(std::function<void()> onTap, QWidget* parent) : toolkit::InteractiveWidget(parent), m_onTap(std::move(onTap))
    {
        setFixedSize(88, 88);
        setAccessibleName(AppLocalizations::of(this).a11yProfilePhoto());
    }
    // A null image is allowed and brings the person glyph back.
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void onTap() override
    {
        toolkit::invokeHandler(m_onTap);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF circle(0, 0, 88, 88);
        QPainterPath clip;
        clip.addEllipse(circle);
        const QColor ink = NuvexTheme::ink(this);
        p.fillPath(clip, NuvexTheme::withOpacity(ink, 0.08));
        if (!m_image.isNull()) {
            // The clip is wanted for the photo alone. The badge reaches beyond the circle at the
            // lower right, so without the matching restore() its outer part would be cut off.
            p.save();
            p.setClipPath(clip);
            // Scales the photo until it covers the circle, keeping its proportions: 400 by 200
            // becomes 176 by 88, is drawn from x = -44, and the clip removes 44 on either side.
            const QSizeF s = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(circle.center().x() - s.width() / 2, circle.center().y() - s.height() / 2, s.width(),
                               s.height()),
                        m_image);
            p.restore();
        } else {
            // The inset of 24 on each side leaves 88 - 48 = 40, the same as the glyph size passed
            // along; change one together with the other.
            toolkit::Glyph(toolkit::Glyph::Person).paint(p, circle.adjusted(24, 24, -24, -24), 40,
                                                         NuvexTheme::withOpacity(ink, 0.5));
        }
        // The camera badge at the lower right.
        const QRectF badge(62, 62, 24, 24);
        p.setBrush(ink);
        p.setPen(QPen(NuvexTheme::inverseInk(this), 2));
        p.drawEllipse(badge);
        toolkit::Glyph(toolkit::MaterialIcon::PhotoCamera).paint(p, badge, 14, NuvexTheme::inverseInk(this));
    }

private:
    std::function<void()> m_onTap;
    QImage m_image;
};
} // namespace

// ---- modal --------------------------------------------------------------------------------------

void RegistrationWizardModal::setImagePickerForTesting(RegistrationImagePicker picker)
{
    pickerOverride() = std::move(picker);
}

// An override wins whenever it is set. It is looked up on every call, so a picker set while a
// wizard is open is used at its next tap on the photo.
RegistrationImagePicker RegistrationWizardModal::imagePicker()
{
    if (pickerOverride())
        return pickerOverride();
    return &pickWithFileSelector;
}

void RegistrationWizardModal::open(QWidget* context, RegistrationWizardOptions options)
{
    // One registration at a time: a second "Create Account" shows the wizard already open.
    if (flow_sheet::bringForward(QStringLiteral("registration")))
        return;
    // Reached only when no registration sheet is open. Otherwise the options passed in are
    // dropped, and the open wizard keeps the ones it was made with along with everything typed so
    // far.
    auto* wizard = new RegistrationWizard(context, std::move(options));
    NuvexSheetOptions sheet;
    sheet.isDismissible = true;
    sheet.useRootNavigator = true;
    flow_sheet::show(QStringLiteral("registration"), wizard, context, sheet);
}

// ---- wizard -------------------------------------------------------------------------------------

RegistrationWizard::RegistrationWizard(QWidget* opener, RegistrationWizardOptions options, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_options(std::move(options))
{
    setObjectName(QStringLiteral("registrationWizard"));
    // Controllers are found by int(Field), so the list needs one entry for each value from 0 to
    // Confirmation, in order. A field added after Confirmation would get no controller unless this
    // bound moves too.
    for (int i = 0; i <= int(Field::Confirmation); ++i)
        m_controllers.append(new NuvexTextController({}, this));
    // The check receives a function instead of a text, so it can read what the field holds at the
    // moment it asks. Its changed signal leads to refresh(), which redraws the status line below
    // the user name.
    m_usernameCheck = new UsernameCheck([this] { return controller(Field::Username)->text(); }, this);
    connect(m_usernameCheck, &UsernameCheck::changed, this, [this] { refresh(); });

    const AppLocalizations& l = AppLocalizations::of(opener ? opener : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 8, 20, 16);
    outer->setSpacing(0);
    outer->addWidget(textLabel(l.t(QStringLiteral("create_account")), 28, 700, this));
    outer->addSpacing(12);
    m_bars = new RegistrationStepBars(this);
    outer->addWidget(m_bars);
    outer->addSpacing(8);
    m_caption = textLabel({}, 12, 400, this);
    setLabelColor(m_caption, NuvexTheme::hintColor(this, 0.6));
    outer->addWidget(m_caption);
    outer->addSpacing(8);

    m_strip = new QWidget(this);
    // The strip has no layout, since layoutPages() places the pages by hand. The pages therefore
    // lend it no minimum height, and one has to be set here.
    m_strip->setMinimumHeight(200);
    // The order of the list is the order of the steps, and refresh() looks for the phone slot in
    // page 0 and the tax slot in page 2. The controllers and m_strip must exist by now: the
    // builders use the former, and wrapPage() makes the latter the parent of every page.
    m_pages = {wrapPage(buildPersonalStep()), wrapPage(buildAddressStep()), wrapPage(buildBusinessStep()),
               wrapPage(buildCredentialsStep())};
    outer->addWidget(m_strip, 1);
    outer->addSpacing(12);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    m_back = new NuvexButton({.label = l.t(QStringLiteral("cancel")), .onPressed = [this] { pressBack(); },
                              .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 48});
    m_primary = new NuvexButton({.label = l.t(QStringLiteral("continue")), .onPressed = [this] { pressContinue(); },
                                 .width = NuvexButton::unboundedWidth, .height = 48});
    m_primary->setObjectName(QStringLiteral("registrationPrimary"));
    bar->addWidget(m_back, 1);
    bar->addWidget(m_primary, 2);
    outer->addLayout(bar);

    // Comes last because it writes to the caption, bars, buttons and rows made above without
    // testing them. It also creates the phone and tax fields, for which the pages so far hold only
    // empty slots.
    refresh();
}

RegistrationWizard::~RegistrationWizard()
{
    // A pending check must not outlive the wizard.
    m_usernameCheck->cancel();
}

NuvexTextController* RegistrationWizard::controller(Field f) const
{
    return m_controllers.value(int(f));
}

// Null for a field that has not been built yet. The phone and tax fields are replaced when the
// country changes their texts, so ask for the pointer each time instead of keeping it.
NuvexTextField* RegistrationWizard::field(Field f) const
{
    return m_fields.value(int(f));
}

const UsernameState& RegistrationWizard::usernameState() const
{
    return m_usernameCheck->state();
}

QString RegistrationWizard::selectedDial() const
{
    return countryByIso(m_iso).dial;
}

QString RegistrationWizard::selectedCountryName() const
{
    return countryDisplayName(countryByIso(m_iso), AppLocalizations::of(m_opener ? m_opener.data() : this));
}

// Takes a snapshot of everything entered, used both to validate a step and to build the request.
// Texts are copied as typed, blanks included, so trimming is left to whoever reads them. A new
// input has to be added here, or validation and request will not see it.
Form RegistrationWizard::form() const
{
    Form f;
    f.firstName = controller(Field::FirstName)->text();
    f.lastName = controller(Field::LastName)->text();
    f.email = controller(Field::Email)->text();
    f.phone = controller(Field::Phone)->text();
    f.street = controller(Field::Street)->text();
    f.houseNumber = controller(Field::HouseNumber)->text();
    f.postalCode = controller(Field::PostalCode)->text();
    f.city = controller(Field::City)->text();
    f.businessName = controller(Field::BusinessName)->text();
    f.website = controller(Field::Website)->text();
    f.description = controller(Field::Description)->text();
    f.taxId = controller(Field::TaxId)->text();
    f.username = controller(Field::Username)->text();
    f.password = controller(Field::Password)->text();
    f.confirmation = controller(Field::Confirmation)->text();
    f.birthDate = m_birthDate;
    f.iso = m_iso;
    f.businessSize = m_businessSize;
    f.profileImage = m_profileImage;
    return f;
}

int RegistrationWizard::maxLengthOf(Field f)
{
    // The server's limits for the same fields; longer texts it refuses.
    switch (f) {
    case Field::FirstName:
    case Field::LastName: return 50;
    case Field::Email: return 254;
    case Field::Phone: return 14;
    case Field::Street: return 100;
    case Field::HouseNumber:
    case Field::PostalCode: return 20;
    case Field::City: return 100;
    case Field::BusinessName: return 100;
    case Field::Website: return 200;
    case Field::Description: return 1000;
    case Field::TaxId: return 40;
    case Field::Username: return 30;
    case Field::Password:
    case Field::Confirmation: return 128;
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point out a new field; until it gets a case, the kit's general line limit applies.
    return NuvexTextField::kDefaultLineLimit;
}

// Builds the plain text fields of the first three steps and files each under its Field for
// field(). Phone, tax id, user name and the passwords need labels, filters or an eye button and
// are built elsewhere, but they use the same controllers and the same map.
NuvexTextField* RegistrationWizard::addField(QWidget* page, Field f, const QString& hint, int lines)
{
    NuvexTextFieldParams p;
    p.controller = controller(f);
    p.hintText = hint;
    p.maxLength = maxLengthOf(f);
    p.counterText = QString();
    p.maxLines = lines;
    // A multi-line field gets the same minimum as maximum, so the description, built with 3, keeps
    // the height of three lines even when empty; single-line fields leave the minimum unset.
    p.minLines = lines > 1 ? std::optional<int>(lines) : std::nullopt;
    switch (f) {
    case Field::FirstName:
    case Field::LastName:
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Person, 22, {}};
        p.keyboardType = NuvexKeyboardType::Name;
        break;
    case Field::Email:
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Mail, 22, {}};
        p.keyboardType = NuvexKeyboardType::Email;
        break;
    case Field::Street:
    case Field::HouseNumber:
    case Field::PostalCode:
    case Field::City:
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Pin, 22, {}};
        p.keyboardType = NuvexKeyboardType::StreetAddress;
        break;
    case Field::BusinessName:
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Info, 22, {}};
        p.textCapitalization = NuvexCapitalization::Words;
        break;
    case Field::Website:
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Globe, 22, {}};
        p.keyboardType = NuvexKeyboardType::Url;
        break;
    case Field::Description:
        p.keyboardType = NuvexKeyboardType::Multiline;
        p.textCapitalization = NuvexCapitalization::Sentences;
        break;
    default:
        break;
    }
    auto* fieldWidget = new NuvexTextField(p, page);
    m_fields.insert(int(f), fieldWidget);
    return fieldWidget;
}

// Puts a step into its own vertical scroller, so that a low window scrolls the page and leaves the
// button bar in place. The scroller takes ownership of content and itself belongs to m_strip,
// which therefore has to exist first.
QWidget* RegistrationWizard::wrapPage(QWidget* content)
{
    auto* area = new QScrollArea(m_strip);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // Undoes the background filling that setWidget() has just switched on, so the order of these
    // lines matters.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(area);
    return area;
}

QWidget* RegistrationWizard::buildPersonalStep()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 4, 4, 4);
    v->setSpacing(0);
    v->addWidget(sectionHeader(l.t(QStringLiteral("personal_information")), page));
    v->addSpacing(16);
    // The handler drops the task that pickPhoto() returns. A QCoro task starts running at once and
    // carries on without its handle, which is why the coroutines here guard themselves with a
    // QPointer instead of relying on the caller.
    auto* photo = new PhotoCircle([this] { pickPhoto(); }, page);
    m_photo = photo;
    v->addWidget(photo, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    v->addWidget(addField(page, Field::FirstName, l.t(QStringLiteral("first_name"))));
    v->addSpacing(16);
    v->addWidget(addField(page, Field::LastName, l.t(QStringLiteral("last_name"))));
    v->addSpacing(16);
    m_birthRow = NuvexListTile::navigation(toolkit::Glyph::Info, [this] { openDatePicker(); },
                                           l.t(QStringLiteral("select_birth_date")), QMarginsF(12, 12, 12, 12),
                                           l.optionalMarker(), page);
    v->addWidget(m_birthRow);
    v->addSpacing(20);
    v->addWidget(sectionHeader(l.t(QStringLiteral("contact_information")), page));
    v->addSpacing(16);
    v->addWidget(addField(page, Field::Email, l.t(QStringLiteral("email_address"))));
    v->addSpacing(16);

    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(8);
    auto* dialBox = new QFrame(page);
    dialBox->setObjectName(QStringLiteral("dialButton"));
    dialBox->setFixedSize(124, 52);
    // The selector ties the style to this frame by its object name. Without it the background and
    // rounding would pass on to the label inside. HexArgb keeps the tint's transparency, which the
    // plain colour name would lose.
    dialBox->setStyleSheet(QStringLiteral("#dialButton { background: %1; border-radius: 10px; }")
                               .arg(NuvexTheme::surfaceTint(this, 0.06).name(QColor::HexArgb)));
    auto* dialLayout = new QHBoxLayout(dialBox);
    dialLayout->setContentsMargins(0, 0, 0, 0);
    m_dialLabel = new QLabel(dialBox);
    // Opens the same picker as the country row on the address page, only with dialling codes
    // shown. Both set the one m_iso, so a code chosen here also changes the country of the address
    // and the tax texts.
    auto* dialTap = new NuvexTap(m_dialLabel, {.onTap = [this] { openCountryPicker(true); }}, dialBox);
    dialLayout->addWidget(dialTap);
    m_dialButton = dialBox;
    phoneRow->addWidget(dialBox, 0, Qt::AlignBottom);
    // An empty holder: refresh() finds it by its object name and puts the phone field in, because
    // that field's hint carries the dialling prefix and the field is built anew when the prefix
    // changes. Renaming the holder here alone would leave the page without a phone field.
    auto* phoneSlot = new QWidget(page);
    phoneSlot->setObjectName(QStringLiteral("phoneSlot"));
    auto* slotLayout = new QVBoxLayout(phoneSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    phoneRow->addWidget(phoneSlot, 1);
    v->addLayout(phoneRow);
    v->addSpacing(16);
    auto* note = textLabel(l.t(QStringLiteral("optional_fields_are_marked_with_optional")), 12, 400, page);
    setLabelColor(note, NuvexTheme::hintColor(this, 0.6));
    v->addWidget(note);
    v->addStretch(1);
    return page;
}

QWidget* RegistrationWizard::buildAddressStep()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 4, 4, 4);
    v->setSpacing(0);
    v->addWidget(sectionHeader(l.t(QStringLiteral("address")), page));
    v->addSpacing(16);
    // The title given here is only the starting value; refresh() writes it again whenever the
    // country changes.
    m_countryRow = NuvexListTile::navigation(toolkit::Glyph::Globe, [this] { openCountryPicker(false); },
                                             selectedCountryName(), QMarginsF(12, 12, 12, 12), {}, page);
    v->addWidget(m_countryRow);
    v->addSpacing(16);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(12);
    row1->addWidget(addField(page, Field::Street, l.t(QStringLiteral("street"))), 2);
    row1->addWidget(addField(page, Field::HouseNumber, l.t(QStringLiteral("house_number"))), 1);
    v->addLayout(row1);
    v->addSpacing(16);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(12);
    row2->addWidget(addField(page, Field::PostalCode, l.t(QStringLiteral("zip_code"))), 2);
    row2->addWidget(addField(page, Field::City, l.t(QStringLiteral("city"))), 3);
    v->addLayout(row2);
    v->addStretch(1);
    return page;
}

QWidget* RegistrationWizard::buildBusinessStep()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 4, 4, 4);
    v->setSpacing(0);
    v->addWidget(sectionHeader(l.t(QStringLiteral("business_information")), page));
    v->addSpacing(16);
    v->addWidget(addField(page, Field::BusinessName, l.t(QStringLiteral("business_name"))));
    v->addSpacing(16);
    v->addWidget(addField(page, Field::Website, l.t(QStringLiteral("registration_company_website_optional"))));
    v->addSpacing(16);
    v->addWidget(addField(page, Field::Description, l.t(QStringLiteral("registration_company_description_optional")), 3));
    v->addSpacing(16);
    // Built with an empty title, as refresh() composes it from the label and the size currently
    // chosen.
    m_sizeRow = NuvexListTile::navigation(toolkit::Glyph::Person, [this] { openSizePicker(); }, {},
                                          QMarginsF(12, 12, 12, 12), {}, page);
    v->addWidget(m_sizeRow);
    v->addSpacing(16);
    // Holder for the tax field, filled by refresh() in the same way as the phone slot, since label
    // and hint depend on the country.
    auto* taxSlot = new QWidget(page);
    taxSlot->setObjectName(QStringLiteral("taxSlot"));
    auto* slotLayout = new QVBoxLayout(taxSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(taxSlot);
    v->addSpacing(8);
    m_taxNote = textLabel({}, 12, 400, page);
    setLabelColor(m_taxNote, NuvexTheme::hintColor(this, 0.6));
    v->addWidget(m_taxNote);
    v->addStretch(1);
    return page;
}

QWidget* RegistrationWizard::buildCredentialsStep()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 4, 4, 4);
    v->setSpacing(0);
    v->addWidget(sectionHeader(l.t(QStringLiteral("login_credentials")), page));
    v->addSpacing(16);
    auto* user = NuvexTextField::withLabel(controller(Field::Username), l.t(QStringLiteral("username")),
                                           {&filterUsernameInput}, NuvexKeyboardType::Text,
                                           l.t(QStringLiteral("username")),
                                           NuvexPrefixIcon{toolkit::Glyph::Person, 22, {}}, false,
                                           [this](const QString& t) { onUsernameChanged(t); }, page);
    // withLabel() returns a wrapper around label and input. The map stores the inner field, so
    // that field() gives the same kind of widget for every entry.
    m_fields.insert(int(Field::Username), user->field());
    v->addWidget(user);
    v->addSpacing(6);
    m_usernameStatus = textLabel({}, 12, 400, page);
    v->addWidget(m_usernameStatus);
    v->addSpacing(16);

    // Captures by reference, which holds because the lambda is called only within this function.
    // The press handler inside outlives it and so copies its pointers; visible points to a member
    // of the wizard, which also owns the field.
    const auto passwordField = [&](Field f, const QString& hint, bool* visible) {
        auto* eye = NuvexButton::icon(toolkit::Glyph::Eye, {}, 38, true);
        eye->setAccessibleName(AppLocalizations::of(this).a11yShowPassword());
        NuvexTextFieldParams p;
        p.controller = controller(f);
        p.hintText = hint;
        p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, 22, {}};
        p.suffixIcon = eye;
        p.obscureText = true;
        p.maxLength = maxLengthOf(f);
        p.counterText = QString();
        auto* w = new NuvexTextField(p, page);
        NuvexAccessibility::setChecked(eye, *visible);
        eye->setOnPressed([w, visible, eye] {
            *visible = !*visible;
            w->setObscureText(!*visible);
            NuvexAccessibility::setChecked(eye, *visible);
            // Swaps the icon by handing over a full new set of parameters. The present handler is
            // passed on with it, as a set without one would leave the eye button dead after its
            // first press.
            eye->setParams({.label = {}, .onPressed = eye->params().onPressed,
                            .icon = *visible ? toolkit::Glyph::EyeOff : toolkit::Glyph::Eye, .isSecondary = true,
                            .height = 38});
        });
        m_fields.insert(int(f), w);
        return w;
    };
    v->addWidget(passwordField(Field::Password, l.t(QStringLiteral("password")), &m_passwordVisible));
    v->addSpacing(16);
    v->addWidget(passwordField(Field::Confirmation, l.t(QStringLiteral("confirm_password")), &m_confirmVisible));
    v->addStretch(1);
    return page;
}

// Asks for 85 percent of the height of the opener's window, so 1000 gives 850. When the opener is
// gone, the wizard's own window is measured instead.
QSize RegistrationWizard::sizeHint() const
{
    const QWidget* place = m_opener ? m_opener.data() : this;
    return {480, int(windowHeight(place) * 0.85)};
}

// The pages follow the strip's size only through this call, as no layout moves them.
void RegistrationWizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

// Places the pages side by side, shifted by m_offset, which counts in pages and is fractional
// during a slide. With a width of 400 and an offset of 0.5, page 0 lies at -200 and page 1 at 200.
void RegistrationWizard::layoutPages()
{
    const int w = m_strip->width(), h = m_strip->height();
    for (int i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->setGeometry(int(std::lround((i - m_offset) * w)), 0, w, h);
        // Pages a full width or more away are hidden. At rest only the current page is left
        // visible, which also keeps the Tab key from moving into fields of other steps.
        m_pages[i]->setVisible(std::abs(i - m_offset) < 1.0);
    }
}

// Moves to a step, clamped to the existing ones. m_step changes at once, while m_offset catches up
// during the slide; validation, caption and buttons therefore already belong to the new step when
// the movement begins.
void RegistrationWizard::goTo(int step, bool animated)
{
    m_step = std::clamp(step, 0, stepCount - 1);
    // A slide still running would go on writing m_offset against the new one, so it is stopped
    // first.
    if (m_slide)
        m_slide->stop();
    // Starts from where the pages are now, not from the former step: Back pressed at offset 0.4 on
    // the way to page 1 slides from 0.4 to 0 without a jump.
    const qreal from = m_offset, to = m_step;
    if (animated) {
        m_slide = toolkit::animate(this, slideMs, toolkit::curves::easeOut(), [this, from, to](qreal t) {
            m_offset = from + (to - from) * t;
            layoutPages();
        });
    } else {
        m_offset = to;
        layoutPages();
    }
    refresh();
    emit stepChanged(m_step);
}

void RegistrationWizard::showStepForTesting(int step)
{
    goTo(step, false);
}

// Going back validates nothing and keeps all entries. On the first step, where the button reads as
// cancel, it closes the sheet. Nothing happens while a request is running.
void RegistrationWizard::pressBack()
{
    if (m_submitting)
        return;
    if (m_step == 0) {
        NuvexBottomSheet::hide(this);
        return;
    }
    goTo(m_step - 1, true);
}

void RegistrationWizard::pressContinue()
{
    if (m_submitting)
        return;
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    // Only the step on show is checked, and a message keeps the user on it. Later steps can thus
    // rely on the earlier ones having passed when they were left.
    if (const auto message = validateStep(m_step, form(), usernameState(), l)) {
        TopNotification::error(this, *message);
        return;
    }
    if (m_step == stepCount - 1) {
        submitRegistration();
        return;
    }
    goTo(m_step + 1, true);
}

// Sends the registration: validates the last step, waits for the user name to be confirmed, then
// waits for the server. On success the wizard closes and e-mail verification opens from the
// opener; on refusal or exception it stays open with its entries and shows one sentence. Each wait
// may outlast the sheet, so self is tested before a member is touched again.
QCoro::Task<void> RegistrationWizard::submitRegistration()
{
    QPointer<RegistrationWizard> self(this);
    QPointer<QWidget> opener = m_opener;
    const AppLocalizations& l0 = AppLocalizations::of(opener ? opener.data() : this);
    // The step is validated here as well, so a call that does not come from pressContinue() is
    // held to the same rules.
    if (const auto message = validateStep(m_step, form(), usernameState(), l0)) {
        TopNotification::error(this, *message);
        co_return;
    }
    const std::optional<QString> refusal = co_await m_usernameCheck->ensureAvailable();
    if (!self)
        co_return;
    // The refusal is a text key, not a finished sentence, so it is translated here in the language
    // found from the opener.
    if (refusal) {
        TopNotification::error(this, AppLocalizations::of(opener ? opener.data() : this).t(*refusal));
        co_return;
    }
    // The values are read once, before the request goes out.
    const Form values = form();
    // From here on Back and Continue do nothing: both test this flag, and refresh() takes their
    // handlers away and shows the button as busy. Every path that leaves the wizard open has to
    // clear it again.
    m_submitting = true;
    refresh();
    // Filled both by a refused reply and by an exception. Success and a vanished wizard return
    // early, so it holds a value by the time it is read at the end.
    std::optional<QString> failure;
    try {
        ApiRegistration request = buildRegistration(values);
        const signin::AccountAnswer reply = co_await session_api::registerUser(std::move(request));
        if (!self)
            co_return;
        if (reply.ok) {
            // form() keeps the address as typed, so blanks are removed before it goes to the
            // verification sheet.
            const QString email = values.email.trimmed();
            // The next sheet and the notification need a widget that stays, and the wizard is
            // closing. If the opener has gone too, the account has been registered but neither of
            // them appears.
            QWidget* place = opener ? opener.data() : nullptr;
            m_submitting = false;
            NuvexBottomSheet::hide(this);
            if (place) {
                EmailVerificationModal::open(place, email);
                TopNotification::success(place, AppLocalizations::of(place).t(QStringLiteral("verification_code_sent")));
            }
            co_return;
        }
        const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
        const QString bare = l.t(QStringLiteral("registration_failed"));
        const QString sentence = signin::replySentence(reply.message, bare, l);
        // When there is nothing more precise to say, the sentence equals the general one; wrapping
        // it would give the same statement twice in one message.
        failure = sentence == bare ? bare : l.registrationFailedWithMessage(sentence);
    } catch (const std::exception& e) {
        // The sheet may be gone by now: the program's language, not the sheet's.
        const AppLocalizations& l = AppLocalizations::current();
        const QString bare = l.t(QStringLiteral("registration_failed"));
        const QString sentence = signin::failureSentence(e, l, bare);
        failure = sentence == bare ? bare : l.registrationFailedWithMessage(sentence);
    }
    // Needed for the exception path, which arrives here without having tested self; the reply path
    // did so right after its wait.
    if (!self)
        co_return;
    m_submitting = false;
    refresh();
    qDebug().noquote() << "❌ Registration failed:" << *failure;
    TopNotification::error(this, *failure);
}

// Takes the raw bytes of an image file. The photo changes only if they can be prepared: a failure
// shows the reason, returns false and leaves an earlier photo in place.
bool RegistrationWizard::applyPhotoBytes(const QByteArray& bytes)
{
    const profile_image::Prepared prepared = profile_image::prepare(bytes);
    if (!prepared.dataUrl) {
        TopNotification::error(this, prepared.error);
        return false;
    }
    m_profileImage = prepared.dataUrl;
    refreshPhoto();
    return true;
}

QCoro::Task<void> RegistrationWizard::pickPhoto()
{
    QPointer<RegistrationWizard> self(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await RegistrationWizardModal::imagePicker()(this);
    } catch (const std::exception& e) {
        // An exception from the picker is only logged. Nothing of the wizard is touched on this
        // path, so self need not be tested first.
        qDebug().noquote() << "❌ Image picker failed:" << e.what();
        co_return;
    }
    // No value means that the choice was called off, and the former photo stays. An empty array
    // does pass, so that applyPhotoBytes() can report the unreadable file.
    if (!self || !bytes)
        co_return;
    self->applyPhotoBytes(*bytes);
}

void RegistrationWizard::refreshPhoto()
{
    // The cast relies on buildPersonalStep(), which stores a PhotoCircle in m_photo; another kind
    // of widget there would make it undefined behaviour. The preview is decoded from the prepared
    // data that form() hands on, so the user sees the picture as it will be sent.
    auto* circle = static_cast<PhotoCircle*>(m_photo);
    circle->setImage(m_profileImage ? profile_image::decodeDataUrl(*m_profileImage) : QImage());
}

void RegistrationWizard::selectCountry(const QString& iso)
{
    // Stores the code of the table entry found, not the argument, so m_iso holds a code from the
    // country table whatever was passed in.
    m_iso = countryByIso(iso).iso;
    // Cut and regroup a number already typed for the new country.
    const QString phone = controller(Field::Phone)->text();
    const QString formatted = formatPhoneForCountry(phone, m_iso);
    if (formatted != phone)
        controller(Field::Phone)->setText(formatted);
    // Comes after m_iso is set, since the prefix, phone hint, tax texts and country row are all
    // derived from it.
    refresh();
}

void RegistrationWizard::setBusinessSize(const QString& size)
{
    m_businessSize = size;
    refresh();
}

void RegistrationWizard::setBirthDate(const QDate& date)
{
    m_birthDate = date;
    refresh();
}

// Regroups the number for the chosen country while it is being typed. The text is written back
// only if formatting changed it, so should setText() report back here, an already formatted number
// ends the round.
void RegistrationWizard::onPhoneChanged(const QString& text)
{
    const QString formatted = formatPhoneForCountry(text, m_iso);
    if (formatted != text) {
        controller(Field::Phone)->setText(formatted);
        // Replacing the text does not keep the cursor behind the digit just typed, so it is put at
        // the end.
        if (NuvexTextField* f = m_phoneField ? m_phoneField->field() : nullptr; f && f->lineEdit())
            f->lineEdit()->setCursorPosition(int(formatted.size()));
    }
}

void RegistrationWizard::onTaxChanged(const QString& text)
{
    // Only US numbers are grouped during typing; for other countries the text stays as the input
    // filter let it through.
    if (m_iso != QLatin1String("US"))
        return;
    const QString formatted = formatUsTaxIdWhileTyping(text);
    if (formatted != text) {
        controller(Field::TaxId)->setText(formatted);
        if (NuvexTextField* f = m_taxField ? m_taxField->field() : nullptr; f && f->lineEdit())
            f->lineEdit()->setCursorPosition(int(formatted.size()));
    }
}

// Turns the name into lower case in the field itself, so typing "Anna" shows "anna", and then
// schedules the availability check with that same text. The user therefore sees exactly the name
// that is being checked.
void RegistrationWizard::onUsernameChanged(const QString& text)
{
    const QString lower = text.toLower();
    if (lower != text) {
        controller(Field::Username)->setText(lower);
        if (NuvexTextField* f = field(Field::Username); f && f->lineEdit())
            f->lineEdit()->setCursorPosition(int(lower.size()));
    }
    m_usernameCheck->schedule(lower);
}

QString RegistrationWizard::stepCaption() const
{
    return m_caption->text();
}

QString RegistrationWizard::usernameStatusText() const
{
    return m_usernameStatus->text();
}

QString RegistrationWizard::taxLabelText() const
{
    return m_taxField ? m_taxField->labelWidget()->text() : QString();
}

QString RegistrationWizard::taxNoteText() const
{
    return m_taxNote->text();
}

QString RegistrationWizard::countryRowTitle() const
{
    return m_countryRow->titleLabel()->text();
}

qreal RegistrationWizard::stepBarFill(int index) const { return m_bars->fill(index); }

QVariantAnimation* RegistrationWizard::stepBarAnimation(int index) const { return m_bars->animation(index); }

QString RegistrationWizard::birthDateTitle() const
{
    return m_birthRow->titleLabel()->text();
}

QString RegistrationWizard::phoneHint() const
{
    return m_phoneField ? m_phoneField->field()->params().hintText : QString();
}

// Brings all changeable widgets in line with the members: step, country, dates, size, busy flag
// and user-name check. It can be called repeatedly and has to follow each change to one of them.
// It also runs while the user types, whenever the name check reports, so nothing here may disturb
// a field without need.
void RegistrationWizard::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    const Country& country = countryByIso(m_iso);
    // Steps count from 0 in the code and from 1 in the caption.
    m_caption->setText(l.registrationStepOfTotal(m_step + 1));
    m_bars->setStep(m_step);

    m_back->setLabel(m_step == 0 ? l.t(QStringLiteral("cancel")) : l.t(QStringLiteral("registration_back")));
    m_back->setOnPressed(m_submitting ? std::function<void()>{} : [this] { pressBack(); });
    // The busy text can appear only on the last step, as that is where the request starts; the
    // earlier steps always read as continue.
    const QString primary = m_step < stepCount - 1 ? l.t(QStringLiteral("continue"))
                            : m_submitting         ? l.t(QStringLiteral("creating"))
                                                   : l.t(QStringLiteral("create_account"));
    m_primary->setLabel(primary);
    m_primary->setOnPressed(m_submitting ? std::function<void()>{} : [this] { pressContinue(); });

    // Birth date row.
    if (m_birthDate) {
        // The date is written with the opener's formatter if one was passed, otherwise in the
        // program's own form. Without a date the row keeps the prompt it was built with.
        m_birthRow->titleLabel()->setText(m_options.formatDate ? m_options.formatDate(*m_birthDate)
                                                               : date_text::day(*m_birthDate));
        if (m_birthRow->subtitleLabel())
            m_birthRow->subtitleLabel()->setText(l.t(QStringLiteral("birth_date")));
    }

    // Dialling prefix and the phone field whose hint names it.
    m_dialLabel->setText(country.flag + QLatin1Char(' ') + country.dial + QStringLiteral("  ▾"));
    m_dialLabel->setFont(toolkit::scaledFont(this, toolkit::TextStyle{15, 600, {}}));
    m_dialLabel->setAlignment(Qt::AlignCenter);
    const QString phoneHintText = l.registrationPhoneHintWithPrefix(country.dial);
    // The field is rebuilt only when its hint would differ. Doing so on every call would take
    // focus and cursor away in the middle of typing; countries sharing a prefix keep the same
    // field.
    if (!m_phoneField || m_phoneField->field()->params().hintText != phoneHintText) {
        auto* slot = m_pages.isEmpty() ? nullptr : m_pages[0]->findChild<QWidget*>(QStringLiteral("phoneSlot"));
        if (slot) {
            // Deleting the old widget loses no input: the text belongs to the controller, which
            // the wizard owns, and the new field is attached to that controller again.
            delete m_phoneField;
            m_phoneField = NuvexTextField::withLabel(controller(Field::Phone), phoneHintText, {&filterPhoneInput},
                                                     NuvexKeyboardType::Phone,
                                                     // Required, so unmarked: only optional fields carry a mark.
                                                     l.t(QStringLiteral("phone_number")),
                                                     NuvexPrefixIcon{toolkit::Glyph::Phone, 22, {}}, false,
                                                     [this](const QString& t) { onPhoneChanged(t); }, slot);
            slot->layout()->addWidget(m_phoneField);
            // Replaces the former entry, which would otherwise point to the deleted field.
            m_fields.insert(int(Field::Phone), m_phoneField->field());
        }
    }

    m_countryRow->titleLabel()->setText(countryDisplayName(country, l));
    m_sizeRow->titleLabel()->setText(l.t(QStringLiteral("registration_company_size")) + QStringLiteral(": ") +
                                     m_businessSize);

    // Tax id: label and hint follow the country.
    const QString taxLabel = l.optionalFieldLabel(l.t(taxLabelKey(m_iso)));
    const QString taxHint = l.t(taxHintKey(m_iso));
    // Label and hint are both compared, as either may change with the country. If neither does,
    // the field stays, and with it the focus.
    if (!m_taxField || m_taxField->labelWidget()->text() != taxLabel ||
        m_taxField->field()->params().hintText != taxHint) {
        auto* slot = m_pages.size() > 2 ? m_pages[2]->findChild<QWidget*>(QStringLiteral("taxSlot")) : nullptr;
        if (slot) {
            delete m_taxField;
            m_taxField = NuvexTextField::withLabel(controller(Field::TaxId), taxHint, {&filterTaxIdInput},
                                                   NuvexKeyboardType::Text, taxLabel,
                                                   NuvexPrefixIcon{toolkit::Glyph::Info, 22, {}}, false,
                                                   [this](const QString& t) { onTaxChanged(t); }, slot);
            slot->layout()->addWidget(m_taxField);
            m_fields.insert(int(Field::TaxId), m_taxField->field());
        }
    }
    m_taxNote->setText(m_iso == QLatin1String("DE") ? l.t(QStringLiteral("registration_tax_de_note"))
                                                    : l.t(QStringLiteral("registration_tax_generic_note")));

    // User-name status line.
    const UsernameState& u = usernameState();
    // An answer counts only for the name it was given for. If "anna" was found free and the field
    // now holds "annab", lastChecked differs and the old answer is no longer shown.
    const QString typed = normalizedUsername(controller(Field::Username)->text());
    if (u.checking) {
        m_usernameStatus->setText(l.t(QStringLiteral("checking_username")));
        setLabelColor(m_usernameStatus, NuvexTheme::hintColor(this, 0.6));
    } else if (u.lastChecked == typed && u.available == true) {
        m_usernameStatus->setText(l.t(QStringLiteral("username_available")));
        setLabelColor(m_usernameStatus, QColor(0xFF34C759));
    } else if (u.lastChecked == typed && u.available == false) {
        m_usernameStatus->setText(l.t(QStringLiteral("username_already_taken")));
        setLabelColor(m_usernameStatus, QColor(0xFFFF3B30));
    } else {
        // No answer fits the present text, so the line claims nothing.
        m_usernameStatus->clear();
    }
    // A hidden label takes no room in the layout, so the page shows no blank line while there is
    // nothing to report.
    m_usernameStatus->setVisible(!m_usernameStatus->text().isEmpty());
}

// ---- pickers ------------------------------------------------------------------------------------

QCoro::Task<void> RegistrationWizard::openCountryPicker(bool withDialCodes)
{
    // Serves two buttons: the dialling code and the country row, which differ only in the title
    // and in whether codes are shown. A tapped row pops the sheet with its ISO code, the wait
    // below returns that code, and selectCountry() applies it.
    QPointer<RegistrationWizard> self(this);
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    const QString title = l.t(withDialCodes ? QStringLiteral("country_code") : QStringLiteral("country"));
    QWidget* sheet = pickerSheet(title, 24, [&](QWidget* body, QVBoxLayout* list) {
        for (const Country& c : countries()) {
            // The tap handler keeps its own copy of the code, as it runs long after this loop and
            // the locals around it have ended.
            const QString iso = c.iso;
            NuvexListTile* row = nullptr;
            row = optionRow(countryDisplayName(c, l), withDialCodes ? c.dial : QString(), c.flag,
                            [body, iso] { toolkit::PageStack::popFrom(body, QVariant(iso)); }, this, body);
            row->setObjectName(QStringLiteral("country_") + iso);
            list->addWidget(row);
        }
    });
    NuvexSheetOptions options;
    // At most 70 percent of the window's height, so 1000 allows 700; longer lists scroll inside
    // the sheet.
    options.maxHeight = windowHeight(this) * 0.7;
    options.useRootNavigator = true;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, options);
    // A sheet closed without a choice brings no valid value, and the country stays as it was. self
    // is tested first, because the wizard may have closed along with the picker.
    if (!self || !result || !result->isValid())
        co_return;
    self->selectCountry(result->toString());
}

// Offers the company sizes in the same way as the country list, with a check mark on the current
// one. The tapped size comes back as the sheet's result and is stored by setBusinessSize().
QCoro::Task<void> RegistrationWizard::openSizePicker()
{
    QPointer<RegistrationWizard> self(this);
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    const QString current = m_businessSize;
    QWidget* sheet = pickerSheet(l.t(QStringLiteral("registration_company_size")), 24, [&](QWidget* body, QVBoxLayout* list) {
        for (const QString& size : companySizes()) {
            NuvexListTileParams p;
            p.title = size;
            if (size == current)
                p.trailing = new NuvexIcon(toolkit::Glyph::Check, 20, QColor(0xFF34C759), body);
            // body tells the page stack which sheet to close, and size is copied because the
            // handler outlives the loop.
            p.onTap = [body, size] { toolkit::PageStack::popFrom(body, QVariant(size)); };
            auto* row = new NuvexListTile(p, body);
            row->setObjectName(QStringLiteral("size_") + size);
            list->addWidget(row);
        }
    });
    NuvexSheetOptions options;
    options.maxHeight = windowHeight(this) * 0.55;
    options.useRootNavigator = true;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, options);
    if (!self || !result || !result->isValid())
        co_return;
    self->setBusinessSize(result->toString());
}

QString RegistrationWizard::birthDatePattern() const
{
    // The row writes dates through the home page's formatter; a probe date tells its pattern.
    if (!m_options.formatDate)
        return QStringLiteral("dd.MM.yyyy");
    // Formats a known date and reads the pattern off the result. Year, month and day share no
    // digits, so the replacements cannot be confused: "22/11/2033" becomes "22/11/yyyy", then
    // "22/MM/yyyy", then "dd/MM/yyyy". A probe with equal day and month would not tell their
    // order.
    QString probe = m_options.formatDate(QDate(2033, 11, 22));
    probe.replace(QLatin1String("2033"), QLatin1String("yyyy"));
    probe.replace(QLatin1String("11"), QLatin1String("MM"));
    probe.replace(QLatin1String("22"), QLatin1String("dd"));
    return NuvexDateField::normalisedPattern(probe);
}

// Shows a sheet with one date field and a Done button. Only Done returns a date; closing the sheet
// in another way leaves the birth date as it was.
QCoro::Task<void> RegistrationWizard::openDatePicker()
{
    QPointer<RegistrationWizard> self(this);
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    // Eighteen years of 365 days before now when no date is chosen yet.
    const QDate start = m_birthDate.value_or(QDateTime::currentDateTime().addSecs(-567648000).date());
    auto* sheet = new QWidget;
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(16, 8, 16, 16);
    auto* head = new QHBoxLayout;
    head->addWidget(textLabel(l.t(QStringLiteral("select_birth_date")), 20, 700, sheet), 1);
    // Typed in the user's date pattern, or picked by year, month and day.
    NuvexDateFieldParams params;
    // Typing uses the same pattern as the row's display, so a date can be entered the way it will
    // be shown.
    params.pattern = birthDatePattern();
    params.hintText = l.t(QStringLiteral("select_birth_date"));
    params.locale = l.locale().toQLocale();
    params.formatText = l.t(QStringLiteral("invalid_date_format"));
    params.invalidText = l.t(QStringLiteral("invalid_date"));
    params.futureText = l.t(QStringLiteral("date_in_future"));
    params.accessibleName = l.t(QStringLiteral("birth_date"));
    auto* field = new NuvexDateField(params, sheet);
    field->setObjectName(QStringLiteral("birthDateField"));
    // The date chosen before, or the default start, goes in before the picker is opened.
    field->setDate(start);
    field->openPicker();
    // Done first has the field accept its text. An accepted but empty field returns an invalid
    // QVariant, which the test after the wait treats like a dismissed sheet, so an earlier birth
    // date remains.
    auto* done = new NuvexButton({.label = l.t(QStringLiteral("done")),
                                  .onPressed = [sheet, field] {
                                      // A refused text stays with its sentence; the sheet stays open.
                                      if (!field->commitText())
                                          return;
                                      toolkit::PageStack::popFrom(sheet, field->date() ? QVariant(*field->date()) : QVariant());
                                  },
                                  .isSecondary = true, .height = 36});
    done->setObjectName(QStringLiteral("birthDateDone"));
    head->addWidget(done);
    v->addLayout(head);
    v->addWidget(field);
    v->addStretch(1);
    NuvexSheetOptions options;
    options.maxHeight = 540;   // the field, a refusal and the whole day grid
    options.useRootNavigator = true;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, options);
    // Covers the three ways of ending without a date: the wizard is gone, the sheet was closed
    // without a result, or the field was left empty.
    if (!self || !result || !result->isValid())
        co_return;
    self->setBirthDate(result->toDate());
}
