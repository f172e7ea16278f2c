// Step 1 of the checkout: one card per cart line with its delivery address, delivery terms and
// cleaning certificate, and the sheet that picks a line's address.

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "checkout/checkout_modal.h"
#include "kit/checkout_ui.h"
#include "cart/values/cart_quantity.h"
#include "services/checkout_values.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "utils/number_formatters.h"
#include "services/record_readers.h"
#include "toolkit/haptics.h"

using namespace checkout_ui;
using checkout_ui::Icon;

namespace {
// The country under an address, unless the address text already names it.
QString countryLine(const profile::Address& address, const QString& shownAddress) {
    // An empty country also gives an empty line, because contains() is true for an empty string.
    // The comparison ignores case, so "12 Main St, GERMANY" with the country "Germany" shows no
    // second line.
    const QString country = address.countryText();
    return shownAddress.contains(country, Qt::CaseInsensitive) ? QString() : country;
}
}  // namespace

// Builds the card of one cart line from the current selections and from whatever product details
// have been read so far. The index is the line's position in cartLines() and also the key of the
// address, shipping and certificate maps, so it must be a valid position. Nothing is updated in
// place later: build() makes the card again after a change.
QWidget* CheckoutModalState::buildItemCheckoutSection(int index) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    const cart::CartLine& line = cartLines().at(index);
    const checkout::LineProduct* product = checkout::productFor(line, productDetails);
    // The one quantity of the summary, the shipping and the orders.
    const std::optional<double> readQuantity = line.quantity;
    // An unreadable quantity counts as 0, so the amount becomes zero while the quantity label
    // below turns red and says what is wrong. The optional is kept beside the number because a
    // real 0 and an unreadable value must show different texts.
    const double quantity = readQuantity.value_or(0);
    // Only the title of this card price survives as it was read: the unit price is replaced by the
    // order's price, so that the card, the order summary and the orders agree.
    checkout::CardPrice price = checkout::itemCardPrice(line, product);
    // The price the orders are charged at.
    price.unitPrice = checkout::orderUnitPrice(line, product);
    const QString shippingType = checkout::shippingTypeOf(selectedShippingTypes, index);
    const Money lineShipping = checkout::lineShippingCost(line, product, shippingType);
    // An estimate exists only for a shipping type that is charged later. For other types it stays
    // an empty Money, and neither the estimate row nor the note under the total appears.
    const Money lineEstimate = checkout::shippingChargedLater(shippingType) ? checkout::lineShippingEstimate(line, product, shippingType) : Money();
    // For example, a unit price of 12.50 and a quantity of 4 give 50.00. This one figure is shown
    // both at the top right and as the item total.
    const Money amount = price.unitPrice.times(quantity);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("checkoutItem%1").arg(index));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    QLabel* title = label(price.title, 16, 700, ink(dark));
    title->setObjectName(QStringLiteral("checkoutItemTitle"));
    left->addWidget(title);
    QLabel* unit = label(l10n.pricePerUnit(formatCurrency(price.unitPrice)), 13, 400, hint(dark));
    unit->setObjectName(QStringLiteral("checkoutItemUnitPrice"));
    left->addWidget(unit);
    QLabel* qty = label(readQuantity ? l10n.quantityValue(checkout::quantityWithUnit(numberLocaleOf(params().numberFormat), quantity, line.unit))
                                     : checkout::unreadableQuantityMessage(price.title),
                        13, 400, readQuantity ? hint(dark) : QColor(0xE5, 0x39, 0x35));
    qty->setObjectName(QStringLiteral("checkoutItemQuantity"));
    left->addWidget(qty);
    top->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel* amountLabel = label(formatCurrency(amount), 20, 700, ink(dark));
    amountLabel->setWordWrap(false);
    amountLabel->setObjectName(QStringLiteral("checkoutItemAmount"));
    amountLabel->setAlignment(Qt::AlignRight);
    right->addWidget(amountLabel);
    QLabel* sub = label(l10n.subtotal(), 12, 400, hint(dark));
    sub->setAlignment(Qt::AlignRight);
    right->addWidget(sub);
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);

    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), inner));
    column->addWidget(new NuvexSectionHeader(l10n.deliveryAddress(), {}, nullptr, nullptr, QMarginsF(0, 0, 0, 4)));
    column->addWidget(buildItemAddressSelector(index));
    column->addWidget(new NuvexSectionHeader(l10n.shippingMethod(), {}, nullptr, nullptr, QMarginsF(0, 8, 0, 4)));
    // The product may still be null here, while its details load or after they failed to load. The
    // shipping selector takes the null pointer as it is, whereas the certificate selector needs a
    // real product and is therefore added behind a check.
    column->addWidget(buildItemShippingSelector(product));
    if (product && product->offersCleaningCertificate)
        column->addWidget(buildCleaningCertificateSelector(index, *product));
    // At most one shipping row appears: a positive cost wins, otherwise a positive estimate is
    // shown in the paler hint colour. Both rows carry the same object name, so a lookup by that
    // name finds whichever one is present.
    if (lineShipping.isPositive())
        column->addWidget(amountRow(l10n.shippingCost(), formatCurrency(lineShipping), 14, 500, ink(dark),
                                    QStringLiteral("checkoutItemShipping"), inner));
    else if (lineEstimate.isPositive())
        column->addWidget(amountRow(l10n.estimatedShipping(), formatCurrency(lineEstimate), 14, 500, hint(dark),
                                    QStringLiteral("checkoutItemShipping"), inner));
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), inner));
    // The item total is price times quantity without the shipping row above it. Shipping joins the
    // goods in the total of the order summary.
    column->addWidget(NuvexCard::elevated(amountRow(l10n.itemTotal(), formatCurrency(amount), 15, 700, ink(dark),
                                                    QStringLiteral("checkoutItemTotal"))));
    if (lineEstimate.isPositive()) {
        // The estimate is not in the item's total: the driver's price is charged instead, once.
        QLabel* note = label(l10n.shippingEstimateNote(), 12, 400, hint(dark), inner);
        note->setObjectName(QStringLiteral("checkoutItemShippingNote"));
        QFont f = note->font();
        f.setItalic(true);
        note->setFont(f);
        note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);
    }
    return new NuvexCard(inner, {.padding = QMarginsF(16, 16, 16, 16)});
}

// Shows the delivery terms of a product as a read-only card, a code in a chip with its description
// underneath. There is no handler here: the code is derived from the product and the buyer cannot
// change it on this card.
QWidget* CheckoutModalState::buildItemShippingSelector(const checkout::LineProduct* product) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    const QString code = checkout::incotermCode(product);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new NuvexIcon(icon(Icon::Box), 18, ink(dark)));
    row->addWidget(label(l10n.shippingTerms(), 14, 600, ink(dark)), 1);
    QLabel* badgeLabel = label(code, 12, 800, dark ? QColor(Qt::black) : QColor(Qt::white));
    badgeLabel->setWordWrap(false);
    badgeLabel->setObjectName(QStringLiteral("checkoutIncoterm"));
    badgeLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px; padding: 3px 8px;").arg(ink(dark).name()));
    // The whole code always shows: the chip takes its text's width and is never squeezed.
    badgeLabel->setAlignment(Qt::AlignCenter);
    // The 2 * 8 matches the 8 px of padding that the style sheet puts on the left and right, and 6
    // more pixels are spare. A code 30 px wide gets a chip of at least 30 + 16 + 6 = 52 px. Change
    // the padding and this sum together, or the text may be clipped.
    badgeLabel->setMinimumWidth(badgeLabel->fontMetrics().horizontalAdvance(code) + 2 * 8 + 6);
    badgeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(badgeLabel);
    column->addLayout(row);
    QLabel* description = label(checkout::incotermDescription(code, l10n), 12, 400, hint(dark));
    description->setObjectName(QStringLiteral("checkoutIncotermDescription"));
    column->addWidget(description);
    return new NuvexCard(inner, {.padding = QMarginsF(12, 12, 12, 12),
                                 .color = NuvexTheme::withOpacity(ink(dark), 0.04)});
}

// Builds the switch for a line's cleaning certificate and, below it, one of two texts: a green
// panel with the description and fee when it is on, or a short grey hint when it is off. The state
// is read from selectedCleaningCertificates on each build, so the switch itself is not where the
// choice is kept.
QWidget* CheckoutModalState::buildCleaningCertificateSelector(int index, const checkout::LineProduct& product) {
    // The caller tests the same flag. An empty widget rather than null is returned, so the result
    // can still be put into a layout.
    if (!product.offersCleaningCertificate)
        return new QWidget;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    const Money fee = product.cleaningCertificateFee;
    // The product's own description is preferred, and the localised standard sentence stands in
    // when it is empty.
    const QString description = !product.cleaningCertificateDescription.isEmpty() ? product.cleaningCertificateDescription
                                                                                  : l10n.driverMustCleanAndSanitizeTheTransportVehic();
    // A line without an entry in the map counts as not selected.
    const bool selected = selectedCleaningCertificates.value(index, false);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("checkoutCleaning%1").arg(index));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new NuvexIcon(icon(Icon::Sparkles), 20, selected ? green() : hint(dark)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(l10n.cleaningCertificate(), 14, 600, ink(dark)));
    texts->addWidget(label(l10n.requireVehicleCleaningBeforeTransport(), 12, 400, hint(dark)));
    row->addLayout(texts, 1);
    QPointer<CheckoutModalState> self(this);
    // The handler captures the line's index and a guarded pointer, not the product reference,
    // which is only good for the duration of this call. The guard makes a late toggle harmless
    // once the checkout has been destroyed.
    auto* toggle = new NuvexSwitch(selected, [self, index](bool value) {
        if (self)
            self->setCleaningCertificate(index, value);
    });
    toggle->setObjectName(QStringLiteral("checkoutCleaningSwitch"));
    toggle->setAccessibleName(l10n.cleaningCertificate());
    row->addWidget(toggle);
    column->addLayout(row);
    if (selected) {
        auto* panel = new QWidget;
        auto* pc = new QVBoxLayout(panel);
        pc->setContentsMargins(0, 0, 0, 0);
        pc->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->addWidget(new NuvexIcon(icon(Icon::Seal), 16, green()));
        head->addWidget(label(l10n.cleaningRequired(), 13, 600, green()), 1);
        pc->addLayout(head);
        pc->addWidget(label(description, 12, 400, ink(dark)));
        // A zero fee leaves out the fee line here, and the hint in the other branch then uses the
        // wording without an amount, so the buyer does not read about a fee of 0.00.
        if (fee.isPositive()) {
            QLabel* feeLabel = label(l10n.t(QStringLiteral("additional_fee_amount")).replace(QStringLiteral("{amount}"), formatCurrency(fee)), 12, 600, green());
            feeLabel->setObjectName(QStringLiteral("checkoutCleaningFee"));
            pc->addWidget(feeLabel);
        }
        column->addWidget(new NuvexCard(panel, {.padding = QMarginsF(10, 10, 10, 10),
                                                .color = NuvexTheme::withOpacity(green(), 0.12)}));
    } else {
        const QString info = fee.isPositive() ? l10n.t(QStringLiteral("optional_cleaning_certificate_fee"))
                                                 .replace(QStringLiteral("{amount}"), formatCurrency(fee))
                                     : l10n.optionalCleaningCertificateAvailable();
        QLabel* infoLabel = label(info, 12, 400, hint(dark));
        infoLabel->setObjectName(QStringLiteral("checkoutCleaningInfo"));
        column->addWidget(infoLabel);
    }
    return new NuvexCard(inner, {.padding = QMarginsF(12, 12, 12, 12),
                                 .color = NuvexTheme::withOpacity(ink(dark), 0.04)});
}

// Stores the choice and rebuilds at once, although the call comes from the switch that the rebuild
// replaces. That works because build() hides the old content and releases it with deleteLater(),
// so the switch still exists when its handler returns.
void CheckoutModalState::setCleaningCertificate(int line, bool value) {
    selectedCleaningCertificates[line] = value;
    build();
}

// Chooses between four views, and the order of the tests matters. Loading comes first, since old
// results mean nothing while a request runs. The failure comes before the empty list, because a
// failed load also clears userAddresses and would otherwise read as "no addresses". Only with a
// list to choose from does the tile that opens the selection sheet appear.
QWidget* CheckoutModalState::buildItemAddressSelector(int index) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    if (isLoadingAddresses) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->addStretch(1);
        row->addWidget(new GranivoLoadingIndicator(80, box));
        row->addStretch(1);
        return box;
    }
    if (addressesLoadFailure) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QLabel* text = label(*addressesLoadFailure, 13, 400, hint(dark), box);
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("checkoutAddressesFailed"));
        column->addWidget(text);
        QPointer<CheckoutModalState> self(this);
        // The load rebuilds this step: it starts after the press has returned.
        auto* retry = new NuvexButton({.label = l10n.tryAgain(),
                                       .onPressed = [self] {
                                           // The loading flag is tested when the timer fires, not
                                           // when the button is pressed. Two quick presses queue
                                           // two timers, but the first load sets the flag before
                                           // it waits for its reply, so the second timer does
                                           // nothing.
                                           QTimer::singleShot(0, self, [self] {
                                               if (self && !self->isLoadingAddresses)
                                                   self->loadUserAddresses();
                                           });
                                       },
                                       .icon = toolkit::Glyph::Refresh,
                                       .isSecondary = true},
                                      box);
        retry->setObjectName(QStringLiteral("checkoutAddressesRetry"));
        column->addWidget(retry, 0, Qt::AlignLeft);
        return new NuvexCard(box, {.padding = QMarginsF(12, 12, 12, 12), .color = NuvexTheme::withOpacity(ink(dark), 0.04)});
    }
    if (userAddresses.isEmpty()) {
        QLabel* text = label(l10n.noAddressesAvailablePleaseAddOne(), 13, 400, hint(dark));
        text->setObjectName(QStringLiteral("checkoutNoAddresses"));
        return new NuvexCard(text, {.padding = QMarginsF(12, 12, 12, 12),
                                    .color = NuvexTheme::withOpacity(ink(dark), 0.04)});
    }
    // value() gives an empty optional both for a missing key and for a line whose address was
    // reset, so the two cases show the same prompt to select an address.
    const std::optional<profile::Address> address = selectedAddresses.value(index);
    const QString title = address ? checkout::formatAddressDisplay(*address, l10n.noAddressProvided())
                                  : l10n.selectDeliveryAddress1();
    // The title is passed along so that the country is left out when the formatted address already
    // contains it.
    const QString subtitle = address ? countryLine(*address, title) : QString();
    QPointer<CheckoutModalState> self(this);
    NuvexListTile* tile = NuvexListTile::navigation(
        toolkit::Glyph::Pin, [self, index] { if (self) self->showAddressSelectionSheet(index); }, title,
        QMarginsF(12, 12, 12, 12), subtitle);
    tile->setObjectName(QStringLiteral("checkoutAddressRow%1").arg(index));
    // The line's delivery address: chosen once an address is set.
    tile->setChoice(bool(address));
    return tile;
}

// Sets the address of this one line and leaves the other lines as they are. The address is stored
// as a copy, so it does not depend on userAddresses staying unchanged.
void CheckoutModalState::selectAddress(int line, const profile::Address& address) {
    selectedAddresses[line] = address;
    build();
}

// Opens a bottom sheet with one tile per loaded address for the given line. A tap on a tile stores
// the address through selectAddress(), which rebuilds the checkout behind the sheet, and then
// hides the sheet. Closing it without a tap changes nothing.
void CheckoutModalState::showAddressSelectionSheet(int index) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("checkoutAddressSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addWidget(label(l10n.selectAddress(), 20, 700, ink(dark), sheet));
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), sheet));
    const std::optional<profile::Address> current = selectedAddresses.value(index);
    QPointer<CheckoutModalState> self(this);
    QPointer<QWidget> sheetGuard(sheet);
    int row = 0;
    for (const profile::Address& address : std::as_const(userAddresses)) {
        // The rows are matched by the address's identity and not by its text, so two addresses
        // that read alike are not both marked as current.
        const bool isCurrent = current && current->sameId(address);
        // The current row is filled with the ink colour, so its icons switch to the opposite
        // colour: black on white in the dark theme, white on black in the light one.
        const QColor rowInk = isCurrent ? (dark ? QColor(Qt::black) : QColor(Qt::white)) : ink(dark);
        auto* tile = new NuvexListTile(
            {.title = checkout::formatAddressDisplay(address, l10n.noAddressProvided()),
             .subtitle = countryLine(address, checkout::formatAddressDisplay(address, l10n.noAddressProvided())),
             .leading = new NuvexIcon(toolkit::Glyph::Pin, 20, rowInk),
             .trailing = isCurrent ? new NuvexIcon(toolkit::Glyph::Check, 20, rowInk) : nullptr,
             .onTap = [self, sheetGuard, index, address] {
                 // The address is captured by value because a reload may replace userAddresses
                 // while the sheet is open. The checkout and the sheet are guarded separately,
                 // since either may be gone without the other.
                 if (self)
                     self->selectAddress(index, address);
                 if (sheetGuard)
                     NuvexBottomSheet::hide(sheetGuard);
                 toolkit::Haptics::lightImpact();
             },
             .backgroundColor = isCurrent ? std::optional<QColor>(ink(dark)) : std::nullopt},
            sheet);
        tile->setObjectName(QStringLiteral("checkoutAddressOption%1").arg(row++));
        tile->setChoice(isCurrent);
        column->addWidget(tile);
    }
    column->addStretch(1);
    NuvexSheetOptions options;
    // The sheet may take up to 70 percent of the window's height, for example 700 px of 1000.
    // Longer lists scroll inside it.
    if (window())
        options.maxHeight = window()->height() * 0.7;
    // The page result is not needed, as a tap has already stored the choice. The task is handed
    // over as a parameter, so it lives in the coroutine's own frame. A capture would sit in the
    // temporary lambda, which is gone once this statement ends.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(checkout_ui::scrollArea(sheet, QStringLiteral("checkoutAddressSheetScroll")), this,
                               options));
}
