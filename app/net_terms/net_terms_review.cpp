// The review page of the net terms sheet: the order and business data once more, the settlement
// choice, the registry check and its outcome, and the hand-over to the checkout's submission.

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/checkout_ui.h"
#include "l10n/language_names.h"
#include "net_terms/net_terms_sheet.h"
#include "net_terms/net_terms_ui.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "net_terms/values/net_terms_requests.h"
#include "services/api_service.h"
#include "toolkit/elided_label.h"

using namespace checkout_ui;

namespace {

QWidget* reviewSectionTitle(const QString& text, const QColor& color) {
    QLabel* l = label(l10n::upperCase(text, AppLocalizations::current().lang()), 12, 700, color);
    l->setObjectName(QStringLiteral("reviewSectionTitle"));
    l->setContentsMargins(0, 10, 0, 4);
    return l;
}

// The value label gets all the stretch and is elided, while the name is kept on one line. A long
// business name is therefore shortened on the right and never pushes its own caption out of the
// row. The box is created without a parent, so the caller has to put it into a layout, which then
// owns it.
QWidget* reviewRow(const QString& labelText, const QString& value, bool dark) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("reviewRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(12);
    QLabel* l = label(labelText, 13, 500, hint(dark), box);
    l->setObjectName(QStringLiteral("reviewRowLabel"));
    l->setWordWrap(false);
    row->addWidget(l);
    auto* v = elided(value, 13, 600, ink(dark), box);
    v->setObjectName(QStringLiteral("reviewRowValue"));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(v, 1);
    return box;
}

// Takes over the rows by adding them to its own layout, in list order. A divider goes in before
// each row but the first, so three rows get two lines and a single row gets none.
QWidget* rowsCard(const QList<QWidget*>& rows, bool dark) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(netterms_ui::thinDivider(dark, box));
        column->addWidget(rows[i]);
    }
    return netterms_ui::tintedBox(box, ink(dark), dark, 0.04, QStringLiteral("reviewCard"));
}

}  // namespace

// Builds the page anew from m_p, settlementType, verifyState and verifyResult. Nothing here is
// updated in place later: code that changes one of these has to call build() for the change to
// show. The data sits in a scroll area, and what depends on the check's state is added below it in
// the outer column.
QWidget* NetPaymentSheetContentState::buildReviewPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_p.isDark;
    const QColor main = ink(dark), muted = hint(dark);
    auto* pageBox = new QWidget;
    pageBox->setObjectName(QStringLiteral("netTermsReview"));
    auto* outer = new QVBoxLayout(pageBox);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);
    column->addWidget(label(l10n.reviewAndConfirm(), 22, 700, main, inner));
    column->addWidget(label(l10n.reviewBeforeConfirming(), 13, 400, muted, inner));

    column->addWidget(reviewSectionTitle(l10n.orderSection(), muted));
    QList<QWidget*> order{reviewRow(l10n.orderTotal(), m_p.formatCurrency(m_p.orderTotal), dark),
                          reviewRow(l10n.paymentTerms(), m_p.title, dark)};
    // The row appears even while nothing is chosen and then reads as not selected in capitals, so
    // the gap can be seen before the verify button refuses to go on. A value other than the two
    // known ones is shown in upper case as it stands.
    if (needsSettlementChoice())
        order << reviewRow(l10n.settlementRail(),
                           !settlementType                 ? l10n::upperCase(l10n.notSelected(), l10n.lang())
                           : *settlementType == u"sepa" ? l10n.sepaTab()
                           : *settlementType == u"ach"  ? l10n.achTab()
                                                         : settlementType->toUpper(),
                           dark);
    order << reviewRow(l10n.dueDate(), dueDateText(), dark);
    if (m_p.isOverLimit)
        order << reviewRow(l10n.overLimitFee(), QStringLiteral("+") + m_p.formatCurrency(m_p.overLimitFee), dark);
    column->addWidget(rowsCard(order, dark));

    column->addWidget(reviewSectionTitle(l10n.businessInformation(), muted));
    QList<QWidget*> business;
    const QList<std::pair<QString, NuvexTextController*>> named{{l10n.businessName(), m_p.businessNameController},
                                                                {l10n.taxIdEin(), m_p.taxIdController},
                                                                {l10n.businessEmail(), m_p.businessEmailController},
                                                                {l10n.businessPhone(), m_p.businessPhoneController}};
    // Fields left empty get no row. The address row further down is added without such a test, so
    // the card has at least one row.
    for (const auto& [name, controller] : named)
        if (!controller->text().isEmpty())
            business << reviewRow(name, controller->text(), dark);
    QStringList address;
    // The parts follow the order of this list, and empty ones are left out before joining, so no
    // doubled commas appear. Street "Main St", number "12" and city "Springfield" without a postal
    // code give "Main St, 12, Springfield". The country is the one part translated for display;
    // its controller keeps the stored name.
    for (NuvexTextController* c : {m_p.streetController, m_p.houseNumberController, m_p.postalCodeController, m_p.cityController,
                                   m_p.countryController})
        if (!c->text().isEmpty())
            address << (c == m_p.countryController ? netterms::shownCountryName(l10n, c->text()) : c->text());
    business << reviewRow(l10n.sectionAddress(), address.join(QStringLiteral(", ")), dark);
    if (!m_p.dunsController->text().isEmpty())
        business << reviewRow(QStringLiteral("D-U-N-S®"), m_p.dunsController->text(), dark);
    column->addWidget(rowsCard(business, dark));

    if (needsSettlementChoice()) {
        column->addWidget(reviewSectionTitle(l10n.settlementAccount(), muted));
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        for (const auto& [type, text] : {std::pair{QStringLiteral("ach"), l10n.achTab()}, std::pair{QStringLiteral("sepa"), l10n.sepaTab()}}) {
            // The handler needs a string of its own: the pairs of this loop are temporaries that
            // are gone when the button is pressed.
            const QString t = type;
            // An unset optional differs from both strings, so both buttons are drawn as secondary
            // until a choice is made. After that, the chosen one alone is primary.
            auto* b = new NuvexButton({.label = text,
                                       .onPressed = [this, t] { chooseSettlement(t); },
                                       .isSecondary = settlementType != t,
                                       .width = NuvexButton::unboundedWidth,
                                       .height = 44},
                                      box);
            b->setObjectName(QStringLiteral("netTermsSettlement_") + t);
            row->addWidget(b, 1);
        }
        column->addWidget(netterms_ui::tintedBox(box, main, dark, 0.04, QStringLiteral("reviewSettlementCard")));
    }
    {
        auto* note = new QWidget;
        auto* row = new QHBoxLayout(note);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new NuvexIcon(icon(Icon::Shield), 20, netterms_ui::blue(), note), 0, Qt::AlignTop);
        row->addWidget(label(l10n.businessCheckedBeforeConfirm(),
                             12, 400, main, note),
                       1);
        column->addSpacing(8);
        column->addWidget(netterms_ui::tintedBox(note, netterms_ui::blue(), dark, 0.08, QStringLiteral("reviewNote")));
    }
    column->addStretch(1);
    // The stretch gives the scroll area the spare height, so the cards and buttons added after it
    // stay in view however long the data gets.
    outer->addWidget(scrollArea(inner, QStringLiteral("netTermsReviewScroll")), 1);

    // From here on verifyState decides what stands below the data. With idle it is the verify
    // button and the edit link; with loading, this card alone; with needsConfirm, the result card
    // and the edit link; with autoApproved or confirmed, the result card and a busy button. A new
    // state needs its own branch here, or the page offers nothing to press.
    if (verifyState == BizVerifyUIState::loading) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new GranivoLoadingIndicator(18, box));
        QLabel* l = label(l10n.checkingBusinessRegistries(), 13, 500, main, box);
        l->setObjectName(QStringLiteral("netTermsChecking"));
        row->addWidget(l, 1);
        outer->addWidget(netterms_ui::tintedBox(box, main, dark, 0.04, QStringLiteral("netTermsCheckingCard")));
    }
    // The result is tested by itself and not through the state: it is set together with the
    // outcome and cleared whenever the state returns to idle, so the card stays up while the order
    // is being placed.
    if (verifyResult)
        outer->addWidget(buildVerifyResultCard());
    if (verifyState == BizVerifyUIState::idle) {
        auto* b = new NuvexButton({.label = l10n.verifyAndPlaceOrder(), .onPressed = [this] { runVerification(); },
                                   .width = NuvexButton::unboundedWidth, .height = 56},
                                  pageBox);
        b->setObjectName(QStringLiteral("netTermsVerifyButton"));
        outer->addWidget(b);
    }
    // This button has no onPressed and only shows progress. It stands in the place of the verify
    // button while submitAfterCheck() runs, and goes away when that method sets the state back to
    // idle.
    if (verifyState == BizVerifyUIState::autoApproved || verifyState == BizVerifyUIState::confirmed) {
        auto* b = new NuvexButton({.label = l10n.placingOrder(), .isLoading = true, .width = NuvexButton::unboundedWidth, .height = 56},
                                  pageBox);
        b->setObjectName(QStringLiteral("netTermsPlacingButton"));
        outer->addWidget(b);
    }
    if (verifyState == BizVerifyUIState::idle || verifyState == BizVerifyUIState::needsConfirm) {
        auto* link = new NuvexButton({.label = l10n.editBusinessInformation(), .onPressed = [this] { goToPage(1); },
                                      .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 40},
                                     pageBox);
        link->setObjectName(QStringLiteral("netTermsEditLink"));
        outer->addWidget(link);
    }
    return pageBox;
}

// Needs verifyResult to be set, since it is dereferenced without a test; buildReviewPage() makes
// that test before calling. Texts, colours and the action label all come from
// netterms::verifyCard, so a new outcome is worded there and not here.
QWidget* NetPaymentSheetContentState::buildVerifyResultCard() {
    const bool dark = m_p.isDark;
    const netterms::VerifyCard card = netterms::verifyCard(*verifyResult, AppLocalizations::of(this));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(label(card.icon, 18, 400, ink(dark), box));
    QLabel* title = label(card.title, 15, 700, ink(dark), box);
    title->setObjectName(QStringLiteral("netTermsVerifyTitle"));
    head->addWidget(title, 1);
    column->addLayout(head);
    QLabel* message = label(card.message, 13, 400, ink(dark), box);
    message->setObjectName(QStringLiteral("netTermsVerifyMessage"));
    column->addWidget(message);
    // A result without an action label shows its icon and texts only. With a label there are two
    // buttons, which give way to a spinner once the user has confirmed, so the same result cannot
    // be confirmed twice.
    if (!card.actionLabel.isEmpty()) {
        if (verifyState == BizVerifyUIState::confirmed) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            row->addWidget(new GranivoLoadingIndicator(20, box));
            row->addStretch(1);
            column->addLayout(row);
        } else {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* edit = new NuvexButton({.label = AppLocalizations::of(this).editDetails(), .onPressed = [this] { editDetails(); },
                                          .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 44},
                                         box);
            edit->setObjectName(QStringLiteral("netTermsEditDetails"));
            row->addWidget(edit, 1);
            auto* action = new NuvexButton({.label = card.actionLabel,
                                            .onPressed = [this] { confirmVerification(); },
                                            .backgroundColor = card.accent,
                                            .foregroundColor = QColor(Qt::white),
                                            .width = NuvexButton::unboundedWidth,
                                            .height = 44},
                                           box);
            action->setObjectName(QStringLiteral("netTermsVerifyAction"));
            row->addWidget(action, 1);
            column->addLayout(row);
        }
    }
    QWidget* framed = netterms_ui::roundedBox(box, dark ? card.darkBackground : card.lightBackground, card.accent, 1.5,
                                              QStringLiteral("netTermsVerifyCard"));
    framed->setProperty("accent", card.accent);
    return framed;
}

// Stores the choice and rebuilds, because both the two buttons and the settlement row of the order
// card are drawn from settlementType. The string is copied before build() discards the button
// whose handler owns it.
void NetPaymentSheetContentState::chooseSettlement(const QString& type) {
    settlementType = type;
    build();
}

// Drops the result before going back to the form: the data may change there, so the next visit to
// the review starts with the verify button and a new check. State and result are cleared together,
// as the page reads both.
void NetPaymentSheetContentState::editDetails() {
    verifyState = BizVerifyUIState::idle;
    verifyResult.reset();
    build();
    goToPage(1);
}

// Runs the registry check and, depending on the result, either submits at once or stops at
// needsConfirm for the user's answer. Any state but idle makes it return, so a second press during
// a check starts nothing.
QCoro::Task<void> NetPaymentSheetContentState::runVerification() {
    if (m_closed || verifyState != BizVerifyUIState::idle)
        co_return;
    // Tested before the state changes: a missing choice leaves the page idle, with its button
    // ready for the next press.
    if (needsSettlementChoice() && !settlementType) {
        TopNotification::error(this, AppLocalizations::of(this).chooseAchOrSepaSettlement());
        co_return;
    }
    // The sheet can be closed and deleted while the check is running, so a guarded pointer is
    // taken before the first suspension.
    QPointer<NetPaymentSheetContentState> self(this);
    verifyState = BizVerifyUIState::loading;
    verifyResult.reset();
    // The rebuild comes before the wait, so the progress card replaces the button while the
    // registries are asked.
    build();
    // The fields as they stand, not trimmed.
    const QString name = m_p.businessNameController->text();
    const QString taxId = m_p.taxIdController->text();
    const QString postal = m_p.postalCodeController->text();
    const QString city = m_p.cityController->text();
    const QString duns = m_p.dunsController->text();
    const QString countryText = m_p.countryController->text();
    // An empty country field is checked as the United States. The name is turned into a code here
    // because the check takes the code and not the name shown in the form.
    const QString country = netterms::formCountryCode(countryText.isEmpty() ? QStringLiteral("United States") : countryText);
    const netterms::RealtimeVerification result =
        co_await netterms::verifyBusinessRealtime(name, city, country, duns, postal, taxId);
    // self has to be tested first, since m_closed is a member and reading it after deletion would
    // touch freed memory. A closed sheet drops the result and places no order.
    if (!self || m_closed)
        co_return;
    const bool goesOn = netterms::goesOnWithoutAsking(result);
    verifyResult = result;
    // Both the result and the state are set before build(), so the card and the matching controls
    // appear in one step. With goesOn the busy button shows and submission follows below;
    // otherwise the coroutine ends here and confirmVerification() continues after the user's
    // press.
    verifyState = goesOn ? BizVerifyUIState::autoApproved : BizVerifyUIState::needsConfirm;
    build();
    if (!goesOn)
        co_return;
    co_await submitAfterCheck();
}

// Continues from the result card's action button. It accepts needsConfirm only, and moves to
// confirmed before submitting, so a repeated press finds another state and returns.
QCoro::Task<void> NetPaymentSheetContentState::confirmVerification() {
    if (m_closed || verifyState != BizVerifyUIState::needsConfirm)
        co_return;
    if (needsSettlementChoice() && !settlementType) {
        TopNotification::error(this, AppLocalizations::of(this).chooseAchOrSepaSettlement());
        co_return;
    }
    verifyState = BizVerifyUIState::confirmed;
    build();
    co_await submitAfterCheck();
}

// The last step of both ways through the check. Submission needs a validator that accepts the form
// and a submit callback; a missing validator counts as a refusal. The tests run from left to
// right, so nothing is submitted before validation has passed.
QCoro::Task<void> NetPaymentSheetContentState::submitAfterCheck() {
    QPointer<NetPaymentSheetContentState> self(this);
    if (m_p.onValidate && m_p.onValidate() && m_p.onSubmit) {
        // Copies held in the coroutine's frame: they stay valid during the wait even if the sheet
        // and its members go away.
        const QString type = m_p.paymentType;
        const std::optional<QString> rail = settlementType;
        co_await m_p.onSubmit(this, type, rail);
    }
    // Still open: the form was refused or the submission failed. Without this the page would stay
    // on its busy button with no way to try again.
    if (!self || m_closed)
        co_return;
    // Back to idle without a result, so another attempt runs the registry check again before it
    // can submit.
    verifyState = BizVerifyUIState::idle;
    verifyResult.reset();
    build();
}
