/*
 * Collects a buyer's business details in a bottom sheet and carries them through to the payment on
 * terms. The sheet's content is built from the checkout's form controllers and limit figures, and
 * its callbacks lead back here for validation and submission. Submitting first asks whether the
 * business is already eligible and sends the details for verification only if it is not. An
 * approval or any status but a rejection closes the sheet and starts the payment, while a
 * rejection closes it and shows a notice. The checkout can disappear during any wait, so it is
 * tested again before each further use.
 */
#include "net_terms/business_details.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "net_terms/checkout_host.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "net_terms/net_terms_orders.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "net_terms/values/net_terms_requests.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/waiting.h"

using namespace checkout_ui;

namespace business_details {

namespace {
// Factor on every wait made through pause(); 0 reduces them to zero milliseconds.
double g_delayScale = 1.0;

// The scaled time is cut to whole milliseconds and never negative: 250 ms at a scale of 0.5 waits
// 125 ms, and a negative scale waits 0 ms.
QCoro::Task<void> pause(int ms) {
    waiting::Pause wait(std::chrono::milliseconds(std::max(0, int(ms * g_delayScale))), nullptr);
    co_await wait;
}

// Removes the topmost screen of the sheet's stack: the sheet closes.
void closeSheet(const QPointer<QWidget>& sheet) {
    if (!sheet)
        return;
    // The content state is disposed before its sheet is hidden. Any other widget is only hidden.
    if (auto* state = qobject_cast<NetPaymentSheetContentState*>(sheet.data()))
        state->dispose();
    NuvexBottomSheet::hide(sheet);
}
}  // namespace

// Affects pauses started afterwards; one already running keeps the length it began with.
void setDelayScaleForTesting(double scale) { g_delayScale = scale; }

// The values are passed by position, so their order has to match the members of BusinessFields. A
// swapped pair of texts would still compile and send a value under the wrong heading.
netterms::BusinessFields fieldsOf(const CheckoutHost& c) {
    return {c.businessForm().businessNameController->text(), c.businessForm().taxIdController->text(),   c.businessForm().streetController->text(),
            c.businessForm().houseNumberController->text(),  c.businessForm().postalCodeController->text(), c.businessForm().cityController->text(),
            c.businessForm().countryController->text(),      c.businessForm().phoneController->text(),   c.businessForm().emailController->text(),
            c.businessForm().dunsNumberController->text()};
}

// The box has no parent yet, so the caller has to place it in a layout or delete it. The label and
// the field belong to the box and go with it.
QWidget* buildBusinessTextField(const BusinessTextFieldArgs& a) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);
    QLabel* l = label(a.label, 18, 600, ink(a.isDark), box);
    l->setObjectName(QStringLiteral("businessFieldLabel"));
    column->addWidget(l);
    auto* field = new NuvexTextField({.controller = a.controller,
                                      .hintText = a.hint,
                                      .prefixIcon = NuvexPrefixIcon{.glyph = a.icon, .size = 24},
                                      .obscureText = false,
                                      .keyboardType = a.keyboardType,
                                      .inputFormatters = a.inputFormatters,
                                      .maxLines = a.maxLines},
                                     box);
    if (!a.objectName.isEmpty())
        field->setObjectName(a.objectName);
    column->addWidget(field);
    return box;
}

// Picks the texts and the term by payment type and joins them with the limit figures and the
// callbacks. The controllers are those of the checkout's own form, so what is typed in the sheet
// is what fieldsOf reads on validation and submission.
NetPaymentSheetContent sheetContentFor(CheckoutHost* c, const QString& paymentType) {
    const AppLocalizations& l10n = AppLocalizations::of(c->sheetWidget());
    QString title, subtitle;
    // Stays empty for "ach" and for unknown types, as only the 30 and 60 day payments carry a
    // term.
    std::optional<int> term;
    if (paymentType == QLatin1String("payment_30_days")) {
        title = l10n.net30();
        subtitle = l10n.payWithin30DaysFromInvoiceDate();
        term = netterms::net30Days;
    } else if (paymentType == QLatin1String("payment_60_days")) {
        title = l10n.net60();
        subtitle = l10n.payWithin60DaysFromInvoiceDate();
        term = netterms::net60Days;
    } else if (paymentType == QLatin1String("ach")) {
        title = l10n.t(QStringLiteral("ach_transfer"));
        subtitle = l10n.businessDaysProcessing();
    } else {
        // Every type not named above ends here with the general business payment texts.
        title = l10n.t(QStringLiteral("business_payment"));
        subtitle = l10n.t(QStringLiteral("business_payment_details_required"));
    }
    // Shipping counts towards the limit as well: goods of 900 with shipping of 50 are measured as
    // 950, next to what was already used this week.
    const netterms::LimitFigures f = netterms::limitFigures(c->totalAmount() + c->shippingCost(), c->usedThisWeek());
    // The callbacks below outlive this call and may run when the checkout is gone, so they capture
    // this guarded pointer instead of c. With the checkout gone, amounts format as an empty
    // string, validation fails and the figures stay as they were.
    CheckoutHostPtr guard(c);
    return NetPaymentSheetContent{
        .isDark = !NuvexTheme::isLight(c->sheetWidget()),
        .title = title,
        .subtitle = subtitle,
        .termDays = term,
        .orderTotal = f.orderTotal,
        .remainingLimit = f.remainingLimit,
        .isOverLimit = f.isOverLimit,
        .overLimitFee = f.overLimitFee,
        .paymentType = paymentType,
        .businessNameController = c->businessForm().businessNameController,
        .taxIdController = c->businessForm().taxIdController,
        .businessEmailController = c->businessForm().emailController,
        .businessPhoneController = c->businessForm().phoneController,
        .streetController = c->businessForm().streetController,
        .houseNumberController = c->businessForm().houseNumberController,
        .postalCodeController = c->businessForm().postalCodeController,
        .cityController = c->businessForm().cityController,
        .countryController = c->businessForm().countryController,
        .dunsController = c->businessForm().dunsNumberController,
        .formatCurrency = [guard](const Money& amount) { return guard ? guard->formatCurrency(amount) : QString(); },
        .weeklyLimit = netterms::weeklyLimit,
        .weeklyUsage = c->usedThisWeek(),
        .usageKnown = netterms::usageKnown(c->sheetWidget()),
        .overLimitFeePercent = netterms::overLimitFeePercent,
        .onValidate = [guard] { return guard && validateBusinessInfo(guard); },
        .onSubmit = [guard](QWidget* sheet, QString type, std::optional<QString> rail) -> QCoro::Task<void> {
            // The task is returned, not awaited, so this lambda is no coroutine itself. The guard
            // is copied into the parameters of submitBusinessInfo and lives there across its
            // waits, even if the lambda is destroyed with the sheet.
            return submitBusinessInfo(guard, QPointer<QWidget>(sheet), std::move(type), std::move(rail));
        },
        .buildTextField = buildBusinessTextField,
        .refreshFigures = [guard](NetPaymentSheetContent& content) {
            if (!guard)
                return;
            // Has to use the same sum as the first calculation above, or the figures would jump on
            // the first refresh. Title, term and controllers are left alone.
            const netterms::LimitFigures now =
                netterms::limitFigures(guard->totalAmount() + guard->shippingCost(), guard->usedThisWeek());
            content.orderTotal = now.orderTotal;
            content.remainingLimit = now.remainingLimit;
            content.isOverLimit = now.isOverLimit;
            content.overLimitFee = now.overLimitFee;
            content.weeklyUsage = guard->usedThisWeek();
            content.usageKnown = netterms::usageKnown(guard);
        }};
}

// Opens the sheet and returns without waiting for it to close. The cleanup after closing runs in a
// coroutine of its own.
NetPaymentSheetContentState* showBusinessInfoSheet(CheckoutHost* checkout, const QString& paymentType) {
    auto* sheet = new NetPaymentSheetContentState(sheetContentFor(checkout, paymentType));
    NuvexSheetOptions options;
    // Leaves a strip of the window visible above the sheet: in a window 800 high it may grow to
    // 760.
    if (QWidget* w = checkout->sheetWidget()->window())
        options.maxHeight = w->height() * 0.95;
    QPointer<NetPaymentSheetContentState> guard(sheet);
    // The lambda captures nothing and takes the task and the pointer as parameters, because a
    // coroutine keeps its parameters but not the captures of a temporary lambda. It disposes the
    // state however the sheet was closed; after closeSheet this can be a second dispose, if the
    // widget still exists.
    [](QCoro::Task<toolkit::PageResult> t, QPointer<NetPaymentSheetContentState> s) -> QCoro::Task<void> {
        co_await std::move(t);
        if (s)
            s->dispose();
    }(NuvexBottomSheet::show(sheet, checkout->sheetWidget(), options), guard);
    return sheet;
}

// Reports one problem at a time: the first error found is a text key, which is translated for the
// notice. Returning false tells the sheet that the details are not ready to be submitted.
bool validateBusinessInfo(CheckoutHost* checkout) {
    const std::optional<QString> error = netterms::firstBusinessError(fieldsOf(*checkout));
    if (!error)
        return true;
    TopNotification::error(checkout->sheetWidget(), AppLocalizations::of(checkout->sheetWidget()).t(*error));
    return false;
}

// All parameters are taken by value, since references could dangle once the coroutine waits. A
// checkout that vanishes during one of the two requests ends the work silently.
QCoro::Task<void> submitBusinessInfo(CheckoutHostPtr checkout, QPointer<QWidget> sheetContext, QString paymentType,
                                     std::optional<QString> settlementType) {
    if (!checkout)
        co_return;
    // Copied before the first wait, so edits made in the sheet meanwhile cannot mix into the
    // request or the stored business.
    const netterms::BusinessFields typed = fieldsOf(*checkout);
    const QString token = checkout->token();
    // Filled only in the catch below; while it stays empty no failure notice is shown.
    QString failure;
    try {
        const netterms::BusinessEligibility eligibility =
            co_await netterms::checkBusinessEligibility(token, typed.taxId, typed.phone);
        if (!checkout)
            co_return;
        // Contact and address always come from the typed fields. Name, tax number and status are
        // passed in, because an approval takes the first two from the reply and a new verification
        // takes them from the form.
        auto infoWith = [&](const QString& name, const QString& taxId, const QString& status) {
            return netterms::BusinessInfo{.businessName = name,
                                          .taxId = taxId,
                                          .email = typed.email,
                                          .phone = typed.phone,
                                          .street = typed.street,
                                          .houseNumber = typed.houseNumber,
                                          .postalCode = typed.postalCode,
                                          .city = typed.city,
                                          .country = typed.country,
                                          .dunsNumber = typed.duns.trimmed(),
                                          .verificationStatus = status};
        };
        if (eligibility.approved) {
            // Thrown before anything is stored, so the checkout keeps its previous business and no
            // payment starts.
            if (!eligibility.namesBusiness)
                throw FormatException(QStringLiteral("approved reply without a business"));
            // The result is stored even when the checkout is not shown; only closing the sheet and
            // paying depend on that.
            checkout->business() = infoWith(eligibility.businessName, eligibility.taxId, QStringLiteral("approved"));
            qDebug().noquote() << "✅ Business eligible for net terms";
            if (checkout->isShown()) {
                closeSheet(sheetContext);
                co_await net_terms_orders::processPaymentTermsPayment(checkout, paymentType, true, settlementType);
            }
        } else {
            // An empty country field counts as the United States; the request needs a code, not
            // the typed name.
            const QString code = netterms::countryNameToCode(typed.country.isEmpty() ? QStringLiteral("United States") : typed.country);
            const netterms::BusinessVerificationResult reply = co_await netterms::submitBusinessVerification(token, typed, code);
            if (!checkout)
                co_return;
            if (reply.succeeded) {
                const QString status = reply.status;
                checkout->business() = infoWith(typed.businessName, typed.taxId, status);
                qDebug().noquote() << "ℹ️ Business verification status: " + status;
                // Only "rejected" stops the payment. Any other status goes on to it, with the
                // approval flag set just for "approved": a status such as "pending" closes the
                // sheet and passes false.
                if (status == QLatin1String("rejected")) {
                    if (checkout->isShown()) {
                        const bool emailSent = reply.emailSent;
                        const QString message = reply.message.value_or(AppLocalizations::of(checkout).t(QStringLiteral("business_verification_rejected")));
                        CheckoutHostPtr c = checkout;
                        // Runs only after the sheet's closing pause, so it holds its own guarded
                        // pointer and the finished text instead of reading the reply again.
                        const std::function<void()> showNotice = [c, message, emailSent] {
                            if (c)
                                showVerificationRejectedDialog(c, message, emailSent);
                        };
                        // Awaited, so the rebuild at the end comes after the notice has been
                        // opened, though not after it has been closed.
                        co_await closeBusinessInfoSheetThenShow(checkout, sheetContext, showNotice);
                    }
                } else if (checkout->isShown()) {
                    closeSheet(sheetContext);
                    co_await net_terms_orders::processPaymentTermsPayment(checkout, paymentType, status == QLatin1String("approved"),
                                                                          settlementType);
                }
            } else if (checkout->isShown()) {
                // The sheet stays open here with the typed details still in it. The reply's
                // message is shown after cleaning, or a general text when there is none or nothing
                // remains of it.
                const AppLocalizations& l10n = AppLocalizations::of(checkout);
                const QString said = cleanFailureText(reply.message.value_or(QString()));
                TopNotification::error(checkout, said.isEmpty() ? l10n.failedToSubmitVerification() : said);
            }
        }
    } catch (const std::exception& e) {
        failure = printableFailure(e);
    }
    if (!failure.isEmpty()) {
        qDebug().noquote() << "❌ Business details error: " + failure;
        // The exception may have come out of a wait during which the checkout went away, so it is
        // tested again before the notice.
        if (checkout && checkout->isShown())
            TopNotification::error(checkout, failureNotice(AppLocalizations::of(checkout).error(), failure));
    }
    // Reached after success, refusal and failure alike; only the early returns for a vanished
    // checkout skip it.
    if (checkout && checkout->isShown())
        checkout->rebuild();
}

// Puts the closing of the sheet, a pause and the action in that order, so the next sheet does not
// open on top of the one being closed. Nothing happens, not even the closing, if the checkout is
// no longer shown at the start.
QCoro::Task<void> closeBusinessInfoSheetThenShow(CheckoutHostPtr checkout, QPointer<QWidget> sheetContext,
                                                 std::function<void()> action) {
    if (!checkout || !checkout->isShown())
        co_return;
    closeSheet(sheetContext);
    co_await pause(rejectionDelayMs);
    // The checkout can be hidden or destroyed during the pause, and the action may be empty.
    if (checkout && checkout->isShown() && action)
        action();
}

// Shows the rejection in a sheet of its own, with the reason and a line on whether an email was
// sent. It returns at once and does not wait for the user's answer.
void showVerificationRejectedDialog(CheckoutHost* checkout, const QString& message, bool emailSent) {
    const AppLocalizations& l10n = AppLocalizations::of(checkout->sheetWidget());
    const bool dark = !NuvexTheme::isLight(checkout->sheetWidget());
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("businessRejectedDialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(badge(18, 28, QColor(0xE5, 0x39, 0x35), toolkit::Glyph(toolkit::Glyph::Close), dialog));
    head->addWidget(label(l10n.t(QStringLiteral("business_rejected_title")), 20, 700, ink(dark), dialog), 1);
    column->addLayout(head);
    QLabel* text = label(message, 15, 400, ink(dark), dialog);
    text->setObjectName(QStringLiteral("businessRejectedMessage"));
    column->addWidget(text);
    // A sent email is noted in the muted hint colour, a missing one in orange so that it stands
    // out.
    QLabel* mail = label(l10n.t(emailSent ? QStringLiteral("rejection_email_sent") : QStringLiteral("rejection_email_not_sent")),
                         13, 600, emailSent ? hint(dark) : orange(), dialog);
    mail->setObjectName(QStringLiteral("businessRejectedMail"));
    column->addWidget(mail);
    // Takes up the spare height, which keeps the button at the bottom edge.
    column->addStretch(1);
    // The button's callback is guarded, as the dialog may already be gone when it runs.
    QPointer<QWidget> self(dialog);
    auto* ok = new NuvexButton({.label = l10n.ok(),
                                .onPressed = [self] {
                                    if (self)
                                        NuvexBottomSheet::hide(self);
                                },
                                .width = NuvexButton::unboundedWidth,
                                .height = 48},
                               dialog);
    ok->setObjectName(QStringLiteral("businessRejectedOk"));
    column->addWidget(ok);
    NuvexSheetOptions options;
    // The sheet cannot be dismissed by the user directly, so the OK button is the way out.
    options.isDismissible = false;
    // Keeps the task until the sheet closes and drops its result; unlike the details sheet, this
    // one has no state to dispose.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(dialog, checkout->sheetWidget(), options));
}

}  // namespace business_details
