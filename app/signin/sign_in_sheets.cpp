/*
 * Builds the three sheets a sign-in can pass through: entering an e-mailed code, choosing how to
 * continue, and typing the password. The sheets hold no sign-in logic: a press or a finished entry
 * goes out through the callbacks given at construction, and the owner answers by calling
 * setVerifying(), setResending() or setBusy(). Those calls lock and unlock the buttons by swapping
 * their press handlers for empty ones, so the owner has to reset them when its request ends. None
 * of the sheets closes itself.
 */
#include "signin/sign_in_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "signin/google_mark.h"
#include "toolkit/text_scale.h"

namespace {

// The title label alone takes stretch 1, so it receives the width the icon leaves and has room to
// wrap. The row belongs to parent, but the caller still has to add it to a layout.
QWidget* titleRow(toolkit::Glyph glyph, qreal iconSize, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NuvexIcon(glyph, iconSize, std::nullopt, row));
    auto* label = new QLabel(title, row);
    // The title follows the text size and wraps when it is longer than the sheet is wide.
    label->setFont(toolkit::scaledFont(row, toolkit::TextStyle{20, 700, {}}));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

// Constructing the layout on the sheet installs it as the sheet's own layout. A widget takes only
// one, so this is called once per sheet, before its rows are added.
QVBoxLayout* sheetColumn(QWidget* sheet, int spacing) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// ---------------------------------------------------------------------------------------------

SignInEmailCodeSheet::SignInEmailCodeSheet(const QString& email, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_controller(new NuvexTextController(QString(), this)) {
    setObjectName(QStringLiteral("signInEmailCodeSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = sheetColumn(this, 12);
    // A sign-in step, not the address check of a new account.
    column->addWidget(titleRow(toolkit::Glyph::Lock, 32, l10n.signInCodeTitle(), this));
    auto* sentTo = new QLabel(l10n.verificationSentTo(), this);
    sentTo->setWordWrap(true);
    column->addWidget(sentTo);
    auto* address = new QLabel(email, this);
    QFont bold = address->font();
    bold.setBold(true);
    address->setFont(bold);
    column->addWidget(address);
    // The length 8 stands here, in the eight-place hint, in the automatic submit below and in
    // pressVerify(); a new code length has to change in all of them.
    auto* codeField = NuvexTextField::code(m_controller, 8, QStringLiteral("_ _ _ _ _ _ _ _"), {}, this);
    codeField->setObjectName(QStringLiteral("signInEmailCodeField"));
    column->addWidget(codeField);
    m_resend = new NuvexButton({.label = l10n.resendCode(), .isSecondary = true, .width = NuvexButton::unboundedWidth}, this);
    column->addWidget(m_resend);
    m_verify = new NuvexButton({.label = l10n.signIn(), .width = NuvexButton::unboundedWidth}, this);
    m_verify->setObjectName(QStringLiteral("signInVerifyButton"));
    m_resend->setObjectName(QStringLiteral("signInResendButton"));
    column->addWidget(m_verify);
    column->addStretch(1);
    // Submits without a button press: the seventh character does nothing, the eighth calls
    // onVerify at once. m_verifying keeps an edit made during a running check from starting a
    // second one, which works only if the owner calls setVerifying(true) when it starts.
    connect(m_controller, &NuvexTextController::textChanged, this, [this](const QString& text) {
        if (text.size() == 8 && !m_verifying && m_callbacks.onVerify) m_callbacks.onVerify(text.trimmed());
    });
    // Both buttons were made without a press handler; this gives them their first ones.
    refresh();
}

void SignInEmailCodeSheet::pressVerify() {
    const QString code = m_controller->text().trimmed();
    // Counted after trimming: eight characters with a space on either side pass, while seven and a
    // space get the banner.
    if (code.size() != 8) {
        TopNotification::error(this, AppLocalizations::of(this).enterEightDigitCode());
        return;
    }
    if (m_callbacks.onVerify) m_callbacks.onVerify(code);
}

void SignInEmailCodeSheet::setVerifying(bool verifying) {
    m_verifying = verifying;
    refresh();
}

void SignInEmailCodeSheet::setResending(bool resending) {
    m_resending = resending;
    refresh();
}

// An empty handler takes the action off a button while its request runs. Resend is blocked by
// either flag, verify only by its own: with m_verifying true and m_resending false neither button
// acts, though only verify shows loading; the other way round the code can still be verified.
void SignInEmailCodeSheet::refresh() {
    m_verify->setLoading(m_verifying);
    m_verify->setOnPressed(m_verifying ? std::function<void()>() : [this] { pressVerify(); });
    m_resend->setLoading(m_resending);
    m_resend->setOnPressed(m_verifying || m_resending ? std::function<void()>() : [this] {
        // The owner may leave a callback unset, and calling an empty std::function would throw.
        if (m_callbacks.onResend) m_callbacks.onResend();
    });
}

// ---------------------------------------------------------------------------------------------

SignInChoiceSheet::SignInChoiceSheet(Params params, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signInChoiceSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = sheetColumn(this, 16);
    column->addWidget(titleRow(toolkit::Glyph::Person, 32, l10n.chooseAuthMethod(), this));
    auto* question = new QLabel(l10n.howWouldYouLikeToLogIn(), this);
    question->setWordWrap(true);
    column->addWidget(question);
    // A way that is not offered gets no button, and its pointer stays null for the accessors.
    if (params.offerBiometric) {
        m_biometric = new NuvexButton({.label = l10n.useBiometric(), .onPressed = params.onBiometric,
                                       .icon = toolkit::Glyph::Lock, .width = NuvexButton::unboundedWidth,
                                       .height = 56},
                                      this);
        m_biometric->setObjectName(QStringLiteral("signInChoiceBiometric"));
        column->addWidget(m_biometric);
    }
    if (params.offerTwoFactor) {
        m_twoFactor = new NuvexButton({.label = l10n.use2FACode(), .onPressed = params.onTwoFactor,
                                       .icon = toolkit::Glyph::Check, .width = NuvexButton::unboundedWidth,
                                       .height = 56},
                                      this);
        m_twoFactor->setObjectName(QStringLiteral("signInChoiceTwoFactor"));
        column->addWidget(m_twoFactor);
    }
    // Exactly one of Google and password is shown. With only offerTwoFactor set the sheet holds
    // the second-factor and password buttons; with only offerGoogle it holds Google alone.
    if (params.offerGoogle) {
        m_google = new NuvexButton({.label = l10n.continueWithGoogle(), .onPressed = params.onGoogle,
                                    .icon = toolkit::Glyph(google_mark::icon(), false), .isSecondary = true,
                                    .width = NuvexButton::unboundedWidth, .height = 56},
                                   this);
        m_google->setObjectName(QStringLiteral("signInChoiceGoogle"));
        column->addWidget(m_google);
    } else {
        m_password = new NuvexButton({.label = l10n.signInWithPassword(), .onPressed = params.onPassword,
                                      .icon = toolkit::Glyph::Lock, .isSecondary = true,
                                      .width = NuvexButton::unboundedWidth, .height = 56},
                                     this);
        m_password->setObjectName(QStringLiteral("signInChoicePassword"));
        column->addWidget(m_password);
    }
    column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

SignInPasswordSheet::SignInPasswordSheet(const QString& storedUsername, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_controller(new NuvexTextController(QString(), this)) {
    setObjectName(QStringLiteral("signInPasswordSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = sheetColumn(this, 12);
    column->addWidget(titleRow(toolkit::Glyph::Lock, 28, l10n.signInWithPassword(), this));
    if (!storedUsername.isEmpty()) column->addWidget(new QLabel(storedUsername, this));

    auto* eye = NuvexButton::icon(toolkit::Glyph::Eye, {}, 32);
    eye->setAccessibleName(AppLocalizations::of(this).a11yShowPassword());
    NuvexTextFieldParams p;
    p.controller = m_controller;
    p.hintText = l10n.password();
    p.suffixIcon = eye;
    p.obscureText = true;
    p.keyboardType = NuvexKeyboardType::VisiblePassword;
    p.onSubmitted = [this](const QString&) { submitFromKeyboard(); };
    m_field = new NuvexTextField(std::move(p), this);
    // The field needs the eye in its parameters and the eye needs the field, so the eye is made
    // first and gets its action here.
    eye->setOnPressed([this] { m_field->setObscureText(!m_field->isObscured()); });
    m_field->setObjectName(QStringLiteral("signInPasswordField"));
    column->addWidget(m_field);

    m_signIn = new NuvexButton({.label = l10n.signIn(), .width = NuvexButton::unboundedWidth, .height = 48}, this);
    m_signIn->setObjectName(QStringLiteral("signInPasswordSubmit"));
    column->addWidget(m_signIn);
    // Cancel has its handler from the start and setBusy() leaves it alone, so the user can back
    // out while a sign-in runs.
    m_cancel = new NuvexButton({.label = l10n.cancel(),
                                .onPressed =
                                    [this] {
                                        if (m_callbacks.onCancel) m_callbacks.onCancel();
                                    },
                                .isSecondary = true,
                                .width = NuvexButton::unboundedWidth,
                                .height = 48},
                               this);
    column->addWidget(m_cancel);
    column->addStretch(1);
    setBusy(false);
}

void SignInPasswordSheet::setBusy(bool busy) {
    m_busy = busy;
    m_signIn->setLoading(busy);
    m_signIn->setOnPressed(busy ? std::function<void()>() : [this] { pressSignIn(); });
}

void SignInPasswordSheet::pressSignIn() {
    const QString password = m_controller->text().trimmed();
    // Spaces alone count as no password, since the text is trimmed first.
    if (password.isEmpty()) {
        TopNotification::error(this, AppLocalizations::of(this).enterUsernamePassword());
        return;
    }
    if (m_callbacks.onSubmit) m_callbacks.onSubmit(password);
}

void SignInPasswordSheet::submitFromKeyboard() {
    // setBusy() disarms only the button; a submit from the field still arrives through
    // onSubmitted, so a running sign-in has to be checked for here.
    if (m_busy) return;
    if (m_callbacks.onSubmit) m_callbacks.onSubmit(m_controller->text().trimmed());
}
