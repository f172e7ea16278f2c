/*
 * Takes a user through a password reset in two sheets that share one flow name, so that only one
 * of them is open at a time. The first sends the address to the server, hides itself and opens the
 * second from the widget that started the flow; the second checks code and passwords locally, then
 * sends them. Each sheet keeps one busy flag, and its refresh() derives the button's text and
 * handler from that flag. Both requests are coroutines, so after the wait they first ask whether
 * the sheet still exists.
 */
#include "signin/password_reset_modal.h"
#include "signin/flow_sheet.h"

#include "signin/values/sign_in_records.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/nuvex_bottom_sheet.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/session_api.h"
#include "signin/sign_in_failure.h"
#include "toolkit/text_scale.h"

namespace {

QLabel* label(const QString& text, qreal size, int weight, QWidget* parent, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    l->setAlignment(align);
    l->setWordWrap(true);
    return l;
}

// Header row, centred subtitle, then a scrolling body the caller fills.
QVBoxLayout* frame(QWidget* sheet, toolkit::Glyph glyph, const QString& title, const QString& subtitle)
{
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(20, 8, 20, 16);
    auto* head = new QHBoxLayout;
    head->addWidget(new NuvexIcon(glyph, 32, std::nullopt, sheet));
    head->addSpacing(10);
    head->addWidget(label(title, 28, 800, sheet, Qt::AlignLeft | Qt::AlignVCenter), 1);
    outer->addLayout(head);
    outer->addSpacing(8);
    outer->addWidget(label(subtitle, 16, 400, sheet, Qt::AlignHCenter));
    outer->addSpacing(12);
    auto* area = new QScrollArea(sheet);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(area);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    area->setWidget(body);
    // Must follow setWidget(), which switches the widget's background filling on; cleared here,
    // the sheet's own background shows through.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    outer->addWidget(area, 1);
    return v;
}

// Builds one password line with its eye button. The toggle writes through hidden for as long as
// the field lives, so the flag must outlive the field; both callers pass a member of the sheet
// that also owns the field.
NuvexTextField* passwordField(NuvexTextController* controller, const QString& hint, bool* hidden, QWidget* parent)
{
    // The button starts without a handler because its handler needs the field, and the field needs
    // the button as its suffix.
    auto* eye = NuvexButton::icon(toolkit::Glyph::Eye, {}, 38, true);
    eye->setAccessibleName(AppLocalizations::of(parent).a11yShowPassword());
    NuvexTextFieldParams p;
    p.controller = controller;
    p.hintText = hint;
    p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, 22, {}};
    p.suffixIcon = eye;
    p.obscureText = *hidden;
    auto* field = new NuvexTextField(p, parent);
    // Checked stands for a visible password, hence the negation.
    NuvexAccessibility::setChecked(eye, !*hidden);
    eye->setOnPressed([field, hidden, eye] {
        *hidden = !*hidden;
        field->setObscureText(*hidden);
        NuvexAccessibility::setChecked(eye, !*hidden);
        // This builds a complete new parameter set, so the handler, style and height are named
        // again; left out, they would fall back to their defaults.
        eye->setParams({.label = {}, .onPressed = eye->params().onPressed,
                        .icon = *hidden ? toolkit::Glyph::Eye : toolkit::Glyph::EyeOff, .isSecondary = true,
                        .height = 38});
    });
    return field;
}

void showSheet(QWidget* sheet, QWidget* context)
{
    NuvexSheetOptions options;
    options.isDismissible = true;
    options.useRootNavigator = true;
    flow_sheet::show(PasswordResetModal::flowName, sheet, context, options);
}

} // namespace

void PasswordResetModal::open(QWidget* context)
{
    // One reset at a time: a second "Forgot Password?" shows the step already open.
    if (flow_sheet::bringForward(flowName))
        return;
    showSheet(new ForgotPasswordSheet(context), context);
}

void PasswordResetModal::openReset(QWidget* context, const QString& email)
{
    // No bringForward() here: the open sheet of this flow may be the request step, which has to
    // make way for this one.
    showSheet(new ResetPasswordSheet(context, email.trimmed()), context);
}

void PasswordResetModal::close()
{
    flow_sheet::close(flowName);
}

// ---- forgot password ----------------------------------------------------------------------------

ForgotPasswordSheet::ForgotPasswordSheet(QWidget* opener, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_email(new NuvexTextController({}, this))
{
    setObjectName(QStringLiteral("forgotPasswordSheet"));
    const AppLocalizations& l = AppLocalizations::of(opener ? opener : this);
    QVBoxLayout* v = frame(this, toolkit::Glyph::Lock, l.t(QStringLiteral("forgot_password")),
                           l.t(QStringLiteral("forgot_password_subtitle")));
    NuvexTextFieldParams p;
    p.controller = m_email;
    p.hintText = l.t(QStringLiteral("email_address"));
    p.prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Mail, 22, {}};
    p.keyboardType = NuvexKeyboardType::Email;
    p.onSubmitted = [this](const QString&) { send(); };   // Enter sends, as the button does
    v->addWidget(new NuvexTextField(p, this));
    m_send = new NuvexButton({.label = l.t(QStringLiteral("send_reset_link")), .onPressed = [this] { send(); },
                              .width = NuvexButton::unboundedWidth});
    v->addWidget(m_send);
    v->addStretch(1);
}

// Has to run after every change of m_sending. While a request runs, the button holds an empty
// function in place of send(). m_opener turns null when its widget is destroyed, and the texts are
// then looked up from the sheet.
void ForgotPasswordSheet::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    m_send->setLabel(m_sending ? l.t(QStringLiteral("sending")) : l.t(QStringLiteral("send_reset_link")));
    m_send->setOnPressed(m_sending ? std::function<void()>{} : [this] { send(); });
}

QCoro::Task<void> ForgotPasswordSheet::send()
{
    // Both pointers live in the coroutine's frame, not in the sheet, so they can still be read
    // after the wait when the sheet and its members are gone.
    QPointer<ForgotPasswordSheet> self(this);
    QPointer<QWidget> opener = m_opener;
    // Enter in the field still calls send() while the button is without a handler, so the flag is
    // tested here too.
    if (m_sending)
        co_return;
    const QString email = m_email->text().trimmed();
    if (email.isEmpty()) {
        TopNotification::error(this, AppLocalizations::of(opener ? opener.data() : this).t(QStringLiteral("enter_email_address")));
        co_return;
    }
    m_sending = true;
    refresh();
    try {
        const signin::AccountAnswer reply = co_await session_api::requestPasswordReset(email);
        if (!self)
            co_return;
        if (reply.ok) {
            QWidget* place = opener ? opener.data() : nullptr;
            // From here on only locals are used, as the sheet is on its way out. m_sending stays
            // true, so the closing sheet starts no second request; if the opener is gone, no reset
            // sheet follows.
            NuvexBottomSheet::hide(this);
            if (place)
                PasswordResetModal::openReset(place, email);
            co_return;
        }
        TopNotification::error(this, AppLocalizations::of(opener ? opener.data() : this).t(QStringLiteral("failed_to_send_reset_link")));
    } catch (const std::exception& e) {
        // Logged before the test on self, so a failure is recorded even when the sheet has been
        // dismissed.
        qDebug().noquote() << "❌ Password reset request failed:" << printableFailure(e);
        if (!self)
            co_return;
        const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
        TopNotification::error(this, signin::failureSentence(e, l, l.t(QStringLiteral("failed_to_send_reset_link"))));
    }
    // Reached after a refusal or an exception with the sheet still open: the button works again
    // and the address can be corrected.
    m_sending = false;
    refresh();
}

// ---- reset password -----------------------------------------------------------------------------

ResetPasswordSheet::ResetPasswordSheet(QWidget* opener, QString email, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_emailText(std::move(email)), m_code(new NuvexTextController({}, this)),
      m_password(new NuvexTextController({}, this)), m_confirmation(new NuvexTextController({}, this))
{
    setObjectName(QStringLiteral("resetPasswordSheet"));
    const AppLocalizations& l = AppLocalizations::of(opener ? opener : this);
    QVBoxLayout* v = frame(this, toolkit::Glyph::Lock, l.t(QStringLiteral("reset_password")),
                           l.t(QStringLiteral("reset_password_subtitle")));
    v->addWidget(NuvexTextField::code(m_code, codeLength, QStringLiteral("000000"), {}, this));
    // Each field has its own flag, so one password can be shown while the other stays hidden.
    v->addWidget(passwordField(m_password, l.t(QStringLiteral("new_password")), &m_newHidden, this));
    v->addWidget(passwordField(m_confirmation, l.t(QStringLiteral("confirm_new_password")), &m_confirmHidden, this));
    m_reset = new NuvexButton({.label = l.t(QStringLiteral("reset_password")), .onPressed = [this] { reset(); },
                               .width = NuvexButton::unboundedWidth});
    v->addWidget(m_reset);
    v->addStretch(1);
}

void ResetPasswordSheet::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(m_opener ? m_opener.data() : this);
    m_reset->setLabel(m_resetting ? l.t(QStringLiteral("resetting")) : l.t(QStringLiteral("reset_password")));
    m_reset->setOnPressed(m_resetting ? std::function<void()>{} : [this] { reset(); });
}

// Checks run from the password's length over the code's length to the confirmation, and the first
// that fails is the one reported. Once all pass, it sends the trimmed values and, on success,
// closes the sheet and announces the result from the opener.
QCoro::Task<void> ResetPasswordSheet::reset()
{
    QPointer<ResetPasswordSheet> self(this);
    QPointer<QWidget> opener = m_opener;
    if (m_resetting)
        co_return;
    const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
    const QString code = m_code->text().trimmed();
    // Sign-in and registration trim the password, so the one set here is trimmed too: a password
    // kept with its blanks could never be used to sign in.
    const QString password = m_password->text().trimmed();
    // The server's password rule first: a password it would refuse is said before the code counts.
    if (password.size() < minPasswordLength) {
        TopNotification::error(this, l.t(QStringLiteral("password_min_eight_characters")));
        co_return;
    }
    // Only the length is tested, after trimming: a code pasted with a blank on either side still
    // counts as six characters. Whether it is the right code is for the server to decide.
    if (code.size() != codeLength) {
        TopNotification::error(this, l.t(QStringLiteral("enter_six_digit_code")));
        co_return;
    }
    // The raw texts are compared, so a blank typed in just one of them counts as a difference.
    if (m_password->text() != m_confirmation->text()) {
        TopNotification::error(this, l.t(QStringLiteral("passwords_do_not_match")));
        co_return;
    }
    m_resetting = true;
    refresh();
    try {
        const signin::AccountAnswer reply =
            co_await session_api::resetPassword(m_emailText, code, password);
        if (!self)
            co_return;
        if (reply.ok) {
            QWidget* place = opener ? opener.data() : nullptr;
            NuvexBottomSheet::hide(this);
            if (place)
                TopNotification::success(place, AppLocalizations::of(place).t(QStringLiteral("password_reset_success")));
            co_return;
        }
        // Looked up afresh, since the opener may have been destroyed during the request.
        const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
        TopNotification::error(this, signin::replySentence(reply.message, l.t(QStringLiteral("failed_to_reset_password")), l));
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Password reset failed:" << printableFailure(e);
        if (!self)
            co_return;
        const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
        TopNotification::error(this, signin::failureSentence(e, l, l.t(QStringLiteral("failed_to_reset_password"))));
    }
    m_resetting = false;
    refresh();
}
