/*
 * Drives the sheet through two states, entry and validated, by rebuilding its whole content from a
 * few flags instead of updating widgets in place. validate() awaits the backend's virtual account
 * and sets isAccountValidated; the next build() then swaps the form for the instructions and the
 * main button's action from validate() to confirm(). confirm() packs account and holder into a
 * TransferAccount, closes the sheet and starts the orders. The holder's text controller belongs to
 * the sheet and not to the content, so typed text survives a rebuild. m_closed tells a late reply
 * that there is nothing left to redraw.
 */
#include "bank_transfer/bank_transfer_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "bank_transfer/bank_transfer_views.h"
#include "net_terms/checkout_host.h"
#include "kit/checkout_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"

using namespace checkout_ui;
using bank_transfer::Rail;

namespace {
// What the log says when a reply names no account; the user reads the sheet's own sentence.
const char* missingAccountText(Rail rail) {
    // There is no default label, so a compiler that checks enum switches can point here when a
    // Rail is added; until it gets a case, a new value reads as SEPA.
    switch (rail) {
    case Rail::Ach:
        return "No account details returned from server";
    case Rail::Wire:
        return "No virtual wire account details returned";
    case Rail::Sepa:
        break;
    }
    return "No IBAN returned from server";
}
// Each prefix ends in a blank because validate() appends the failure text directly.
const char* logPrefixOf(Rail rail) {
    switch (rail) {
    case Rail::Ach:
        return "❌ ACH virtual account error: ";
    case Rail::Wire:
        return "❌ Wire virtual account error: ";
    case Rail::Sepa:
        break;
    }
    return "❌ SEPA virtual account error: ";
}
}  // namespace

// The controller has to exist before the first build(), which hands it to the holder field.
BankTransferSheet::BankTransferSheet(CheckoutHost* checkout, Rail rail, QWidget* parent)
    : QWidget(parent), m_checkout(checkout), m_rail(rail) {
    setObjectName(QStringLiteral("bankTransferSheet"));
    holderNameController = new NuvexTextController(QString(), this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // Colours are read while building, so a theme change needs a full rebuild. Passing this as the
    // context drops the connection when the sheet is destroyed.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
    build();
}

// Needs a non-null checkout. It returns while the sheet is still showing, so the result reflects
// no user choice yet.
BankTransferSheet* BankTransferSheet::open(CheckoutHost* checkout, Rail rail) {
    auto* sheet = new BankTransferSheet(checkout, rail);
    NuvexSheetOptions options;
    // A window 1000 pixels high allows a sheet of 950.
    if (QWidget* w = checkout->sheetWidget()->window())
        options.maxHeight = w->height() * 0.95;
    QPointer<BankTransferSheet> guard(sheet);
    // The task and the guard are parameters and not captures: a coroutine copies its parameters
    // into its frame, whereas captures would die with this temporary lambda at the end of the
    // statement. The guard is tested because the sheet may be gone by the time showing ends.
    [](QCoro::Task<toolkit::PageResult> t, QPointer<BankTransferSheet> s) -> QCoro::Task<void> {
        co_await std::move(t);
        if (s)
            s->m_closed = true;
    }(NuvexBottomSheet::show(sheet, checkout->sheetWidget(), options), guard);
    return sheet;
}

// ACH is fixed to "US" whatever the address. Wire and SEPA take the country of the first chosen
// address: for SEPA, an address with "FR" sends "FR", and no address or no country sends "DE".
QString BankTransferSheet::countrySent() const {
    if (m_rail == Rail::Ach)
        return QStringLiteral("US");
    const QString fallback = m_rail == Rail::Wire ? QStringLiteral("US") : QStringLiteral("DE");
    if (!m_checkout)
        return fallback;
    // value(0) gives an empty optional when there is no first entry, so an empty selection ends in
    // the fallback.
    const std::optional<profile::Address> address = m_checkout->chosenAddresses().value(0);
    return address ? address->country.value_or(fallback) : fallback;
}

void BankTransferSheet::build() {
    if (!m_checkout)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(m_checkout);
    // The old content is deleted later, not at once, because build() can run inside the click
    // handler of a button that belongs to it. Hiding it first keeps old and new from showing
    // together.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    const Icon titleIcon = m_rail == Rail::Ach ? Icon::Building : m_rail == Rail::Wire ? Icon::PaperPlane : Icon::Arrows;
    titleRow->addWidget(new NuvexIcon(icon(titleIcon), 26, ink(dark), m_content));
    const QString title = m_rail == Rail::Ach    ? l10n.achDirectDebit()
                          : m_rail == Rail::Wire ? l10n.wireTransfer()
                                                 : l10n.sepaDirectDebit();
    auto* titleLabel = elided(title, 22, 700, ink(dark), m_content);
    titleLabel->setObjectName(QStringLiteral("bankTransferTitle"));
    titleRow->addWidget(titleLabel, 1);
    column->addLayout(titleRow);
    QLabel* under = label(m_rail == Rail::Wire ? l10n.sameOrNextBusinessDay() : l10n.businessDaysProcessing(), 14, 400,
                          hint(dark), m_content);
    under->setObjectName(QStringLiteral("bankTransferSubtitle"));
    column->addWidget(under);
    column->addSpacing(12);

    QWidget* body = nullptr;
    // validate() stores virtualAccount before it sets this flag, so the empty account is only a
    // guard.
    if (isAccountValidated) {
        const bank_transfer::TransferAccount account =
            bank_transfer::TransferAccount::of(virtualAccount.value_or(bank_transfer::VirtualAccount()), holderNameController->text());
        body = bank_transfer::buildValidatedView(m_checkout, m_rail, dark, account);
    } else {
        body = buildEntryBody(dark);
    }
    column->addWidget(scrollArea(body, QStringLiteral("bankTransferScroll")), 1);
    column->addSpacing(12);

    NuvexButtonParams button{.label = {}, .width = NuvexButton::unboundedWidth, .height = 52};
    if (isAccountValidated) {
        button.label = m_rail == Rail::Ach    ? l10n.confirmTransfer()
                       : m_rail == Rail::Wire ? l10n.confirmWireTransfer()
                                              : l10n.confirmSepaTransfer();
        button.onPressed = [this] { confirm(); };
    } else {
        button.label = l10n.validateAccount();
        button.isLoading = isGeneratingAccount;
        // While a request runs the button gets no handler, so a second click starts nothing;
        // validate() tests the same flag for other callers.
        if (!isGeneratingAccount)
            button.onPressed = [this] { validate(); };
    }
    // Each build makes a new button, so a pointer taken from mainButton() is outdated after the
    // next state or theme change.
    m_mainButton = new NuvexButton(button, m_content);
    m_mainButton->setObjectName(QStringLiteral("bankTransferMainButton"));
    column->addWidget(m_mainButton);
    m_root->addWidget(m_content);
    m_content->show();
}

QWidget* BankTransferSheet::buildEntryBody(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Only returns the card, while holderField below appends to the column itself; the order of
    // the calls therefore sets the order on screen.
    auto processingCard = [&](const QString& text) {
        auto* cardInner = new QWidget;
        auto* c = new QVBoxLayout(cardInner);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(4);
        c->addWidget(new NuvexSectionHeader(l10n.processingTime(), {}, nullptr, nullptr, QMarginsF(0, 0, 0, 0)));
        QLabel* t = label(text, 14, 400, ink(dark), cardInner);
        t->setObjectName(QStringLiteral("bankTransferProcessing"));
        c->addWidget(t);
        return new NuvexCard(cardInner, {.padding = QMarginsF(16, 14, 16, 14)});
    };
    auto holderField = [&](const QString& header) {
        column->addWidget(new NuvexSectionHeader(header, {}, nullptr, nullptr, QMarginsF(0, 8, 0, 4)));
        auto* field = new NuvexTextField({.controller = holderNameController,
                                          .hintText = l10n.sampleHolderName(),
                                          .keyboardType = NuvexKeyboardType::Name},
                                         inner);
        field->setObjectName(QStringLiteral("bankTransferHolderField"));
        column->addWidget(field);
    };
    // ACH asks for the holder above the processing time; wire and SEPA show the time first.
    if (m_rail == Rail::Ach) {
        holderField(l10n.accountHolder());
        column->addSpacing(12);
        column->addWidget(processingCard(l10n.businessDaysProcessing()));
    } else {
        column->addWidget(processingCard(m_rail == Rail::Wire ? l10n.wireTransfersAreProcessedTheSameOrNextBusi()
                                                               : l10n.sepaDirectDebitTransfersAreProcessedWithin1()));
        column->addSpacing(12);
        holderField(l10n.accountHolderName());
    }
    column->addStretch(1);
    return inner;
}

QCoro::Task<void> BankTransferSheet::validate() {
    if (!m_checkout || isGeneratingAccount || isAccountValidated)
        co_return;
    // The sheet can be destroyed during the await, after which no member may be touched; this
    // pointer is how the code finds out.
    QPointer<BankTransferSheet> self(this);
    // Set before build(), so the rebuilt button shows loading and has no handler.
    isGeneratingAccount = true;
    build();
    // Whatever the request and the error path need is read into locals before the await. The
    // e-mail is derived from the holder, so the holder comes first.
    const bank_transfer::Buyer buyer = bank_transfer::Buyer::read(m_checkout->buyer());
    const QString holder = bank_transfer::holderForValidation(holderNameController->text(), buyer);
    const QString email = bank_transfer::emailFor(holder, buyer);
    const QString token = m_checkout->token();
    const QString type = bank_transfer::paymentTypeSent(m_rail);
    const QString country = countrySent();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // One sentence in the user's language: the server's reason after the sheet's words, a
    // transport failure named as such, else the sheet's own sentence.
    const QString context = l10n.couldNotCreateTransferAccount();
    const QString notCreated = l10n.transferAccountNotCreated();
    // Copied because the catch block logs with it even when the sheet, and m_rail with it, is
    // gone.
    const Rail rail = m_rail;
    QString notice;
    try {
        const bank_transfer::VirtualAccount account =
            co_await bank_transfer::generateVirtualAccount(token, type, holder, email, country);
        if (!self)
            co_return;
        // A reply without payment details is thrown, so that it shares the logging and notice of a
        // failed request.
        if (!account.namesWhereToPay(rail))
            throw ApiException(QString::fromUtf8(missingAccountText(rail)));
        virtualAccount = account;
        isGeneratingAccount = false;
        isAccountValidated = true;
        // A blank field, spaces included, receives the name that was sent, so the instructions and
        // confirm() work with that same name.
        if (holderNameController->text().trimmed().isEmpty())
            holderNameController->setText(holder);
        if (!m_closed)
            build();
        co_return;
    } catch (const std::exception& e) {
        // Logged before the closed check, so a failure that arrives after closing still leaves a
        // trace.
        qDebug().noquote() << QString::fromUtf8(logPrefixOf(rail)) + printableFailure(e);
        notice = failureNotice(context, e, notCreated);
    }
    if (!self || m_closed)
        co_return;
    // Cleared before build(), which makes the button clickable again for another try; the typed
    // holder is still in the controller.
    isGeneratingAccount = false;
    build();
    TopNotification::error(this, notice);
}

void BankTransferSheet::confirm() {
    if (!isAccountValidated || !m_checkout)
        return;
    const bank_transfer::TransferAccount account = bank_transfer::TransferAccount::of(
        virtualAccount.value_or(bank_transfer::VirtualAccount()),
        bank_transfer::holderForConfirmation(holderNameController->text(), bank_transfer::Buyer::read(m_checkout->buyer())));
    // Copied to locals because hiding may end the sheet's life, and the orders are started after
    // it.
    CheckoutHostPtr checkout = m_checkout;
    const Rail rail = m_rail;
    m_closed = true;
    NuvexBottomSheet::hide(this);
    // The returned task is dropped: a QCoro task starts at once and runs on without its Task
    // object.
    bank_transfer::createTransferOrders(checkout, rail, account);
}
