/*
 * Takes a card payment in a sheet that shows one of four pages: form, processing, success or
 * failure. sheetPage picks the page and build() replaces the whole content, so a step sets
 * sheetPage and the error message first and calls build() after. payNow() checks the entries,
 * shows the processing page and awaits the checkout's payment, which leads to success, failure or
 * back to the form. The entries, the payment run and the created orders live in the checkout
 * state, so they outlast a page change, and the running payment does not depend on the sheet
 * staying open.
 */
#include "checkout/card_payment_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "checkout/card_widgets.h"
#include "checkout/checkout_modal.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "utils/entry_checks.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "toolkit/haptics.h"

using namespace checkout_ui;
using checkout_ui::Icon;

// Opens the sheet over the checkout and returns at once; the sheet's result is not used, since the
// sheet reports to the checkout state itself.
void CheckoutModalState::showCreditCardSheet() {
    auto* sheet = new CardPaymentSheet(this);
    NuvexSheetOptions options;
    // At most 95 percent of the window: 950 pixels in a window 1000 high.
    if (window())
        options.maxHeight = window()->height() * 0.95;
    // The page result has no reader, so a small coroutine takes the task over and keeps it until
    // the sheet ends. The lambda captures nothing: its argument is moved into the coroutine's
    // frame, while captures would be lost with the temporary lambda at the first suspension.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(sheet, this, options));
}

// The theme is read once, from the checkout and not from the sheet; without a checkout the light
// colours are used. The pages take their colours from m_dark, so a theme change while the sheet is
// open does not reach them.
CardPaymentSheet::CardPaymentSheet(CheckoutModalState* checkout, QWidget* parent)
    : QWidget(parent), m_checkout(checkout), m_dark(checkout && !NuvexTheme::isLight(checkout)) {
    setObjectName(QStringLiteral("cardPaymentSheet"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    build();
}

// The order is that of m_fields in buildForm(): 0 holder, 1 number, 2 expiry, 3 CVV. Null while
// another page is shown, because build() empties the list.
NuvexTextField* CardPaymentSheet::field(int index) const { return index < m_fields.size() ? m_fields[index].data() : nullptr; }

// Replaces the page with the one sheetPage names. It may be called from a button of the page it
// replaces, as payNow() and tryAgain() do.
void CardPaymentSheet::build() {
    if (m_content) {
        // Hidden now and deleted later: the old page can hold the button whose press is still
        // being handled, so deleting it here would destroy that button under its own handler.
        // Hiding keeps the two pages from showing together until then.
        m_content->hide();
        m_content->deleteLater();
    }
    // These name widgets of the old page. buildForm() fills the list again, and the pages with a
    // button set m_primary; the processing page leaves both empty.
    m_fields.clear();
    m_primary = nullptr;
    switch (sheetPage) {
    case Processing: m_content = buildProcessing(); break;
    case Success: m_content = buildSuccess(); break;
    case Failure: m_content = buildFailure(); break;
    default: m_content = buildForm(); break;
    }
    // Changing a widget's parent hides it in Qt, hence the explicit show() below.
    m_content->setParent(this);
    m_root->addWidget(m_content);
    m_content->show();
}

namespace {
// Text colours for the two themes, strong for titles and entries' captions, soft for the
// explanations under them.
QColor strongText(bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); }
QColor softText(bool dark) { return dark ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x61, 0x61, 0x61); }

// A caption above its input. The box is returned without a parent; the caller's layout adopts it,
// as this box's layout adopts the input.
QWidget* fieldBlock(const QString& caption, NuvexTextField* input, bool dark) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(label(caption, 13, 600, strongText(dark), box));
    column->addWidget(input);
    return box;
}

// Wraps a page's main button in the margins the form, success and failure pages share, so that it
// sits in the same place on each.
QWidget* bottomButton(NuvexButton* button) {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 20);
    row->addWidget(button);
    return bar;
}
}  // namespace

// Builds a fixed header, a scrolling form and a fixed pay button. It is run again after a failure,
// and the fields then show what the checkout's controllers still hold.
QWidget* CardPaymentSheet::buildForm() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_dark;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cardSheetForm"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget;
    auto* hc = new QVBoxLayout(header);
    hc->setContentsMargins(20, 20, 20, 8);
    hc->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(new NuvexIcon(icon(Icon::CardFilled), 28, strongText(dark), header));
    titleRow->addWidget(elided(l10n.creditDebitCard(), 22, 800, strongText(dark), header), 1);
    hc->addLayout(titleRow);
    hc->addWidget(label(l10n.instantPaymentProcessing(), 13, 400, softText(dark), header));
    outer->addWidget(header);

    auto* form = new QWidget;
    auto* fc = new QVBoxLayout(form);
    fc->setContentsMargins(20, 8, 20, 8);
    fc->setSpacing(14);
    // The checkout can be null here; the fields are then built without controllers and the charge
    // note is left out.
    CheckoutModalState* c = m_checkout;
    auto* holder = new NuvexTextField({.controller = c ? c->cardholderNameController : nullptr,
                                       .hintText = l10n.sampleHolderName(),
                                       .accessibleName = l10n.cardholderName1()});
    holder->setObjectName(QStringLiteral("cardSheetHolder"));
    // The limit of 16 fits the digits of the hint but not its 19 characters with spaces, so it
    // stands after digitsOnly() and before cardNumber(). The validator speaks only on Invalid; a
    // verdict that is neither Invalid nor Fine shows nothing here and is caught by payNow().
    auto* number = new NuvexTextField({.controller = c ? c->cardNumberController : nullptr,
                                       .hintText = QStringLiteral("1234 5678 9012 3456"),
                                       .keyboardType = NuvexKeyboardType::Number,
                                       .inputFormatters = {NuvexInputFormatters::digitsOnly(),
                                                           CardInputFormatters::lengthLimit(16),
                                                           CardInputFormatters::cardNumber()},
                                       // Judged as typed: a number that cannot be a card is said at once.
                                       .validator = [text = l10n.validCardNumber()](const QString& typed) -> std::optional<QString> {
                                           if (entry_checks::cardNumber(typed) == entry_checks::Verdict::Invalid)
                                               return text;
                                           return std::nullopt;
                                       },
                                       .useFormField = true,
                                       .accessibleName = l10n.cardNumber()});
    number->setObjectName(QStringLiteral("cardSheetNumber"));
    // Five characters hold MM/YY with its slash, which is why digitsOnly() is not in this list.
    // The date is read at each validation, not when the form is built, so a sheet left open past
    // midnight judges by the new day.
    auto* expiry = new NuvexTextField({.controller = c ? c->expiryDateController : nullptr,
                                       .hintText = QStringLiteral("MM/YY"),
                                       .keyboardType = NuvexKeyboardType::Number,
                                       .inputFormatters = {CardInputFormatters::lengthLimit(5),
                                                           CardInputFormatters::expiryDate()},
                                       .validator = [text = l10n.invalidExpiryDate()](const QString& typed) -> std::optional<QString> {
                                           if (entry_checks::expiry(typed, QDate::currentDate()) == entry_checks::Verdict::Invalid)
                                               return text;
                                           return std::nullopt;
                                       },
                                       .useFormField = true,
                                       .accessibleName = l10n.expiryDate()});
    expiry->setObjectName(QStringLiteral("cardSheetExpiry"));
    // The verdict depends on the card number as well, so the validator keeps a pointer to that
    // controller and reads the number afresh each time. If the controller is gone, the code is
    // judged against an empty number.
    auto* cvv = new NuvexTextField({.controller = c ? c->cvvController : nullptr,
                                    .hintText = QStringLiteral("•••"),
                                    .obscureText = true,
                                    .keyboardType = NuvexKeyboardType::Number,
                                    .inputFormatters = {NuvexInputFormatters::digitsOnly(),
                                                        CardInputFormatters::lengthLimit(4)},
                                    .validator = [text = l10n.validCvv(), number = QPointer<NuvexTextController>(
                                                                              c ? c->cardNumberController : nullptr)](
                                                     const QString& typed) -> std::optional<QString> {
                                        if (entry_checks::cvv(typed, number ? number->text() : QString()) == entry_checks::Verdict::Invalid)
                                            return text;
                                        return std::nullopt;
                                    },
                                    .useFormField = true,
                                    .accessibleName = QStringLiteral("CVV")});
    cvv->setObjectName(QStringLiteral("cardSheetCvv"));
    // Each field says what is wrong as it is typed (the CVV also when the number's brand changes).
    if (c) {
        // The CVV field is listed twice, once for its own text and once for the number's. Without
        // the last pair, a code that fits the old number would keep its old verdict after the
        // number changed. The field is the connection's context, so the connection ends when the
        // page is deleted, although the controller lives on.
        for (auto [controller, field] : {std::pair{c->cardNumberController, number}, std::pair{c->expiryDateController, expiry},
                                         std::pair{c->cvvController, cvv}, std::pair{c->cardNumberController, cvv}})
            connect(controller, &NuvexTextController::textChanged, field, [target = field] { target->validate(); });
        // The controllers may already hold text, as after a failed payment, and no textChanged
        // comes for it. Empty fields are passed over so that a fresh form does not open with
        // errors.
        for (NuvexTextField* field : {number, expiry, cvv})
            if (!field->text().isEmpty())
                field->validate();
    }
    // The order is what field() promises its callers by index.
    m_fields = {holder, number, expiry, cvv};
    fc->addWidget(fieldBlock(l10n.cardholderName1(), holder, dark));
    fc->addWidget(fieldBlock(l10n.cardNumber(), number, dark));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(fieldBlock(l10n.expiryDate(), expiry, dark), 1);
    pair->addWidget(fieldBlock(QStringLiteral("CVV"), cvv, dark), 1);
    fc->addLayout(pair);
    auto* secure = new QWidget;
    auto* sr = new QHBoxLayout(secure);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(10);
    sr->addWidget(new NuvexIcon(icon(Icon::Shield), 22, green(), secure));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(l10n.securePayment(), 13, 600, strongText(dark), secure));
    texts->addWidget(label(l10n.yourDataIsSslEncryptedAndSecure(), 12, 400, softText(dark), secure));
    sr->addLayout(texts, 1);
    fc->addWidget(new NuvexCard(secure, {.padding = QMarginsF(12, 12, 12, 12),
                                         .color = NuvexTheme::withOpacity(green(), 0.1)}));
    // Without a checkout there is no total to speak of.
    if (c) {
        // Amounts shown in euros: the sheet says what the card is charged, in dollars.
        const QString charge = checkout::chargeNote(l10n, c->checkoutTotal(), c->params().numberFormat);
        // An empty note means there is nothing to add, and no label is made, so no gap is left in
        // the column.
        if (!charge.isEmpty()) {
            QLabel* note = label(charge, 13, 500, strongText(dark), form);
            note->setObjectName(QStringLiteral("cardSheetCharged"));
            note->setWordWrap(true);
            fc->addWidget(note);
        }
    }
    fc->addStretch(1);
    // Only the form scrolls and takes the spare height; the header and the pay button stay in view
    // on a low window.
    outer->addWidget(scrollArea(form, QStringLiteral("cardSheetScroll")), 1);

    // The button's handler can outlive the sheet, so it holds a guarded pointer and does nothing
    // once the sheet is gone.
    QPointer<CardPaymentSheet> self(this);
    // The button names what it will charge, in the currency it is charged in.
    m_primary = new NuvexButton({.label = c ? l10n.payAmount(checkout::formatCharged(c->checkoutTotal(), c->params().numberFormat)) : l10n.payNow(),
                                 .onPressed = [self] { if (self) self->payNow(); },
                                 .backgroundColor = green(),
                                 .foregroundColor = QColor(Qt::white),
                                 .width = NuvexButton::unboundedWidth,
                                 .height = 48});
    m_primary->setObjectName(QStringLiteral("cardSheetPayNow"));
    outer->addWidget(bottomButton(m_primary));
    return page;
}

// Has no button, so m_primary stays null and the page offers nothing to press while the payment
// runs. It leaves the screen when the coroutine in payNow() calls build() again.
QWidget* CardPaymentSheet::buildProcessing() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cardSheetProcessing"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new GranivoLoadingIndicator(80, page));
    row->addStretch(1);
    column->addLayout(row);
    QLabel* title = label(l10n.processingPayment(), 20, 700, strongText(m_dark), page);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* text = label(l10n.pleaseWaitWhileWeProcessYourPayment(), 14, 400, softText(m_dark), page);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

// The masked number for the success page: a kept "4242" gives "•••• •••• •••• 4242".
QString CardPaymentSheet::successCardText() const {
    // The fields are cleared once the card has paid; the last four were kept for this page.
    const QString last4 = m_checkout ? m_checkout->paidCardLast4 : QString();
    // Fewer than four characters, or no checkout, give "****" in place of a partial number.
    return QStringLiteral("•••• •••• •••• ") + (last4.size() < 4 ? QStringLiteral("****") : last4);
}

// Reports what was ordered, from the checkout's record of the created orders. The page widget
// takes the spare height and the button row sits below it, outside the centred column.
QWidget* CardPaymentSheet::buildSuccess() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cardSheetSuccess"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(14);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(badge(80, 120, green(), toolkit::Glyph(toolkit::Glyph::Check), page));
    row->addStretch(1);
    column->addLayout(row);
    QLabel* title = label(l10n.paymentSuccessful1(), 24, 700, strongText(m_dark), page);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    // Both figures come from the orders actually made, not from checkoutTotal(), which the form
    // uses before the payment. If the checkout is gone they fall back to no orders and an empty
    // amount, and the page can still be built and closed.
    const qsizetype n = m_checkout ? m_checkout->createdOrderIds.size() : 0;
    const Money total = m_checkout ? m_checkout->createdOrdersTotal : Money();
    const QString totalText = m_checkout ? m_checkout->formatCurrency(total) : QString();
    QLabel* summary = label(l10n.ordersPlacedCount(n) + QLatin1Char('\n') + l10n.totalWithAmount(totalText),
                            15, 400, softText(m_dark), page);
    summary->setObjectName(QStringLiteral("cardSheetSuccessSummary"));
    summary->setAlignment(Qt::AlignHCenter);
    column->addWidget(summary);
    auto* pill = new QWidget;
    auto* pr = new QHBoxLayout(pill);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(8);
    pr->addWidget(new NuvexIcon(icon(Icon::CardFilled), 18, strongText(m_dark), pill));
    toolkit::ElidedLabel* card = elided(successCardText(), 14, 600, strongText(m_dark), pill);
    card->setObjectName(QStringLiteral("cardSheetSuccessCard"));
    pr->addWidget(card);
    auto* pillRow = new QHBoxLayout;
    pillRow->addStretch(1);
    // Tinted with the text colour at 6 percent, so the same line gives a faint dark pill on the
    // light theme and a faint light one on the dark theme.
    pillRow->addWidget(new NuvexCard(pill, {.padding = QMarginsF(16, 8, 16, 8),
                                            .color = NuvexTheme::withOpacity(strongText(m_dark), 0.06),
                                            .borderRadius = NuvexBorderRadius::circular(20)}));
    pillRow->addStretch(1);
    column->addLayout(pillRow);
    column->addStretch(1);
    QPointer<CardPaymentSheet> self(this);
    m_primary = new NuvexButton({.label = l10n.done(),
                                 .onPressed = [self] { if (self) self->done(); },
                                 .backgroundColor = green(),
                                 .foregroundColor = QColor(Qt::white),
                                 .width = NuvexButton::unboundedWidth,
                                 .height = 48});
    m_primary->setObjectName(QStringLiteral("cardSheetDone"));
    auto* outer = new QWidget;
    auto* oc = new QVBoxLayout(outer);
    oc->setContentsMargins(0, 0, 0, 0);
    oc->addWidget(page, 1);
    oc->addWidget(bottomButton(m_primary));
    return outer;
}

// Shows the reason payNow() stored in sheetErrorMessage and offers another try. Set that message
// before build(), since the label is filled only once, here.
QWidget* CardPaymentSheet::buildFailure() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cardSheetFailure"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(14);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(badge(60, 120, QColor(0xE5, 0x39, 0x35), icon(Icon::Exclamation), page));
    row->addStretch(1);
    column->addLayout(row);
    QLabel* title = label(l10n.paymentFailed(), 22, 700, strongText(m_dark), page);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    // The general sentence appears only when no message was set; a message that is set but empty
    // is shown as it is.
    QLabel* message = label(sheetErrorMessage.value_or(l10n.anErrorOccurredWhileProcessingYourPayment()), 14, 400,
                            softText(m_dark), page);
    message->setObjectName(QStringLiteral("cardSheetError"));
    message->setAlignment(Qt::AlignHCenter);
    // Lets the buyer select and copy the reason, for example to pass it on to support.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    column->addStretch(1);
    QPointer<CardPaymentSheet> self(this);
    m_primary = new NuvexButton({.label = l10n.tryAgain(),
                                 .onPressed = [self] { if (self) self->tryAgain(); },
                                 .isSecondary = true,
                                 .width = NuvexButton::unboundedWidth,
                                 .height = 48});
    m_primary->setObjectName(QStringLiteral("cardSheetTryAgain"));
    auto* outer = new QWidget;
    auto* oc = new QVBoxLayout(outer);
    oc->setContentsMargins(0, 0, 0, 0);
    oc->addWidget(page, 1);
    oc->addWidget(bottomButton(m_primary));
    return outer;
}

// Starts the payment, or finishes the orders of one already charged. The checks run first and
// leave the form standing; only after them does the page change and the coroutine begin.
void CardPaymentSheet::payNow() {
    // One payment at a time: a second call while one is awaited would start another run on the
    // same checkout.
    if (m_running || !m_checkout)
        return;
    CheckoutModalState* c = m_checkout;
    // After a charge whose orders failed, the card is not needed again: only the orders follow.
    const bool charged = c->paymentRun && c->paymentRun->charged;
    // One message covers all empty entries. After a charge this is skipped, because the fields may
    // already be cleared and would stop the retry.
    if (!charged && (c->cardholderNameController->text().isEmpty() || c->cardNumberController->text().isEmpty() ||
                     c->expiryDateController->text().isEmpty() || c->cvvController->text().isEmpty())) {
        toolkit::Haptics::heavyImpact();
        TopNotification::error(this, AppLocalizations::of(this).pleaseFillInAllFields());
        return;
    }
    if (!charged) {
        // What the fields already said as they were typed, now also for an entry left short.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        std::optional<QString> wrong;
        // Stricter than the validators: anything but Fine stops the payment here, while they
        // object only to Invalid. The first wrong entry in the order of the form is named and the
        // later ones are not judged.
        if (entry_checks::cardNumber(c->cardNumberController->text()) != entry_checks::Verdict::Fine)
            wrong = l10n.validCardNumber();
        else if (entry_checks::expiry(c->expiryDateController->text(), QDate::currentDate()) != entry_checks::Verdict::Fine)
            wrong = l10n.invalidExpiryDate();
        else if (entry_checks::cvv(c->cvvController->text(), c->cardNumberController->text()) != entry_checks::Verdict::Fine)
            wrong = l10n.validCvv();
        if (wrong) {
            toolkit::Haptics::heavyImpact();
            TopNotification::error(this, *wrong);
            return;
        }
    }
    toolkit::Haptics::lightImpact();
    // The old message is dropped along with the page, so a later failure cannot show the reason of
    // an earlier one.
    sheetPage = Processing;
    sheetErrorMessage.reset();
    build();
    // Chosen before rebuild(), so that the checkout is rebuilt with the card as its method.
    c->selectedPaymentMethod = QStringLiteral("card");
    c->rebuild();
    // Set before the coroutine starts, not after. A QCoro task runs at once up to its first
    // suspension, so a payment that fails immediately would clear the flag first, and setting it
    // afterwards would block every later payment from this sheet.
    m_running = true;
    // Both pointers are parameters, which the coroutine frame keeps, and both are guarded: the
    // sheet or the checkout can be destroyed while the payment is awaited, so each is tested again
    // afterwards.
    [](QPointer<CardPaymentSheet> self, QPointer<CheckoutModalState> checkout) -> QCoro::Task<void> {
        bool paid = false;
        std::optional<QString> failure;
        try {
            paid = co_await checkout->processCardPaymentInSheet();
        } catch (const std::exception& e) {
            qDebug().noquote() << "❌ Card payment failed: " + printableFailure(e);
            // The order of the cases matters. A refund is told first, even if the run also counts
            // as charged. Next comes a charge with orders still missing, whose text gets the label
            // of the button that finishes them. Anything else is a plain failure, told by its
            // cleaned text.
            if (checkout && checkout->paymentRun && checkout->paymentRun->refunded)
                failure = checkout->paymentRun->refundNotice;   // what came back, and why
            else if (checkout && checkout->paymentRun && checkout->paymentRun->charged && !checkout->paymentRun->isComplete())
                failure = checkout->ordersFailedAfterChargeText(e, AppLocalizations::of(checkout).tryAgain());
            else
                failure = checkout::cleanFailureText(printableFailure(e));
        }
        if (!self) {
            // Dismissed while paying: the orders exist and the cart is cleaned up; the checkout
            // ends as Done would have ended it.
            if (paid && checkout && checkout->isShown()) {
                // The window and the count are taken before closeCheckout(), which may end the
                // checkout they are read from. AppLocalizations::current() is used for the same
                // reason: it needs no widget.
                QPointer<QWidget> place(checkout->window());
                const qsizetype n = checkout->createdOrderIds.size();
                checkout->closeCheckout();
                TopNotification::success(place ? place.data() : nullptr, AppLocalizations::current().ordersPlacedCount(n));
            }
            co_return;
        }
        // Cleared before the page is built, so the buttons of the new page find the sheet ready;
        // tryAgain() and done() rely on it.
        self->m_running = false;
        if (failure) {
            self->sheetPage = Failure;
            self->sheetErrorMessage = failure;
        } else {
            // A run that ends unpaid without throwing returns to the form with no message.
            self->sheetPage = paid ? Success : Form;
        }
        // The single place where the processing page is left, whatever the result was.
        self->build();
    }(QPointer<CardPaymentSheet>(this), m_checkout);
}

// Returns to the form with the entries still in the checkout's controllers, so the buyer can
// correct them and press pay again.
void CardPaymentSheet::tryAgain() {
    toolkit::Haptics::lightImpact();
    sheetPage = Form;
    sheetErrorMessage.reset();
    // When payNow() follows below, it replaces this form with the processing page within the same
    // call, so the form is not seen in between.
    build();
    // The card was charged and only orders are missing: finish them with the same payment.
    if (m_checkout && m_checkout->paymentRun && m_checkout->paymentRun->charged)
        payNow();
}

// Closes the sheet, then the checkout, then tells the number of orders. Everything needed after
// the first step is copied to locals beforehand.
void CardPaymentSheet::done() {
    if (m_running)
        return;
    toolkit::Haptics::lightImpact();
    // The bought lines left the cart and the home page was told when the orders were made.
    QPointer<CheckoutModalState> checkout = m_checkout;
    // Guarded, since the window can go away with the sheet or the checkout; the notification then
    // gets a null place.
    QPointer<QWidget> place(window());
    const qsizetype n = checkout ? checkout->createdOrderIds.size() : 0;
    // From here on no member is used: hiding may end this sheet, so the rest works on the locals
    // alone.
    NuvexBottomSheet::hide(this);
    if (!checkout)
        return;
    checkout->closeCheckout();
    TopNotification::success(place ? place.data() : nullptr, AppLocalizations::current().ordersPlacedCount(n));
}
