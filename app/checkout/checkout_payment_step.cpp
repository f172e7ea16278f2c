// Step 2 of the checkout: the payment method selector, the saved methods and cards, the card of
// the chosen saved method, the new-card preview and the two loaders that preselect a method.

#include <QDebug>
#include "kit/kit_accessibility.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "checkout/card_widgets.h"
#include "checkout/checkout_modal.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "services/payment_requests.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "toolkit/interactive_widget.h"
#include "toolkit/callback.h"

using namespace checkout_ui;
using checkout_ui::Icon;

namespace {

using checkout::SavedPayment;

// A saved card as the checkout names it, "VISA •••• 4242"; one without a brand is the language's
// word for a card, in its capitals.

QString savedCardName(const SavedPayment& card, const AppLocalizations& l10n) {
    return l10n::upperCase(card.brand.value_or(l10n.cardWord()), l10n.lang()) + QStringLiteral(" •••• ") +
           card.last4.value_or(QStringLiteral("****"));
}

// The picture gets the raw brand, or "unknown", not the translated word that savedCardName() puts
// in its place. Missing fields are filled with fixed text because the widget takes plain strings,
// not optionals.
CreditCardWidget* cardVisual(const SavedPayment& card, QWidget* parent = nullptr) {
    return new CreditCardWidget(card.brand.value_or(QStringLiteral("unknown")), card.last4.value_or(QStringLiteral("****")),
                                card.expMonth.value_or(QStringLiteral("1")), card.expYear.value_or(QString()), card.isDefault,
                                QString(), parent);
}

// A SEPA record keeps its digits in the IBAN field, the other bank kinds in the account number
// field. Both arms are fields of the same type, so the reference binds to the record itself and is
// valid as long as the record is.
QString bankLast4(const SavedPayment& record) {
    const std::optional<QString>& last4 = record.type == u"sepa" ? record.ibanLast4 : record.accountNumberLast4;
    return last4.value_or(QStringLiteral("????"));
}

}  // namespace

// Puts the page together from the current selection fields. The widgets hold no selection of their
// own, so a change shows only when the page is built again, which is why the methods that change a
// selection end with build().
QWidget* CheckoutModalState::buildStep2PaymentMethod(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(16);
    // The selector card carries the one "Payment Method" heading of the page.
    Q_UNUSED(l10n);
    column->addWidget(buildPaymentMethodSelector(dark));
    // This part is null unless a saved card is the method and there are cards to list, so it has
    // to be checked before it is added.
    if (QWidget* saved = buildSavedCardsSelector())
        column->addWidget(saved);
    // Needs no null check: when there is no preview to show, a zero-sized widget comes back
    // instead.
    column->addWidget(buildCreditCardForm());
    column->addStretch(1);
    QScrollArea* area = scrollArea(inner, QStringLiteral("checkoutStep2Scroll"));
    m_scrolls.append(area);
    return area;
}

// Decides for each row whether it is drawn as chosen, from selectedPaymentMethod and the four
// saved selections. The method keys given to the rows below must match the ones tested in
// buildPaymentOption() and selectPaymentOption(), or a row loses its colour or its sheet.
QWidget* CheckoutModalState::buildPaymentMethodSelector(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("checkoutMethodSelector"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new NuvexSectionHeader(l10n.paymentMethod(), l10n.chooseHowYouWantToPay(),
                                             new NuvexIcon(icon(Icon::CardOutline), 22, ink(dark)), nullptr));
    // The tap callbacks belong to widgets and may run late, so they hold a guarded pointer that
    // turns null once the modal is destroyed.
    QPointer<CheckoutModalState> self(this);
    // The one way to a saved method. While a saved card is what will be charged, the row is the
    // chosen option and names the card; the cards to choose among show below.
    const bool savedCardCharged = selectedPaymentMethod == QLatin1String("saved_card") && selectedSavedCard;
    // Both conditions count. loadSavedCards() preselects a card whatever the method is, so with
    // the method "wallet" and a card preselected the row must stay a plain navigation row.
    NuvexListTile* savedRow = nullptr;
    if (savedCardCharged) {
        const QString chosen = savedCardName(*selectedSavedCard, l10n);
        savedRow = new NuvexListTile(
            {.title = l10n.useSavedPaymentMethod(),
             .subtitle = chosen,
             .leading = new NuvexIcon(icon(Icon::CardFilled), 22, NuvexTheme::backgroundColor(this)),
             .trailing = new NuvexIcon(icon(Icon::CheckCircle), 20, NuvexTheme::backgroundColor(this)),
             .onTap = [self] { if (self) self->showSavedPaymentMethodsSheet(); },
             .backgroundColor = std::optional<QColor>(NuvexTheme::textColor(this))});
    } else {
        savedRow = NuvexListTile::navigation(
            icon(Icon::CardFilled), [self] { if (self) self->showSavedPaymentMethodsSheet(); }, l10n.useSavedPaymentMethod(),
            QMarginsF(12, 12, 12, 12), l10n.cardSepaAchWireTransfer());
        // The navigation tile makes its leading icon itself, so the icon is looked up in the tile
        // to be coloured. Without a leading box or an icon in it, the tile keeps its own look.
        if (auto* lead = savedRow->leadingBox() ? savedRow->leadingBox()->findChild<NuvexIcon*>() : nullptr)
            lead->setColor(QColor::fromRgba(0xFF42A5F5));
    }
    savedRow->setObjectName(QStringLiteral("checkoutSavedMethodsRow"));
    savedRow->setProperty("selected", savedCardCharged);
    savedRow->setChoice(savedCardCharged);
    column->addWidget(savedRow);
    // Only the saved account that will be charged; a chosen card shows framed among the saved cards.
    if ((selectedPaymentMethod == QLatin1String("sepa") && selectedSepaAccount) ||
        (selectedPaymentMethod == QLatin1String("ach") && selectedAchAccount) ||
        (selectedPaymentMethod == QLatin1String("wire") && selectedWireAccount))
        column->addWidget(buildSelectedPaymentCard());
    // Adds a group heading with extra space above it. It captures the local column by reference,
    // so it may be called only while this method runs.
    auto group = [&](const QString& title) {
        column->addSpacing(12);
        column->addWidget(new NuvexSectionHeader(title, {}, nullptr, nullptr, QMarginsF(4, 0, 0, 4)));
    };
    // Saved cards are chosen from the row above, with every other saved method: one way to a saved
    // method, not two. A chosen card shows framed among the saved cards below.
    group(l10n.instantPayment());
    // A known balance wins over the loading flag, so a reload does not hide the amount already
    // there. With neither a balance nor a load under way the subtitle is the bare label, without a
    // colon.
    column->addWidget(buildPaymentOption(QStringLiteral("wallet"), l10n.walletPayment1(), icon(Icon::Coin),
                                         walletBalanceAmount    ? l10n.walletBalance() + QStringLiteral(": ") + formatCurrency(*walletBalanceAmount)
                                         : walletBalanceLoading ? l10n.walletBalanceLoading()
                                                                : l10n.walletBalance()));
    column->addWidget(buildPaymentOption(QStringLiteral("card"), l10n.creditOrDebitCard(), icon(Icon::CardOutline),
                                         l10n.visaMastercardAmex()));
    // Offered only where the provider's sheet can take the payment.
    if (deviceWalletAvailable)
        column->addWidget(buildPaymentOption(QStringLiteral("google_pay"), l10n.googlePay(), icon(Icon::CardOutline), l10n.fastSecure()));
    group(l10n.bankTransfer());
    column->addWidget(buildPaymentOption(QStringLiteral("sepa"), l10n.sepaDirectDebit(), icon(Icon::Building), l10n.bankAccount13Days()));
    column->addWidget(buildPaymentOption(QStringLiteral("ach"), l10n.achDirectDebit(), icon(Icon::Building), l10n.businessDaysLowerFees()));
    column->addWidget(buildPaymentOption(QStringLiteral("wire"), l10n.wireTransfer(), icon(Icon::Arrows), l10n.sameOrNextBusinessDay()));
    group(l10n.paymentTermsB2b());
    column->addWidget(buildPaymentOption(QStringLiteral("payment_30_days"), l10n.net30(), icon(Icon::Calendar),
                                         l10n.payWithin30DaysBusinessOnly()));
    column->addWidget(buildPaymentOption(QStringLiteral("payment_60_days"), l10n.net60(), icon(Icon::Calendar),
                                         l10n.payWithin60DaysBusinessOnly()));
    return new NuvexCard(inner, {.padding = QMarginsF(12, 16, 12, 12)});
}

// Builds one row of the selector. A tap does not change the row itself: it goes to
// selectPaymentOption(), and the new look comes with the next build.
QWidget* CheckoutModalState::buildPaymentOption(const QString& method, const QString& title, toolkit::Glyph glyph,
                                                const QString& subtitle) {
    const bool dark = !NuvexTheme::isLight(this);
    // The method "saved_card" equals none of the option keys, so with a saved card chosen no
    // option is marked here and the saved methods row above carries the mark alone.
    const bool selected = selectedPaymentMethod == method;
    // A chosen row is inverted: the tile is filled with the text colour, so its icon must take the
    // background colour to stay visible. The other rows get a colour by method, and those not
    // named here a faded white or black, at 153/255 = 60% or 115/255 = about 45% opacity.
    QColor iconColor;
    if (selected)
        iconColor = NuvexTheme::backgroundColor(this);
    else if (method == QLatin1String("wallet") || method == QLatin1String("ach"))
        iconColor = QColor::fromRgba(0xFF388E3C);
    else if (method == QLatin1String("wire"))
        iconColor = QColor::fromRgba(0xFF512DA8);
    else if (method == QLatin1String("payment_30_days") || method == QLatin1String("payment_60_days"))
        iconColor = QColor::fromRgba(0xFFF57C00);
    else if (method == QLatin1String("google_pay"))
        iconColor = QColor::fromRgba(0xFF2196F3);
    else
        iconColor = dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 115);
    QPointer<CheckoutModalState> self(this);
    // The callback keeps its own copy of the method key, since the parameter is gone by the time
    // of a tap.
    auto* tile = new NuvexListTile(
        {.title = title,
         .subtitle = subtitle,
         .leading = new NuvexIcon(glyph, 22, iconColor),
         .trailing = selected ? new NuvexIcon(icon(Icon::CheckCircle), 20, NuvexTheme::backgroundColor(this)) : nullptr,
         .onTap = [self, method] { if (self) self->selectPaymentOption(method); },
         .backgroundColor = selected ? std::optional<QColor>(NuvexTheme::textColor(this)) : std::nullopt});
    tile->setObjectName(QStringLiteral("checkoutOption_") + method);
    tile->setProperty("selected", selected);
    tile->setChoice(selected);
    m_optionRows.insert(method, tile);
    return tile;
}

// Routes a tap on an option. The terms and bank methods only open their sheet here and leave
// selectedPaymentMethod as it was; the card and the remaining methods are selected at once.
void CheckoutModalState::selectPaymentOption(const QString& method) {
    // Set before any sheet opens, so a product default that arrives while the buyer is filling in
    // a sheet does not replace the choice. It stays set even if the sheet is closed without a
    // result.
    m_methodChosenByBuyer = true;
    if (method == QLatin1String("payment_30_days") || method == QLatin1String("payment_60_days")) {
        showBusinessInfoSheet(method);
    } else if (method == QLatin1String("sepa")) {
        showSepaPaymentSheet();
    } else if (method == QLatin1String("ach")) {
        showAchPaymentSheet();
    } else if (method == QLatin1String("wire")) {
        showWirePaymentSheet();
    } else if (method == QLatin1String("google_pay") && !deviceWalletAvailable) {
        // The row is built only while the device wallet is available, but a row from an earlier
        // build can still be tapped after that has changed. An available wallet takes the last
        // branch and is selected directly.
        TopNotification::error(this, AppLocalizations::of(this).googlePayUnavailable());
    } else if (method == QLatin1String("card")) {
        // The page is built with the new selection first, so the card row is already marked when
        // the sheet opens over it.
        selectedPaymentMethod = method;
        build();
        showCreditCardSheet();
    } else {
        // Only the method changes here. A saved card or account selected earlier stays in its
        // field, so code that asks what will be charged has to test the method together with that
        // field.
        selectedPaymentMethod = method;
        build();
    }
}

// Returns null when there is nothing to choose among, and the caller then leaves the section out.
// Otherwise the returned card is handed over without a parent and gets one from the layout it is
// added to.
QWidget* CheckoutModalState::buildSavedCardsSelector() {
    if (selectedPaymentMethod != QLatin1String("saved_card") || savedCards.isEmpty())
        return nullptr;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("checkoutSavedCards"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NuvexSectionHeader(l10n.selectSavedCard(), {}, nullptr, nullptr, QMarginsF(0, 0, 0, 0)));
    for (const SavedPayment& card : std::as_const(savedCards))
        column->addWidget(buildSavedCardOption(card));
    auto* box = new NuvexCard(inner, {.padding = QMarginsF(12, 16, 12, 12)});
    // With a card chosen, this card is where the method to be charged shows (framed).
    if (selectedSavedCard)
        box->setObjectName(QStringLiteral("checkoutChosenMethod"));
    return box;
}

QWidget* CheckoutModalState::buildSavedCardOption(const SavedPayment& card) {
    // The selection is a copy of a record, not a pointer into savedCards, so the two are compared
    // with sameAs() and not by address. That way the mark survives a reload of the list.
    const bool selected = selectedSavedCard && selectedSavedCard->sameAs(card);
    QPointer<CheckoutModalState> self(this);
    // The record is captured by value, because savedCards can be replaced by loadSavedCards()
    // while this option is still on screen.
    auto* option = new SavedCardOption(cardVisual(card), selected, [self, card] { if (self) self->selectSavedCard(card); });
    option->setObjectName(QStringLiteral("checkoutSavedCardOption"));
    option->setProperty("selected", selected);
    // Read as the card it is ("VISA •••• 4242"), one choice of several, the chosen one checked.
    option->setAccessibleName(savedCardName(card, AppLocalizations::of(this)));
    NuvexAccessibility::setRole(option, QAccessible::RadioButton);
    NuvexAccessibility::setChecked(option, selected);
    return option;
}

// The method needs no change, because these options are shown only while it is already
// "saved_card".
void CheckoutModalState::selectSavedCard(const SavedPayment& card) {
    m_methodChosenByBuyer = true;
    // The parameter refers to the record held by the tapped option's callback, so it is copied out
    // before build() is called.
    selectedSavedCard = card;
    build();
}

// Shows the saved method as a card with a button to clear it. The caller adds the result without a
// check, so with nothing selected it returns an empty widget and not null.
QWidget* CheckoutModalState::buildSelectedPaymentCard() {
    QWidget* visual = nullptr;
    if (selectedSavedCard) {
        visual = cardVisual(*selectedSavedCard);
    } else if (selectedSepaAccount) {
        visual = new BankAccountWidget(QStringLiteral("sepa"), selectedSepaAccount->ibanLast4.value_or(QStringLiteral("????")),
                                       selectedSepaAccount->accountHolderName, std::nullopt, false);
    } else if (selectedAchAccount) {
        visual = new BankAccountWidget(QStringLiteral("ach"), selectedAchAccount->accountNumberLast4.value_or(QStringLiteral("????")),
                                       selectedAchAccount->accountHolderName, selectedAchAccount->routingNumber, false);
    } else if (selectedWireAccount) {
        visual = new BankAccountWidget(QStringLiteral("wire"), selectedWireAccount->accountNumberLast4.value_or(QStringLiteral("????")),
                                       selectedWireAccount->accountHolderName, selectedWireAccount->bankCode, false);
    }
    if (!visual)
        return new QWidget;
    auto* card = new NuvexCard(buildBankAccountCardTile(visual), {.padding = QMarginsF(8, 8, 8, 8)});
    // The saved cards section uses the same object name once a card is chosen. That section needs
    // the method "saved_card" and this card "sepa", "ach" or "wire", so one page holds at most one
    // widget with the name.
    card->setObjectName(QStringLiteral("checkoutChosenMethod"));
    return card;
}

// Takes over the picture: adding it to the column makes it a child of the returned box, so the
// caller must not delete it or place it elsewhere.
QWidget* CheckoutModalState::buildBankAccountCardTile(QWidget* visual) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(visual);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Another saved method is chosen from the "Use Saved Payment Method" row above; here only the
    // choice can be undone.
    QPointer<CheckoutModalState> self(this);
    row->addStretch(1);
    auto* clear = new NuvexButton({.onPressed = [self] { if (self) self->clearSavedSelection(); },
                                   .icon = toolkit::Glyph::Close,
                                   .isSecondary = true, .width = 40, .height = 40,
                                   .borderRadius = NuvexBorderRadius::circular(10)},
                                  box);
    clear->setObjectName(QStringLiteral("checkoutClearMethod"));
    // The button shows only an icon, so a screen reader needs this name to have something to read.
    clear->setAccessibleName(l10n.cancel());
    row->addWidget(clear);
    column->addLayout(row);
    return box;
}

// Goes back to paying with a new card. All four saved selections are emptied together, and the
// buyer flag is set so that a product default still on its way does not select a method again.
void CheckoutModalState::clearSavedSelection() {
    m_methodChosenByBuyer = true;
    selectedSavedCard.reset();
    selectedSepaAccount.reset();
    selectedAchAccount.reset();
    selectedWireAccount.reset();
    selectedPaymentMethod = QStringLiteral("card");
    build();
}

// Makes a saved record the method to be charged. A record of a kind the checkout does not take
// leaves the selection and the page untouched. The buyer flag is left to the callers, since
// loadProductPaymentDefault() also comes through here and is not a choice by the buyer.
void CheckoutModalState::applySavedMethod(const SavedPayment& record) {
    if (!record.isCheckoutKind())
        return;
    const QString& type = record.type;
    // Emptying all four first means that only one saved selection is left at the end. The record
    // passed in must therefore not be one of these four fields, as it is still read after the
    // reset.
    selectedSavedCard.reset();
    selectedSepaAccount.reset();
    selectedAchAccount.reset();
    selectedWireAccount.reset();
    if (type == QLatin1String("card")) {
        // A card is the one kind whose method differs from its record type: "card" as a method
        // means a new card, so a stored one becomes "saved_card". The bank kinds use the type as
        // it is.
        selectedPaymentMethod = QStringLiteral("saved_card");
        selectedSavedCard = record;
    } else if (type == QLatin1String("sepa")) {
        selectedPaymentMethod = type;
        selectedSepaAccount = record;
    } else if (type == QLatin1String("ach")) {
        selectedPaymentMethod = type;
        selectedAchAccount = record;
    } else {
        // Takes whatever kind passed the check at the top and is not a card, SEPA or ACH, so a new
        // checkout kind needs its own branch before this one or it is held as a wire account.
        selectedPaymentMethod = type;
        selectedWireAccount = record;
    }
    build();
}

namespace {
struct MethodRowLook {
    QString title, subtitle;
    toolkit::Glyph glyph;
    QColor color;
};

// Maps a record to the texts, icon and colour of its row. A "visa" card ending in 4242 with month
// "09" and year "2027" gives the title "VISA •••• 4242" and a subtitle ending in "09/2027";
// without the dates it ends in "--/--".
MethodRowLook methodRowLook(const SavedPayment& record, const AppLocalizations& l10n) {
    const QString& type = record.type;
    if (type == QLatin1String("card")) {
        return {savedCardName(record, l10n),
                l10n.cardExpiresLabel() + QLatin1Char(' ') + record.expMonth.value_or(QStringLiteral("--")) + QStringLiteral("/") +
                    record.expYear.value_or(QStringLiteral("--")),
                icon(Icon::CardFilled), QColor::fromRgba(0xFF42A5F5)};
    }
    if (type == QLatin1String("sepa"))
        return {l10n.sepaEndingIn(bankLast4(record)), record.accountHolderName, icon(Icon::Building), QColor::fromRgba(0xFFAB47BC)};
    if (type == QLatin1String("ach"))
        return {l10n.achEndingIn(bankLast4(record)), record.accountHolderName, icon(Icon::CardFilled), QColor::fromRgba(0xFF26A69A)};
    if (type == QLatin1String("wire"))
        return {l10n.wireEndingIn(bankLast4(record)), record.accountHolderName, icon(Icon::Arrows), QColor::fromRgba(0xFFEF5350)};
    // Other kinds are still listed, in grey and with the reason as subtitle, so the buyer sees
    // that the method exists but cannot be picked here.
    return {l10n.paymentMethod(), l10n.t(QStringLiteral("cannot_be_used_at_checkout")), icon(Icon::CardOutline), QColor::fromRgba(0xFFBDBDBD)};
}
}  // namespace

// Builds one row of the saved methods sheet. The sheet is passed in so that a tap can close it.
QWidget* CheckoutModalState::buildSavedMethodOption(const SavedPayment& record, QWidget* sheet) {
    const MethodRowLook look = methodRowLook(record, AppLocalizations::of(this));
    QPointer<CheckoutModalState> self(this);
    // Guarded apart from the modal, since the sheet can be destroyed while the modal lives on.
    QPointer<QWidget> sheetGuard(sheet);
    const QString title = look.title;
    NuvexListTile* tile = NuvexListTile::navigation(
        look.glyph,
        [self, sheetGuard, record, title] {
            if (!self)
                return;
            if (!record.isCheckoutKind()) {
                // Nothing would be charged with it: say so and let the buyer choose another.
                TopNotification::error(self, AppLocalizations::of(self).t(QStringLiteral("payment_method_not_for_checkout")));
                // Leaves before the sheet is hidden, so the other methods remain in reach.
                return;
            }
            if (sheetGuard)
                NuvexBottomSheet::hide(sheetGuard);
            // Has to come before applySavedMethod(), which does not set the flag itself.
            self->m_methodChosenByBuyer = true;
            self->applySavedMethod(record);
            TopNotification::success(self, AppLocalizations::of(self).paymentMethodSelected(title));
        },
        look.title, QMarginsF(12, 12, 12, 12), look.subtitle);
    if (auto* lead = tile->leadingBox() ? tile->leadingBox()->findChild<NuvexIcon*>() : nullptr)
        lead->setColor(look.color);
    tile->setObjectName(QStringLiteral("checkoutSavedMethodOption"));
    return tile;
}

// Fetches the methods anew each time it is opened and does not use savedCards, which holds cards
// only.
QCoro::Task<void> CheckoutModalState::showSavedPaymentMethodsSheet() {
    QPointer<CheckoutModalState> self(this);
    try {
        const QList<SavedPayment> methods = co_await checkout::fetchSavedPayments();
        // The modal can be closed or destroyed during the request, so this check must come before
        // any use of a member after the wait.
        if (!self || !self->isShown())
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(this);
        if (methods.isEmpty()) {
            TopNotification::error(this, l10n.noSavedPaymentMethods());
            co_return;
        }
        const bool dark = !NuvexTheme::isLight(this);
        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("checkoutSavedMethodsSheet"));
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(4);
        column->addWidget(new NuvexSectionHeader(l10n.savedPaymentMethods1(), l10n.chooseHowYouWantToPay(),
                                                 new NuvexIcon(icon(Icon::CardFilled), 20, ink(dark)), nullptr));
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        // Each row's callback copies its record, so the rows keep working after this list is gone
        // at the end of the coroutine.
        for (const SavedPayment& m : methods)
            rows->addWidget(buildSavedMethodOption(m, sheet));
        rows->addStretch(1);
        column->addWidget(scrollArea(list, QStringLiteral("checkoutSavedMethodsScroll")), 1);
        NuvexSheetOptions options;
        // Keeps the sheet to three quarters of the window, for example 600 of 800 pixels, and a
        // longer list scrolls inside it.
        if (window())
            options.maxHeight = window()->height() * 0.75;
        // The small coroutine waits for the sheet to close and drops its result, so this method
        // ends while the sheet is still open. The task is passed as a parameter and not captured,
        // because parameters live in the coroutine's own frame while the temporary lambda is gone
        // after this statement.
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            NuvexBottomSheet::show(sheet, this, options));
    } catch (const std::exception& e) {
        // Logging uses no member, so it comes before the check: the request may fail after the
        // modal is gone.
        qDebug().noquote() << "❌ Error loading payment methods for checkout: " + printableFailure(e);
        if (self && self->isShown())
            TopNotification::error(this, AppLocalizations::of(this).errorLoadingPaymentMethods());
    }
}

// Fills savedCards and preselects a card, but does not switch the method to it. If the method is
// "saved_card" and no card comes back, it falls back to "card", so the page is not left on a
// choice without cards.
QCoro::Task<void> CheckoutModalState::loadSavedCards() {
    QPointer<CheckoutModalState> self(this);
    qDebug().noquote() << "💳 Loading saved Stripe cards...";
    try {
        const QList<SavedPayment> cards = co_await checkout::fetchSavedCards(token());
        if (!self || !self->isShown())
            co_return;
        qDebug().noquote() << "💳 Saved cards loaded:" << cards.size();
        savedCards = cards;
        // Tells an empty list from one not loaded yet; loadProductPaymentDefault() depends on the
        // difference.
        m_savedCardsLoaded = true;
        // A card selected while the request ran is kept. Otherwise the first card marked as
        // default is taken, or the first of the list if none is: with only the second of three
        // marked, the second is chosen.
        if (!cards.isEmpty() && !selectedSavedCard) {
            SavedPayment chosen = cards.first();
            for (const SavedPayment& c : cards) {
                if (c.defaultCard) {
                    chosen = c;
                    break;
                }
            }
            selectedSavedCard = chosen;
        }
        if (cards.isEmpty() && selectedPaymentMethod == QLatin1String("saved_card"))
            selectedPaymentMethod = QStringLiteral("card");
        build();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading saved cards: " + printableFailure(e);
        if (!self || !self->isShown())
            co_return;
        // A failed load is treated like an account without cards and is only logged, so the buyer
        // can go on with a new card.
        savedCards.clear();
        m_savedCardsLoaded = true;
        if (selectedPaymentMethod == QLatin1String("saved_card"))
            selectedPaymentMethod = QStringLiteral("card");
        build();
    }
}

// Preselects the method set as default, which may be a method key or the id of a saved method. The
// wallet is settled at once; other values also go through the lookup by id further down.
QCoro::Task<void> CheckoutModalState::loadProductPaymentDefault() {
    if (!isShown())
        co_return;
    QPointer<CheckoutModalState> self(this);
    try {
        const QString value = co_await checkout::fetchDefaultPayment();
        if (!self)
            co_return;
        // The buyer's own choice made meanwhile stands.
        if (value.isEmpty() || m_methodChosenByBuyer)
            co_return;
        if (value == QLatin1String("wallet")) {
            if (!isShown())
                co_return;
            selectedPaymentMethod = value;
            // The wallet uses no saved record, so selections made earlier, such as the card
            // preselected by loadSavedCards(), are emptied.
            selectedSavedCard.reset();
            selectedSepaAccount.reset();
            selectedAchAccount.reset();
            selectedWireAccount.reset();
            build();
            co_return;
        }
        static const QStringList kinds{QStringLiteral("card"), QStringLiteral("saved_card"), QStringLiteral("sepa"),
                                       QStringLiteral("ach"), QStringLiteral("wire"), QStringLiteral("payment_30_days"),
                                       QStringLiteral("payment_60_days")};
        if (kinds.contains(value)) {
            if (!isShown())
                co_return;
            // The two loaders may finish in either order. If the cards are loaded and there are
            // none, the method is "card"; if they are still on their way it is "saved_card" for
            // now, and loadSavedCards() turns it back to "card" when none arrive.
            if (value == QLatin1String("card") || value == QLatin1String("saved_card")) {
                // "Pay by card" with a saved card is that card (the default one is preselected):
                // the new-card form would ask for fields the buyer need not fill.
                selectedPaymentMethod = m_savedCardsLoaded && savedCards.isEmpty() ? QStringLiteral("card") : QStringLiteral("saved_card");
            } else {
                // Only the method is set: no sheet opens and no saved account is attached, so a
                // default of "sepa" marks its row without showing an account card.
                selectedPaymentMethod = value;
            }
            build();
        }
        // The value may also name a saved method by its id.
        const QList<SavedPayment> methods = co_await checkout::fetchSavedPayments();
        // The second request is another wait in which the buyer may choose or close the modal, so
        // the conditions are tested again before anything is applied.
        if (!self || !self->isShown() || m_methodChosenByBuyer)
            co_return;
        for (const SavedPayment& m : methods) {
            if (m.idText() == value) {
                applySavedMethod(m);
                break;
            }
        }
    } catch (const std::exception& e) {
        // The default is only a convenience, so a failure is logged without a message to the buyer
        // and the selection stays as it is.
        qDebug().noquote() << "⚠️ Error loading product payment default: " + printableFailure(e);
    }
}

// Returns the live preview of the card being typed, or a zero-sized widget, but not null, as the
// caller adds it unchecked. A typed cardholder name alone does not bring the preview up.
QWidget* CheckoutModalState::buildCreditCardForm() {
    // No empty card picture: it shows once a card number or expiry has been typed.
    const bool typed = !cardNumberController->text().isEmpty() || !expiryDateController->text().isEmpty();
    if (selectedPaymentMethod != QLatin1String("card") || !typed) {
        if (m_preview) {
            // Without a parent the preview is no longer part of the earlier page, so deleting that
            // page does not delete it too.
            m_preview->setParent(nullptr);   // dropped once this build is done
        }
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        return empty;
    }
    // One preview is kept and used again from build to build; adding it to the new column moves it
    // over from the earlier page.
    if (!m_preview)
        m_preview = new CardPreviewWidget(cardNumberController, expiryDateController, cardholderNameController);
    return m_preview;
}
