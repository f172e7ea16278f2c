/*
 * Builds the sheet that takes an eight-digit code or, where the host allows it, a biometric check,
 * and passes the outcome on through callbacks. Text changes from the controller go through
 * onTextChanged, which cuts them down to digits, keeps the code, redraws through refresh and
 * submits once the eighth digit is in. The biometric button starts a coroutine that can outlive
 * the widget, so once its wait is over it works through a guarded pointer. While the sheet shows,
 * a watch on the application's focus returns the keys to the code field until a full code is
 * submitted.
 */
#include "signin/security_verification_modal.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QTimer>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/method_channel.h"
#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/native_calls.h"
#include "toolkit/text_fit.h"
#include "toolkit/text_scale.h"

namespace {

// Whether widget lies in a sheet (a sliding sheet, a panel tab) or a popup, as opposed to the
// page beneath them.
bool insideASheet(const QWidget* widget) {
    // The walk starts at the widget itself, so the sheet's own frame counts as inside. It ends at
    // the first window it meets, since whatever lies above a window is no part of the same sheet.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const DesktopSheetContent*>(w) || w->inherits("DesktopStackedSheetPage")) return true;
        // Qt::Popup contains the Qt::Window bit, so a plain non-zero test would hold for an
        // ordinary window too; the masked flags have to equal the whole value.
        if (w->isWindow()) return (w->windowFlags() & Qt::Popup) == Qt::Popup;
    }
    return false;
}

// Keeps ASCII digits and stops at codeLength: a pasted "1234-5678 90" gives "12345678".
// QChar::isDigit would let the digits of other scripts through as well.
QString digitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
        if (digits.size() == SecurityVerificationModal::codeLength) break;
    }
    return digits;
}

QLabel* centredLabel(const QString& text, int pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // Text-scaled, so that the sheet follows the text size like the others.
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(pointSize), int(label->font().weight()), {}}));
    toolkit::keepWordsWithinWidth(label);   // "Sicherheitsüberprüfung" in a narrow sheet
    return label;
}

// Gives the reader back when the sheet goes while a scan still waits for a finger.
QCoro::Task<void> stopBiometricCheck() {
    // The destructor starts this without awaiting it, so a failure has no caller to go to and ends
    // in the log. It uses no member, because the widget is gone when the platform answers.
    try {
        const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
        co_await channel.invokeMethod(QStringLiteral("stopAuthentication"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Biometric check could not be stopped:" << e.what();
    }
}

// The failure as the banner names it: the platform's own sentence, never a developer text.
QString biometricFailureText(const std::exception& failure, const AppLocalizations& l10n) {
    // An "unimplemented" code or a blank message gives the reader no reason, so both become the
    // localised sentence; other channel errors speak for themselves.
    if (const auto* channel = dynamic_cast<const engine::ChannelError*>(&failure)) {
        if (channel->code() == QLatin1String("unimplemented") || channel->message().trimmed().isEmpty())
            return l10n.biometricAuthenticationIsNotAvailableOnThis();
        return channel->message();
    }
    return printableFailure(failure);
}

} // namespace

SecurityVerificationModal::SecurityVerificationModal(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_controller(new NuvexTextController(QString(), this)) {
    setObjectName(QStringLiteral("securityVerificationModal"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    setWindowTitle(l10n.securityVerification());   // its tab's name
    auto* title = centredLabel(l10n.securityVerification(), 20, this);
    // centredLabel takes over the weight the label already had, so bold is set on a copy of the
    // finished font, which keeps its scaled size.
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(centredLabel(l10n.enterYour8digitVerificationCode(), 15, this));
    column->addWidget(centredLabel(l10n.codeWillAutosubmitWhenComplete(), 12, this));

    // The button and the "OR" row share one parent, so that refresh hides or shows them together.
    m_biometricSection = new QWidget(this);
    auto* bio = new QVBoxLayout(m_biometricSection);
    bio->setContentsMargins(0, 0, 0, 0);
    m_biometric = new NuvexButton({.label = l10n.useBiometricAuthentication(),
                                   .onPressed = [this] { tryBiometricAuth(); },
                                   .icon = toolkit::Glyph::Lock,
                                   .width = NuvexButton::unboundedWidth,
                                   .height = 48},
                                  m_biometricSection);
    bio->addWidget(m_biometric);
    auto* orRow = new QHBoxLayout;
    auto hairline = [this] {
        auto* line = new QFrame(m_biometricSection);
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    orRow->addWidget(hairline(), 1);
    orRow->addWidget(new QLabel(QStringLiteral("OR"), m_biometricSection));
    orRow->addWidget(hairline(), 1);
    bio->addLayout(orRow);
    column->addWidget(m_biometricSection);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(6);
    // The boxes only display the code. Typing goes into m_field below, and refresh copies each
    // digit up here.
    for (int i = 0; i < codeLength; ++i) {
        auto* box = new QLabel(this);
        box->setAlignment(Qt::AlignCenter);
        box->setMinimumHeight(48);
        boxes->addWidget(box, 1);
        m_boxes.append(box);
    }
    column->addLayout(boxes);

    m_field = NuvexTextField::code(m_controller, codeLength, QStringLiteral("• • • • • •"), {}, this);
    m_field->setObjectName(QStringLiteral("securityCodeField"));
    column->addWidget(m_field);
    connect(m_controller, &NuvexTextController::textChanged, this, &SecurityVerificationModal::onTextChanged);

    // Created without an action: refresh gives it one when the code is complete and takes it away
    // when a digit is deleted.
    m_verify = new NuvexButton({.label = l10n.verifyCode(), .width = NuvexButton::unboundedWidth, .height = 48}, this);
    m_verify->setObjectName(QStringLiteral("securityVerifyButton"));
    column->addWidget(m_verify);
    m_cancel = new NuvexButton({.label = l10n.cancel(),
                                .onPressed =
                                    [this] {
                                        if (m_callbacks.onCancel) m_callbacks.onCancel();
                                    },
                                .isSecondary = true,
                                .width = NuvexButton::unboundedWidth,
                                .height = 48},
                               this);
    m_cancel->setObjectName(QStringLiteral("securityCancelButton"));
    column->addWidget(m_cancel);
    column->addStretch(1);
    refresh();
}

SecurityVerificationModal::~SecurityVerificationModal() {
    // Its children lose the focus as QWidget's destructor deletes them, after this one's part.
    disconnect(m_focusWatch);
    // The waiting tryBiometricAuth is not ended from here; it finds its guarded pointer null when
    // the answer comes and returns.
    if (m_isAuthenticating) stopBiometricCheck();
}

// The host is asked afresh on each call, so a change of its flags shows at the next refresh.
// Without a callback there is no biometric section.
bool SecurityVerificationModal::showsBiometricSection() const {
    return m_callbacks.biometricAllowed && m_callbacks.biometricAllowed();
}

// Expects an index of zero or more. With "123" entered, index 2 gives "3" and index 3 the dot.
QString SecurityVerificationModal::boxText(int index) const {
    return index < m_enteredCode.size() ? QString(m_enteredCode.at(index)) : QStringLiteral("•");
}

void SecurityVerificationModal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The host's biometric flags may have changed while the sheet was hidden.
    refresh();
    takeTyping();
    // The sheet's frame takes the focus as it shows, after this: the field has it again.
    QPointer<SecurityVerificationModal> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->takeTyping();
    });
    // A second show event without a hide between them must not add another watch.
    if (!m_focusWatch)
        m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // A sheet closing under this one (the choice that opened it) gives the focus back to
            // the page beneath: the code typed next belongs here.
            if (!isVisible() || m_submitted || (now && isAncestorOf(now))) return;
            if (now && insideASheet(now)) return;   // the user moved on to a sheet, or its frame
            // Deferred to the next turn of the event loop, so that the focus change being reported
            // is finished before another begins; the sheet may be hidden by then, hence the second
            // look.
            QPointer<SecurityVerificationModal> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && self->isVisible()) self->takeTyping();
            });
        });
}

void SecurityVerificationModal::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    disconnect(m_focusWatch);
    // The emptied handle lets the next showEvent connect again.
    m_focusWatch = {};
}

void SecurityVerificationModal::takeTyping() {
    if (QWidget* editor = m_field->editor(); editor && !editor->hasFocus()) editor->setFocus(Qt::OtherFocusReason);
}


void SecurityVerificationModal::onTextChanged(const QString& text) {
    // Only digits, at most eight, whether typed or pasted.
    const QString digits = digitsOf(text);
    if (digits != text) {
        // Relies on setText coming back through textChanged: "12a3" becomes "123", and the inner
        // call, where text and digits agree, stores it. Returning here keeps the outer call from
        // handling the old text.
        m_controller->setText(digits);
        return;
    }
    m_enteredCode = digits;
    // A shorter code means another try, so the focus watch may bring the keys back again.
    if (digits.size() < codeLength) m_submitted = false;
    refresh();
    // Submitting comes last, because the callback may close the sheet; the boxes already show the
    // full code by then.
    if (m_enteredCode.size() == codeLength) submitCode();
}

void SecurityVerificationModal::submitCode() {
    if (m_enteredCode.size() != codeLength) return;
    // Set before the callback, so that focus changes it causes are left alone by the watch.
    m_submitted = true;
    // The callback gets a copy, which stays valid even if it changes the field's text and with it
    // m_enteredCode.
    if (m_callbacks.onCodeEntered) m_callbacks.onCodeEntered(QString(m_enteredCode));
}

// Derives the whole look from the host's flag, m_isAuthenticating and m_enteredCode. It needs all
// the widgets, so the constructor calls it last.
void SecurityVerificationModal::refresh() {
    m_biometricSection->setVisible(showsBiometricSection());
    m_biometric->setLabel(m_isAuthenticating ? QStringLiteral("Authenticating...")
                                             : AppLocalizations::of(this).useBiometricAuthentication());
    m_biometric->setLoading(m_isAuthenticating);
    // An empty function leaves the button without an action, so a second prompt cannot be started
    // from it while one is waiting.
    m_biometric->setOnPressed(m_isAuthenticating ? std::function<void()>() : [this] { tryBiometricAuth(); });
    const QColor accent = NuvexTheme::textColor(this);
    for (int i = 0; i < m_boxes.size(); ++i) {
        QLabel* box = m_boxes.at(i);
        // With "123" entered, boxes 0 to 2 are filled and get the larger text and the accent
        // border; boxes 3 to 7 show the dot.
        const bool filled = i < m_enteredCode.size();
        box->setText(boxText(i));
        box->setStyleSheet(QStringLiteral("QLabel { border-radius: 10px; font-size: %1px; border: %2 solid %3; }")
                               .arg(filled ? 22 : 18)
                               .arg(filled ? QStringLiteral("1.5px") : QStringLiteral("1px"))
                               .arg(filled ? accent.name() : NuvexTheme::hintColor(this, 0.4).name()));
    }
    m_verify->setOnPressed(m_enteredCode.size() >= codeLength ? std::function<void()>([this] { submitCode(); })
                                                              : std::function<void()>());
}

QCoro::Task<void> SecurityVerificationModal::tryBiometricAuth() {
    QPointer<SecurityVerificationModal> self = this;
    m_isAuthenticating = true;
    refresh();
    try {
        // Asked again, since the flags may have changed after the button was drawn. The exception
        // goes to the handler below, which shows it like a platform failure.
        if (!showsBiometricSection())
            throw ApiException(AppLocalizations::of(this).biometricAuthenticationNotAvailableOrNotEnab());
        const bool passed =
            co_await native::authenticate(AppLocalizations::of(this).pleaseAuthenticateToVerifyYourIdentity());
        // A check that outlived the sheet was stopped by it; nothing is left to tell.
        if (!self) co_return;
        // Reset before the callback, which may close the sheet; nothing touches the widget after
        // it.
        self->m_isAuthenticating = false;
        self->refresh();
        if (passed) {
            if (self->m_callbacks.onBiometricVerified) self->m_callbacks.onBiometricVerified();
        } else {
            // No dialog of the system's tells a finger that was not recognised: the banner does,
            // and the code entry stays.
            TopNotification::error(self, AppLocalizations::of(self).failedToVerifyBiometricAuthentication());
        }
        co_return;
    } catch (const std::exception& e) {
        // The refusal reads "Exception: …"; a platform failure gives its own description.
        const QString failure = self ? biometricFailureText(e, AppLocalizations::of(self)) : printableFailure(e);
        qDebug().noquote() << "❌ Biometric check failed:" << failure;
        if (self)
            TopNotification::error(self, AppLocalizations::of(self).biometricLoginFailedWithError(failure));
    }
    // Reached only after a failure, as the paths through the try block return there. The button
    // becomes usable again for another attempt.
    if (self) {
        self->m_isAuthenticating = false;
        self->refresh();
    }
}
