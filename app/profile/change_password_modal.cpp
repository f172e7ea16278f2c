/*
 * Lets the user change the password in a sheet with three fields and closes it with a notice once
 * the server agrees. A press on the main button runs the validators, sends the request if they
 * pass, and then either hides the sheet or shows the error and leaves the texts in place for
 * another try. The texts live in controllers that the validators also read, as they compare one
 * field with another. isLoading marks a running request, and refresh() turns it into the state and
 * handlers of both buttons, so it has to follow a change of that flag.
 */
#include "profile/change_password_modal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/profile_api.h"
#include "services/failure_text.h"
#include "profile/values/user_profile.h"
#include "services/record_readers.h"
#include "services/registration_rules.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"

namespace {

QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

class HintBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The tint is looked up at each paint, so a repaint after a theme change picks up the new
        // color.
        p.setBrush(NuvexTheme::surfaceTint(this, 0.05));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

QCoro::Task<void> ChangePasswordModal::open(QWidget* context, QString accessToken) {
    auto* sheet = new ChangePasswordModalState(std::move(accessToken));
    NuvexSheetOptions options;
    // The sheet may take three quarters of the window's height at the time of opening: 800 pixels
    // allow 600.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * 0.75;
    options.sheetTitle = AppLocalizations::of(context).changePassword();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

ChangePasswordModalState::ChangePasswordModalState(QString token, QWidget* parent)
    : QWidget(parent), accessToken(std::move(token)),
      currentPasswordController(new NuvexTextController({}, this)),
      newPasswordController(new NuvexTextController({}, this)),
      confirmPasswordController(new NuvexTextController({}, this)) {
    setObjectName(QStringLiteral("changePasswordModal"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 12, 20, 16);
    root->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new NuvexIcon(toolkit::Glyph::Lock, 24, std::nullopt, this));
    header->addWidget(textLabel(l10n.changePassword(), 22, 800, NuvexTheme::textColor(this), this), 1);
    root->addLayout(header);

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    area->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* hint = new HintBox(body);
    auto* hh = new QHBoxLayout(hint);
    hh->setContentsMargins(12, 10, 12, 10);
    hh->setSpacing(10);
    hh->addWidget(new NuvexIcon(toolkit::Glyph::Info, 18, std::nullopt, hint), 0, Qt::AlignTop);
    hh->addWidget(textLabel(l10n.passwordMinEightCharacters(), 13, 500, NuvexTheme::textColor(this), hint), 1);
    column->addWidget(hint);

    // The field gets the address of its visibility flag, so flag and button share one state. The
    // last argument is the index under which visibilityButton() finds the eye: 0 current, 1 new, 2
    // confirmation.
    m_current = buildPasswordField(currentPasswordController, l10n.currentPassword(), &showCurrentPassword,
                                   [this](const QString& v) { return validateCurrentPassword(v); }, 0);
    m_new = buildPasswordField(newPasswordController, l10n.newPassword(), &showNewPassword,
                               [this](const QString& v) { return validateNewPassword(v); }, 1);
    m_confirm = buildPasswordField(confirmPasswordController, l10n.confirmNewPassword(), &showConfirmPassword,
                                   [this](const QString& v) { return validateConfirmPassword(v); }, 2);
    // The fields were created as children of the modal and move into the scrolled body here, in
    // their order on screen.
    for (NuvexTextField* f : {m_current, m_new, m_confirm}) {
        f->setParent(body);
        column->addWidget(f);
    }
    column->addSpacing(4);
    m_change = new NuvexButton({.label = l10n.changePassword(), .width = NuvexButton::unboundedWidth, .height = 52}, body);
    m_change->setObjectName(QStringLiteral("changePasswordButton"));
    column->addWidget(m_change);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 52},
                               body);
    column->addWidget(m_cancel);
    column->addStretch(1);
    area->setWidget(body);
    root->addWidget(area, 1);
    // Both buttons were created without handlers; this call connects them.
    refresh();
}

ChangePasswordModalState::~ChangePasswordModalState() = default;

// The press handler keeps the show pointer, so the flag must live as long as the button; here it
// is a member of the modal. The validator runs against the texts of the moment, not those at build
// time.
NuvexTextField* ChangePasswordModalState::buildPasswordField(
    NuvexTextController* controller, const QString& label, bool* show,
    std::function<std::optional<QString>(const QString&)> validator, int index) {
    NuvexTextFieldParams params;
    params.controller = controller;
    params.hintText = label;
    params.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, 18, std::nullopt};
    params.obscureText = !*show;
    params.validator = std::move(validator);
    params.useFormField = true;
    params.accessibleName = label;
    auto* eye = NuvexButton::icon(toolkit::Glyph::Eye, {}, 32);
    // Named for what it does; the field it shows is its description, its state whether it does.
    eye->setAccessibleName(AppLocalizations::of(this).a11yShowPassword());
    eye->setAccessibleDescription(label);
    NuvexAccessibility::setChecked(eye, *show);
    params.suffixIcon = eye;
    auto* field = new NuvexTextField(params, this);
    m_eyes[index] = eye;
    eye->setOnPressed([show, field, eye] {
        *show = !*show;
        field->setObscureText(!*show);
        NuvexAccessibility::setChecked(eye, *show);
        // The parameters are copied and just the glyph is replaced, so the button's other settings
        // stay as they were.
        eye->setParams([&] {
            NuvexButtonParams p = eye->params();
            p.icon = *show ? toolkit::Glyph::EyeOff : toolkit::Glyph::Eye;
            return p;
        }());
    });
    return field;
}

NuvexButton* ChangePasswordModalState::visibilityButton(int field) const {
    return field >= 0 && field < 3 ? m_eyes[field] : nullptr;
}

std::optional<QString> ChangePasswordModalState::validateCurrentPassword(const QString& value) const {
    if (value.isEmpty())
        return AppLocalizations::of(this).currentPasswordRequired();
    return std::nullopt;
}

// The first broken rule gives the message, from empty through too short to unchanged. A password
// of exactly the minimum length passes. size() counts UTF-16 units, so a character outside the
// basic plane counts as two.
std::optional<QString> ChangePasswordModalState::validateNewPassword(const QString& value) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (value.isEmpty())
        return l10n.newPasswordRequired();
    // The server's rule, said before the request rather than after it.
    if (value.size() < registration::minPasswordLength)
        return l10n.passwordMinEightCharacters();
    if (value == currentPasswordController->text())
        return l10n.newPasswordMustBeDifferentFromCurrentPasswo();
    return std::nullopt;
}

// Compares with the new password as it stands at the call, so a verdict is outdated once that
// field changes; changePassword() therefore asks again on each press.
std::optional<QString> ChangePasswordModalState::validateConfirmPassword(const QString& value) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (value.isEmpty())
        return l10n.pleaseConfirmYourNewPassword();
    if (value != newPasswordController->text())
        return l10n.passwordsDoNotMatch();
    return std::nullopt;
}

// Handles failures that arrive as exceptions; a reply that is not ok is worded in
// changePassword(). The phrases are searched anywhere in the text and in any case, so wording
// around them does not matter. Anything else gets the shared wording with the general sentence as
// its fallback.
QString ChangePasswordModalState::failureText(const std::exception& failure) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString text = printableFailure(failure);
    // The server's two known refusals, in the user's language.
    if (text.contains(QLatin1String("current password is incorrect"), Qt::CaseInsensitive))
        return l10n.currentPasswordIsIncorrect();
    if (text.contains(QLatin1String("password too weak"), Qt::CaseInsensitive))
        return l10n.passwordIsTooWeakPleaseChooseAStrongerPass();
    return userFailureText(failure, l10n.errorChangingPassword(), l10n);
}

// An empty function takes the press away. Cancel loses its handler too, so neither button can hide
// the sheet while the request runs.
void ChangePasswordModalState::refresh() {
    m_change->setLoading(isLoading);
    m_change->setOnPressed(isLoading ? std::function<void()>() : [this] { changePassword(); });
    m_cancel->setOnPressed(isLoading ? std::function<void()>() : [this] { NuvexBottomSheet::hide(this); });
}

// Takes the place as an argument because the modal is already being hidden when the notice is
// shown; a window that is gone by then means no notice.
void ChangePasswordModalState::showSuccessSnackBar(QWidget* place, const QString& message) {
    if (place)
        TopNotification::success(place, message);
}

void ChangePasswordModalState::showErrorSnackBar(const QString& message) { TopNotification::error(this, message); }

QCoro::Task<void> ChangePasswordModalState::changePassword() {
    // Every field shows its own message; all three are checked on each press.
    bool valid = true;
    // validate() stands left of && on purpose: with the operands swapped, the first invalid field
    // would short-circuit the rest and their messages would not appear.
    for (NuvexTextField* f : {m_current, m_new, m_confirm})
        valid = f->validate() && valid;
    if (!valid || isLoading)
        co_return;
    QPointer<ChangePasswordModalState> self(this);
    isLoading = true;
    refresh();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Set on both paths that reach the end, by a refusing reply or by an exception, while success
    // returns early; that is why it can be dereferenced there without a test.
    std::optional<QString> error;
    try {
        // The passwords go out exactly as typed, without trimming, so leading and trailing spaces
        // count.
        auto task = profile::changePassword(accessToken, currentPasswordController->text(), newPasswordController->text());
        const profile::PasswordChangeAnswer reply = co_await std::move(task);
        if (!self)
            co_return;
        if (reply.ok) {
            // Window and text are fetched before hide(), as the modal may no longer be attached to
            // its window afterwards. isLoading stays true, which keeps both buttons inert while
            // the sheet closes.
            QPointer<QWidget> place = window();
            const QString done = l10n.passwordChangedSuccessfully();
            NuvexBottomSheet::hide(this);
            showSuccessSnackBar(place, done);
            co_return;
        }
        const QString& text = reply.message;
        // The cleaned text is used just for the test: if nothing readable remains of the server's
        // message, the general sentence is shown, otherwise the notice is made from the message
        // itself.
        error = cleanFailureText(text, l10n).isEmpty() ? l10n.errorChangingPassword() : failureNotice(QString(), text);
    } catch (const std::exception& e) {
        error = failureText(e);
    }
    // An exception can also arrive after the modal was destroyed, and the catch block does not
    // return, so the pointer is tested once more before members are used.
    if (!self)
        co_return;
    showErrorSnackBar(*error);
    isLoading = false;
    refresh();
}
