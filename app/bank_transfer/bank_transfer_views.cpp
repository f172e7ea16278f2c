/*
 * Builds what the user reads about a transfer: the instructions inside the sheet after validation,
 * and the dialog shown once orders exist. Both choose accent and texts by rail and assemble the
 * same helper rows into tinted boxes, so a change to copyRow, amountLine or titledNote shows in
 * both. ACH and wire present a routing and an account number, SEPA an IBAN. Both format the amount
 * with transferAmountText, but the instructions add up the total from the checkout while the
 * dialog receives it from its caller. Colours, texts and amounts are fixed at construction, so a
 * theme change needs new widgets.
 */
#include "bank_transfer/bank_transfer_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "net_terms/checkout_host.h"
#include "kit/checkout_ui.h"
#include "net_terms/net_terms_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "toolkit/animation.h"

using namespace checkout_ui;

namespace bank_transfer {

namespace {

// Instructions and dialog both take their accent from here, which keeps one colour per rail across
// the two. SEPA leaves the switch and takes the final return, as would a Rail value added without
// a case.
QColor accentOf(Rail rail) {
    switch (rail) {
    case Rail::Ach:
        return green();
    case Rail::Wire:
        return netterms_ui::deepPurple();
    case Rail::Sepa:
        break;
    }
    return netterms_ui::blue();
}

// A check-mark badge; the ACH and wire views grow it in over 600 ms.
QWidget* verifiedBadge(bool animated, QWidget* parent) {
    // The holder keeps a fixed height of 80, more than the full badge of 72, so the texts below
    // don't move while the circle grows. The stretches on both sides keep it centred at each size.
    auto* holder = new QWidget(parent);
    holder->setFixedHeight(80);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    QWidget* circle = badge(36, 72, green(), toolkit::Glyph(toolkit::Glyph::Check), holder);
    row->addWidget(circle);
    row->addStretch(1);
    if (animated) {
        // A rebuild of the sheet can delete the circle within the 600 ms, so the callback checks a
        // guarded pointer on each step.
        QPointer<QWidget> c(circle);
        // Shrunk before the animation starts, so the badge doesn't flash at full size first.
        circle->setFixedSize(1, 1);
        toolkit::animate(circle, 600, toolkit::curves::easeOutCubic(), [c](qreal t) {
            if (!c)
                return;
            // The side follows t: 0.5 gives 36 and 1 gives the full 72. Near the start the product
            // truncates to 0, for example 72 * 0.01, and max() keeps it at one pixel. The 72
            // repeats the size passed to badge() above; change them together.
            const int side = std::max(1, int(72 * t));
            c->setFixedSize(side, side);
        });
    }
    return holder;
}

// Label over value with a copy button at the right.
QWidget* copyRow(const QString& label, const QString& value, const QString& confirmation, const QColor& accent, bool dark,
                 const QString& objectName) {
    // Created without a parent; the layout the caller adds it to gives it one. The same holds for
    // the other row helpers.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Qualified because the parameter named label hides the function of that name.
    texts->addWidget(checkout_ui::label(label, 12, 500, hint(dark), box));
    QLabel* v = netterms_ui::monoLabel(value, 17, ink(dark), box);
    v->setObjectName(objectName);
    texts->addWidget(v);
    row->addLayout(texts, 1);
    // The button gets the same string as the label beside it, so what is copied is exactly what is
    // shown, blanks included.
    row->addWidget(netterms_ui::copyButton(value, confirmation, accent, box));
    return box;
}

// Has no copy button, unlike copyRow. The object name is fixed, which works because a view holds
// at most one such line; a second one would make a lookup by name ambiguous.
QWidget* amountLine(const QString& label, const QString& amount, bool dark) {
    auto* box = new QWidget;
    auto* texts = new QVBoxLayout(box);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(checkout_ui::label(label, 12, 500, hint(dark), box));
    QLabel* v = checkout_ui::label(amount, 20, 700, ink(dark), box);
    v->setObjectName(QStringLiteral("transferAmount"));
    texts->addWidget(v);
    return box;
}

// Glyph and title are each optional: the ACH hint passes a glyph with an empty title, the wire
// hint a title with an empty glyph. With neither, the heading row is left out, so no empty gap
// stays above the text.
QWidget* titledNote(const toolkit::Glyph& glyph, const QString& title, const QString& text, const QColor& accent, bool dark,
                    const QString& objectName) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty() || !glyph.isNull()) {
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        if (!glyph.isNull())
            head->addWidget(new NuvexIcon(glyph, 20, accent, inner));
        // The title takes the spare width; without one a stretch does, which holds the glyph at
        // the left edge.
        if (!title.isEmpty())
            head->addWidget(checkout_ui::label(title, 15, 700, ink(dark), inner), 1);
        else
            head->addStretch(1);
        column->addLayout(head);
    }
    QLabel* body = checkout_ui::label(text, 13, 400, ink(dark), inner);
    body->setObjectName(objectName);
    column->addWidget(body);
    // The box's name is derived from the text's: "transferHint" gives "transferHintBox". Renaming
    // one renames the other.
    return netterms_ui::tintedBox(inner, accent, dark, 0.08, objectName + QStringLiteral("Box"));
}

}  // namespace

// The label takes the spare width and the value keeps its natural one, so values line up at the
// right edge. Rows share their object names, so a lookup by name has to expect several.
QWidget* buildDetailRow(const QString& label, const QString& value, bool dark) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("transferDetailRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(checkout_ui::label(label, 14, 500, hint(dark), box), 1);
    QLabel* v = checkout_ui::label(value, 14, 600, ink(dark), box);
    v->setObjectName(QStringLiteral("transferDetailValue"));
    // Keeps the value on one line; a long one takes room from the label instead of wrapping.
    v->setWordWrap(false);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(v);
    return box;
}

// Needs a non-null checkout, and an account whose fields fit the rail, since a missing number
// would simply show as an empty row. The result has no parent; the sheet puts it into its scroll
// area.
QWidget* buildValidatedView(CheckoutHost* checkout, Rail rail, bool dark, const TransferAccount& account) {
    const AppLocalizations& l10n = AppLocalizations::of(checkout->sheetWidget());
    const QColor accent = accentOf(rail);
    // Shipping is added here: goods of 100.00 and shipping of 8.00 ask for 108.00. For SEPA the
    // text gives the account's euros with these dollars beside them.
    const QString amount = transferAmountText(rail, checkout->totalAmount() + checkout->shippingCost(), account, checkout);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("transferInstructions"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(14);
    // The SEPA badge stands at full size from the start.
    column->addWidget(verifiedBadge(rail != Rail::Sepa, inner));
    QLabel* title = checkout_ui::label(l10n.accountVerified(), 22, 700, ink(dark), inner);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    const QString under = rail == Rail::Ach    ? l10n.transferFundsViaAchToCompleteYourPayment()
                          : rail == Rail::Wire ? l10n.sendWireTransferToCompletePayment()
                                               : l10n.transferFundsToCompletePayment();
    QLabel* sub = checkout_ui::label(under, 14, 400, hint(dark), inner);
    sub->setAlignment(Qt::AlignCenter);
    column->addWidget(sub);

    // The account card.
    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    // The ACH card names the beneficiary but not the amount, which appears among the buyer's
    // details below; wire and SEPA show the amount in this card.
    if (rail == Rail::Ach) {
        auto* head = new QHBoxLayout;
        head->addWidget(new NuvexIcon(icon(Icon::Building), 20, accent, card));
        head->addWidget(checkout_ui::label(l10n.virtualAchAccount(), 15, 700, ink(dark), card), 1);
        cardColumn->addLayout(head);
        cardColumn->addWidget(copyRow(l10n.routingNumber(), account.routingNumber, l10n.routingNumberCopied(), accent, dark,
                                      QStringLiteral("transferRoutingNumber")));
        cardColumn->addWidget(copyRow(l10n.accountNumber(), account.accountNumber, l10n.accountNumberCopied(), accent, dark,
                                      QStringLiteral("transferAccountNumber")));
        // The name comes from the translations, not from the generated account.
        QLabel* beneficiary = checkout_ui::label(l10n.paymentsCompanyName(), 12, 500, hint(dark), card);
        beneficiary->setObjectName(QStringLiteral("transferBeneficiary"));
        cardColumn->addWidget(beneficiary);
    } else if (rail == Rail::Wire) {
        cardColumn->addWidget(copyRow(l10n.routingNumber(), account.routingNumber, l10n.routingNumberCopied1(), accent, dark,
                                      QStringLiteral("transferRoutingNumber")));
        cardColumn->addWidget(netterms_ui::thinDivider(dark, card));
        cardColumn->addWidget(copyRow(l10n.accountNumber(), account.accountNumber, l10n.accountNumberCopied1(), accent, dark,
                                      QStringLiteral("transferAccountNumber")));
        cardColumn->addWidget(netterms_ui::thinDivider(dark, card));
        cardColumn->addWidget(amountLine(l10n.amountToTransfer(), amount, dark));
    } else {
        cardColumn->addWidget(copyRow(QStringLiteral("IBAN"), account.iban, l10n.ibanCopied1(), accent, dark,
                                      QStringLiteral("transferIban")));
        cardColumn->addWidget(netterms_ui::thinDivider(dark, card));
        cardColumn->addWidget(amountLine(l10n.amountToTransfer(), amount, dark));
    }
    column->addWidget(netterms_ui::tintedBox(card, accent, dark, 0.08, QStringLiteral("transferAccountCard")));

    // The buyer's side.
    auto* details = new QWidget;
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    // The holder as the caller resolved it; this view applies no fallback of its own.
    detailColumn->addWidget(buildDetailRow(l10n.yourName(), account.holder, dark));
    detailColumn->addWidget(netterms_ui::thinDivider(dark, details));
    if (rail == Rail::Ach) {
        // The buyer's own account is not collected: the masked row reads "Not Available".
        const std::optional<QString> masked = maskedAccount(QString());
        // An empty number is below the four characters maskedAccount() needs, so it returns none
        // and value_or() supplies the text.
        detailColumn->addWidget(buildDetailRow(l10n.yourAccount(), masked.value_or(l10n.notAvailable()), dark));
        detailColumn->addWidget(netterms_ui::thinDivider(dark, details));
        detailColumn->addWidget(buildDetailRow(l10n.amount(), amount, dark));
    } else if (rail == Rail::Wire) {
        detailColumn->addWidget(buildDetailRow(l10n.yourRoutingNumber(), QString(), dark));
        detailColumn->addWidget(netterms_ui::thinDivider(dark, details));
        detailColumn->addWidget(buildDetailRow(l10n.yourAccountNumber(), QString(), dark));
    } else {
        detailColumn->addWidget(buildDetailRow(l10n.yourIban(), QString(), dark));
    }
    column->addWidget(netterms_ui::tintedBox(details, ink(dark), dark, 0.04, QStringLiteral("transferDetailsCard")));

    // SEPA matches neither branch and gets no hint. The text's object name is the same for both
    // rails, so a lookup needn't know which one is shown.
    if (rail == Rail::Ach)
        column->addWidget(titledNote(netterms_ui::icon(netterms_ui::Icon::LightBulb), QString(),
                                     l10n.transferTheExactAmountViaAchToTheVirtualA(), orange(), dark,
                                     QStringLiteral("transferHint")));
    else if (rail == Rail::Wire)
        column->addWidget(titledNote({}, l10n.importantNote(), l10n.sendTheExactAmountViaWireTransferToTheAcc(),
                                     orange(), dark, QStringLiteral("transferHint")));
    // Takes up spare height at the bottom, so the cards stay together at the top of a tall sheet.
    column->addStretch(1);
    return inner;
}

// Does nothing when the checkout is gone or no longer shown; the orders themselves aren't
// affected. The caller passes the total, so the dialog shows that sum even if the cart reads
// differently by now.
void showOrderSuccessDialog(CheckoutHostPtr checkout, Rail rail, const QStringList& orderIds,
                            const TransferAccount& account, Money total) {
    if (!checkout || !checkout->isShown())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(checkout);
    const bool dark = !NuvexTheme::isLight(checkout);
    const QColor accent = accentOf(rail);
    const QString amount = transferAmountText(rail, total, account, checkout);

    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("transferSuccessDialog"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(12);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    // An orange clock in place of the green check mark: the orders exist, but the money is still
    // awaited. It isn't animated.
    badgeRow->addWidget(badge(36, 72, orange(), icon(Icon::Clock), dialog));
    badgeRow->addStretch(1);
    outer->addLayout(badgeRow);
    QLabel* title = checkout_ui::label(l10n.ordersCreated(), 22, 700, ink(dark), dialog);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    const QString waiting = rail == Rail::Ach    ? l10n.waitingForAchPayment()
                            : rail == Rail::Wire ? l10n.waitingForWireTransfer()
                                                 : l10n.waitingForSepaPayment();
    QLabel* sub = checkout_ui::label(waiting, 14, 500, orange(), dialog);
    sub->setObjectName(QStringLiteral("transferSuccessWaiting"));
    sub->setAlignment(Qt::AlignCenter);
    outer->addWidget(sub);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Each rail has a note here, SEPA included, unlike the hint in the instructions. Wire passes
    // an empty glyph, so its heading is the title alone.
    if (rail == Rail::Ach)
        column->addWidget(titledNote(toolkit::Glyph(toolkit::Glyph::Info), l10n.achPaymentInstructions(),
                                     l10n.pleaseTransferTheExactAmountViaAchToTheAc(), accent, dark,
                                     QStringLiteral("transferSuccessInstructions")));
    else if (rail == Rail::Wire)
        column->addWidget(titledNote({}, l10n.wireTransferInstructions(), l10n.pleaseSendAWireTransferForTheExactAmountT(),
                                     accent, dark, QStringLiteral("transferSuccessInstructions")));
    else
        column->addWidget(titledNote(toolkit::Glyph(toolkit::Glyph::Info), l10n.paymentInstructions(),
                                     l10n.pleaseTransferTheExactAmountToTheIbanBelow(), accent, dark,
                                     QStringLiteral("transferSuccessInstructions")));

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    // ACH and wire share one layout here, without the heading and beneficiary that the ACH
    // instructions carry.
    if (rail == Rail::Sepa) {
        cardColumn->addWidget(copyRow(l10n.transferToThisIban(), account.iban, l10n.ibanCopied(), accent, dark,
                                      QStringLiteral("transferIban")));
    } else {
        cardColumn->addWidget(copyRow(l10n.routingNumber(), account.routingNumber, l10n.routingNumberCopied1(), accent, dark,
                                      QStringLiteral("transferRoutingNumber")));
        cardColumn->addWidget(netterms_ui::thinDivider(dark, card));
        cardColumn->addWidget(copyRow(l10n.accountNumber(), account.accountNumber, l10n.accountNumberCopied1(), accent, dark,
                                      QStringLiteral("transferAccountNumber")));
    }
    // Outside the branches, so the amount closes the card for ACH too, where the instructions list
    // it among the details.
    cardColumn->addWidget(netterms_ui::thinDivider(dark, card));
    cardColumn->addWidget(amountLine(l10n.amountToTransfer1(), amount, dark));
    column->addWidget(netterms_ui::tintedBox(card, accent, dark, 0.08, QStringLiteral("transferSuccessAccount")));

    auto* ids = new QWidget;
    auto* idColumn = new QVBoxLayout(ids);
    idColumn->setContentsMargins(0, 0, 0, 0);
    idColumn->setSpacing(4);
    // The cast is needed because size() is wider than int in Qt 6. An empty list would show a
    // count of 0 with no rows under it.
    QLabel* count = checkout_ui::label(l10n.orderIdsCount(int(orderIds.size())), 14, 600, ink(dark), ids);
    count->setObjectName(QStringLiteral("transferSuccessIdsTitle"));
    idColumn->addWidget(count);
    for (const QString& id : orderIds) {
        QLabel* l = netterms_ui::monoLabel(QStringLiteral("• ") + id, 13, ink(dark), ids);
        // The labels share one name; collect them with findChildren, since findChild returns a
        // single one.
        l->setObjectName(QStringLiteral("transferSuccessId"));
        idColumn->addWidget(l);
    }
    column->addWidget(netterms_ui::tintedBox(ids, ink(dark), dark, 0.04, QStringLiteral("transferSuccessIds")));
    column->addStretch(1);
    // Only the note, account and order numbers scroll. The badge and titles above and the button
    // below are in the outer layout, so Done stays reachable however many orders there are.
    outer->addWidget(scrollArea(inner, QStringLiteral("transferSuccessScroll")), 1);

    // The click comes long after this function has returned, so the handler holds a guarded
    // pointer instead of a raw one.
    QPointer<QWidget> self(dialog);
    auto* done = new NuvexButton({.label = l10n.done(),
                                  .onPressed = [self] {
                                      if (self)
                                          NuvexBottomSheet::hide(self);
                                  },
                                  .width = NuvexButton::unboundedWidth,
                                  .height = 48},
                                 dialog);
    done->setObjectName(QStringLiteral("transferSuccessDone"));
    outer->addWidget(done);

    NuvexSheetOptions options;
    // Turns off ordinary dismissal, which leaves Done as the dialog's own way to close; removing
    // that button would strand the user.
    options.isDismissible = false;
    // The same share of the window as the sheet uses: 800 pixels allow 760.
    if (QWidget* w = checkout->sheetWidget()->window())
        options.maxHeight = w->height() * 0.95;
    // The task is moved into a coroutine parameter, which lives in the coroutine's frame while the
    // dialog is open. Nothing follows the await because closing the dialog triggers no further
    // step here.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(dialog, checkout, options));
}

}  // namespace bank_transfer
