/*
 * Builds and runs the sheet in which a newly registered user enters the mailed code. Opening it
 * either brings the sheet already shown for that address forward or shows a new one through
 * flow_sheet, which tracks one sheet per flow. A code of full length or a press on Verify sends it
 * to the server, and success closes the sheet; Resend asks for another code. Both requests are
 * coroutines that may outlive the sheet, and both set a busy flag that refresh() turns into button
 * states.
 */
#include "signin/email_verification_sheet.h"
#include "signin/flow_sheet.h"

#include "signin/values/sign_in_records.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/session_api.h"
#include "services/registration_rules.h"
#include "signin/sign_in_failure.h"
#include "toolkit/text_fit.h"
#include "toolkit/text_scale.h"

namespace {
// The parent serves twice: the font is scaled for it, and as the QObject parent it deletes the
// label. Callers then only have to place the result in a layout.
QLabel* label(const QString& text, qreal size, int weight, QWidget* parent, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    l->setAlignment(align);
    l->setWordWrap(true);
    toolkit::keepWordsWithinWidth(l);   // the address and long words stay whole in a narrow sheet
    return l;
}
} // namespace

EmailVerificationSheet* EmailVerificationModal::open(QWidget* context, const QString& email)
{
    // One verification at a time: the same address's sheet comes forward; another address's
    // replaces it.
    if (auto* shown = qobject_cast<EmailVerificationSheet*>(flow_sheet::current(flowName));
        shown && shown->email().compare(email.trimmed(), Qt::CaseInsensitive) == 0) {
        flow_sheet::bringForward(flowName);
        return shown;
    }
    // The address is stored trimmed, so the comparison above needs to trim only the new argument.
    // A sheet for another address is closed inside flow_sheet::show, before this one takes its
    // place.
    auto* sheet = new EmailVerificationSheet(context, email.trimmed());
    NuvexSheetOptions options;
    options.isDismissible = false;
    options.maxHeight = maxHeight;
    options.useRootNavigator = true;
    flow_sheet::show(flowName, sheet, context, options);
    return sheet;
}

void EmailVerificationModal::close()
{
    // Does nothing visible when no verification sheet is open, so callers need not check first.
    flow_sheet::close(flowName);
}

EmailVerificationSheet::EmailVerificationSheet(QWidget* opener, QString email, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_email(std::move(email)), m_code(new NuvexTextController({}, this))
{
    setObjectName(QStringLiteral("emailVerificationSheet"));
    const AppLocalizations& l = AppLocalizations::of(opener ? opener : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 8, 20, 16);
    auto* head = new QHBoxLayout;
    head->addWidget(new NuvexIcon(toolkit::Glyph::Mail, 32, std::nullopt, this));
    head->addSpacing(10);
    head->addWidget(label(l.t(QStringLiteral("verify_email")), 28, 800, this, Qt::AlignLeft | Qt::AlignVCenter), 1);
    outer->addLayout(head);
    outer->addSpacing(12);

    // Only the texts, the code field and Resend scroll. The heading and the Verify and Close
    // buttons sit in the outer layout, so they stay in view when the height limit leaves little
    // room.
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(area);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(label(l.t(QStringLiteral("verification_sent_to")), 16, 400, body, Qt::AlignHCenter));
    v->addWidget(label(m_email, 18, 600, body, Qt::AlignHCenter));
    m_codeField = NuvexTextField::code(m_code, codeLength, QStringLiteral("_ _ _ _ _ _ _ _"),
                                       [this](const QString& t) { onCodeChanged(t); }, body);
    m_codeField->setObjectName(QStringLiteral("emailVerificationCodeField"));
    v->addWidget(m_codeField);
    m_resend = new NuvexButton({.label = l.t(QStringLiteral("resend_code")), .onPressed = [this] { resend(); },
                                .isSecondary = true, .width = NuvexButton::unboundedWidth});
    v->addWidget(m_resend);
    v->addStretch(1);
    area->setWidget(body);
    // This has to follow setWidget(), which switches the body's background filling on; set
    // earlier, it would be overwritten and the body would paint over the sheet's own background.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    outer->addWidget(area, 1);
    outer->addSpacing(8);
    m_verify = new NuvexButton({.label = l.t(QStringLiteral("verify_email")), .onPressed = [this] { pressVerify(); },
                                .width = NuvexButton::unboundedWidth});
    outer->addWidget(m_verify);
    outer->addSpacing(8);
    // The deliberate way out: the account stays unverified.
    m_close = new NuvexButton({.label = l.t(QStringLiteral("close")), .onPressed = [this] { close(); },
                               .isSecondary = true, .width = NuvexButton::unboundedWidth});
    m_close->setObjectName(QStringLiteral("emailVerificationClose"));
    outer->addWidget(m_close);
    refresh();
}

// Derives the button states from the two flags, so it must run after every change to either. While
// a code is being verified both buttons lose their handlers; while one is being resent only Resend
// does, so a code already at hand can still be entered. Close is left alone and works during
// either request.
void EmailVerificationSheet::refresh()
{
    const bool busy = m_verifying || m_resending;
    m_resend->setOnPressed(busy ? std::function<void()>{} : [this] { resend(); });
    m_resend->setLoading(m_resending);
    m_verify->setOnPressed(m_verifying ? std::function<void()>{} : [this] { pressVerify(); });
    m_verify->setLoading(m_verifying);
}

void EmailVerificationSheet::close()
{
    NuvexBottomSheet::hide(this);
}

void EmailVerificationSheet::onCodeChanged(const QString& text)
{
    // The eighth character submits without a press, while seven do nothing and raise no message.
    // The flag keeps an edit during a running request from starting a second one. The returned
    // task can be dropped, because a QCoro task starts at once and runs on by itself.
    if (text.size() == codeLength && !m_verifying)
        verify();
}

void EmailVerificationSheet::pressVerify()
{
    if (m_verifying)
        return;
    if (m_code->text().trimmed().size() != codeLength) {
        TopNotification::error(this, AppLocalizations::of(m_opener ? m_opener.data() : this).t(
                                         QStringLiteral("enter_eight_digit_code")));
        return;
    }
    verify();
}

QCoro::Task<void> EmailVerificationSheet::verify()
{
    // The sheet can be destroyed while the request is awaited, so these guarded pointers live in
    // the coroutine's frame. The opener is copied because m_opener itself goes with the sheet.
    QPointer<EmailVerificationSheet> self(this);
    QPointer<QWidget> opener = m_opener;
    m_verifying = true;
    refresh();
    const QString code = m_code->text().trimmed();
    std::optional<QString> failure;
    try {
        const signin::AccountAnswer reply = co_await session_api::verifyEmail(m_email, code);
        // The account is made, not signed in: the token a verification hands out is not kept.
        if (reply.ok && reply.hasAccessToken)
            co_await ApiService::clearToken();
        // Checked after the token is cleared, so that closing the sheet during the request does
        // not leave the token stored.
        if (!self)
            co_return;
        if (reply.ok) {
            QWidget* place = opener ? opener.data() : nullptr;
            // The success notice goes to the opener, since this sheet is on its way out; with the
            // opener gone too, nothing is announced. m_verifying stays set, which keeps Verify and
            // Resend without handlers while the sheet closes.
            NuvexBottomSheet::hide(this);
            if (place)
                TopNotification::success(place, AppLocalizations::of(place).t(QStringLiteral("account_created_can_sign_in")));
            co_return;
        }
        const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
        failure = signin::replySentence(reply.message, l.t(QStringLiteral("verification_failed")), l);
    } catch (const std::exception& e) {
        // The sheet may be gone by now: the program's language, not the sheet's.
        failure = signin::failureSentence(e, AppLocalizations::current());
    }
    // An exception skips the check inside the try block, so the sheet has to be checked again
    // before its members are touched. Success has already returned, so failure holds a text here.
    if (!self)
        co_return;
    m_verifying = false;
    refresh();
    TopNotification::error(this, *failure);
}

// Follows the same pattern as verify(), but the sheet stays open whatever the answer and the typed
// text is kept. It has no guard of its own against a second call: refresh() takes the button's
// handler away for the duration.
QCoro::Task<void> EmailVerificationSheet::resend()
{
    QPointer<EmailVerificationSheet> self(this);
    QPointer<QWidget> opener = m_opener;
    m_resending = true;
    refresh();
    std::optional<QString> error;
    bool sent = false;
    try {
        const signin::AccountAnswer reply = co_await session_api::resendVerificationCode(m_email);
        if (!self)
            co_return;
        if (reply.ok) {
            sent = true;
        } else {
            const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
            error = signin::replySentence(reply.message, l.t(QStringLiteral("verification_failed")), l);
        }
    } catch (const std::exception& e) {
        error = signin::failureSentence(e, AppLocalizations::current());
    }
    if (!self)
        co_return;
    m_resending = false;
    refresh();
    const AppLocalizations& l = AppLocalizations::of(opener ? opener.data() : this);
    if (sent)
        TopNotification::success(this, l.t(QStringLiteral("verification_code_resent")));
    else
        TopNotification::error(this, *error);
}
