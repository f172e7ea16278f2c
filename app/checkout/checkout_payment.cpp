// Paying for the checkout: the checks of the main button, one charge for the whole total (card,
// saved method, device wallet or Fundara wallet), one order per cart line with the same payment
// reference, the success dialog and the end of the purchase. Card data, client secrets and tokens
// never reach the log.

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "checkout/checkout_device_wallet.h"
#include "checkout/checkout_modal.h"
#include "checkout/checkout_ui.h"
#include "checkout/values/checkout_values.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"

using namespace checkout_ui;

namespace {

std::function<qint64()> g_clock;

qint64 nowMs() { return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch(); }

const QVariant kNull = QVariant::fromValue(nullptr);

QVariant orNull(const QVariant& v) { return records::isNull(v) ? kNull : v; }

// A reply value that must be text.
QString requiredText(const QVariantMap& reply, const QString& key) {
    const QVariant v = reply.value(key);
    if (v.typeId() != QMetaType::QString)
        throw ApiException(key + QStringLiteral(" not received from server"));
    return v.toString();
}

QString failureTextOf(const std::exception& e) { return printableFailure(e); }

}  // namespace

void CheckoutModalState::setClockForTesting(std::function<qint64()> clock) { g_clock = std::move(clock); }

// ---------------------------------------------------------------------------------------------
// Requests

QVariantMap CheckoutModalState::paymentIntentRequest(const QVariant& paymentData, double total, const QString& currency,
                                                     const QString& method) const {
    const int lines = int(cartItems().size());
    QString email;
    if (m_params.user)
        email = records::text(*m_params.user, {QStringLiteral("email")});
    if (email.isEmpty())
        email = QStringLiteral("customer@granivo.app");
    return QVariantMap{
        {QStringLiteral("amount"), total},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("payment_method"), method},
        {QStringLiteral("payment_data"), paymentData.isValid() ? paymentData : kNull},
        {QStringLiteral("customer_email"), email},
        {QStringLiteral("description"), QStringLiteral("Granivo Order - %1 items").arg(lines)},
        {QStringLiteral("metadata"), QVariantMap{{QStringLiteral("order_items_count"), QString::number(lines)},
                                                 {QStringLiteral("shipping_cost"), checkout::shortestDecimal(shippingCost())},
                                                 {QStringLiteral("commission_rate"), QStringLiteral("0.0")}}}};
}

QVariantMap CheckoutModalState::newCardPaymentData() const {
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("new_card")},
                       {QStringLiteral("card_number"), cardNumberController->text()},
                       {QStringLiteral("expiry_date"), expiryDateController->text()},
                       {QStringLiteral("cvv"), cvvController->text()},
                       {QStringLiteral("cardholder_name"), cardholderNameController->text()}};
}

QVariant CheckoutModalState::paymentDataForMethod() const {
    const QString& m = selectedPaymentMethod;
    auto field = [](const std::optional<QVariantMap>& record, const QString& key) {
        return record ? orNull(record->value(key)) : kNull;
    };
    if (m == QLatin1String("card"))
        return newCardPaymentData();
    if (m == QLatin1String("saved_card"))
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("saved_card")},
                           {QStringLiteral("saved_card_id"), field(selectedSavedCard, QStringLiteral("id"))},
                           {QStringLiteral("last4"), field(selectedSavedCard, QStringLiteral("last4"))},
                           {QStringLiteral("brand"), field(selectedSavedCard, QStringLiteral("brand"))}};
    if (m == QLatin1String("sepa"))
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("sepa")},
                           {QStringLiteral("payment_method_id"), field(selectedSepaAccount, QStringLiteral("id"))},
                           {QStringLiteral("iban_last4"), field(selectedSepaAccount, QStringLiteral("iban_last4"))},
                           {QStringLiteral("account_holder_name"), field(selectedSepaAccount, QStringLiteral("account_holder_name"))}};
    if (m == QLatin1String("ach") || m == QLatin1String("wire")) {
        const std::optional<QVariantMap>& record = m == QLatin1String("ach") ? selectedAchAccount : selectedWireAccount;
        return QVariantMap{{QStringLiteral("type"), m},
                           {QStringLiteral("payment_method_id"), field(record, QStringLiteral("id"))},
                           {QStringLiteral("account_number_last4"), field(record, QStringLiteral("account_number_last4"))},
                           {QStringLiteral("account_holder_name"), field(record, QStringLiteral("account_holder_name"))}};
    }
    if (m == QLatin1String("stripe"))
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("stripe")}};
    return kNull;
}

CheckoutModalState::OrderPlan CheckoutModalState::planOrders(bool cardSheet) const {
    OrderPlan plan;
    plan.token = token();
    plan.split = cardSheet && cartItems().size() > 1;
    const QString method = cardSheet ? QStringLiteral("card") : selectedPaymentMethod;
    const bool pending = !cardSheet && method == QLatin1String("sepa");
    for (int i = 0; i < cartItems().size(); ++i) {
        const QVariantMap line = cartItems().at(i).toMap();
        const QVariantMap* product = checkout::productFor(line, productDetails);
        const QString type = checkout::shippingTypeOf(selectedShippingTypes, i);
        const double quantity = checkout::parseCartQuantity(line.value(QStringLiteral("quantity")));
        const double unitPrice = checkout::orderUnitPrice(line, product);
        const double shipping = checkout::lineShippingCost(line, product, type);
        const double subtotal = unitPrice * quantity;
        const double total = subtotal + shipping;
        plan.names.append(records::text(line, {QStringLiteral("name")}, QStringLiteral("Product")));
        plan.lineTotals.append(total);
        const std::optional<QVariantMap> address = selectedAddresses.value(i);
        if (!address) {
            plan.bodies.append(std::nullopt);
            continue;
        }
        const QVariant productId = line.value(QStringLiteral("productId"));
        const QVariantMap item{
            {QStringLiteral("id"), records::isNull(productId) ? orNull(line.value(QStringLiteral("id"))) : productId},
            {QStringLiteral("productId"), orNull(productId)},
            {QStringLiteral("name"), orNull(line.value(QStringLiteral("name")))},
            {QStringLiteral("price"), unitPrice},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("seller"), records::isNull(line.value(QStringLiteral("seller"))) ? QVariant(QStringLiteral("Unknown Seller"))
                                                                                             : line.value(QStringLiteral("seller"))},
            {QStringLiteral("category"), records::isNull(line.value(QStringLiteral("category"))) ? QVariant(QStringLiteral("General"))
                                                                                                 : line.value(QStringLiteral("category"))},
            {QStringLiteral("variantIdx"), orNull(line.value(QStringLiteral("variantIdx")))}};
        const bool cleaning = selectedCleaningCertificates.value(i, false);
        QVariant fee = 0.0;
        if (cleaning && product) {
            const QVariant stored = product->value(QStringLiteral("cleaning_certificate_fee"));
            fee = records::isNull(stored) ? QVariant(0.0) : stored;
        }
        const double commission = total * 0.0 / 100;
        QVariantMap body{
            {QStringLiteral("totalAmount"), total},
            {QStringLiteral("items"), QVariantList{item}},
            {QStringLiteral("shippingAddress"), *address},
            {QStringLiteral("paymentMethodId"),
             !cardSheet && method == QLatin1String("saved_card") && selectedSavedCard
                 ? orNull(selectedSavedCard->value(QStringLiteral("id")))
                 : kNull},
            {QStringLiteral("status"), pending ? QStringLiteral("waiting") : QStringLiteral("confirmed")},
            {QStringLiteral("payment_status"), pending ? QStringLiteral("pending") : QStringLiteral("paid")},
            {QStringLiteral("shipping_cost"), shipping},
            {QStringLiteral("subtotal"), subtotal},
            {QStringLiteral("commission_rate"), 0.0},
            {QStringLiteral("platform_commission"), commission},
            {QStringLiteral("seller_amount"), total - commission},
            {QStringLiteral("payment_method_type"), method},
            {QStringLiteral("shipping_type"), type},
            {QStringLiteral("requires_cleaning_certificate"), qint64(cleaning ? 1 : 0)},
            {QStringLiteral("cleaning_certificate_fee"), fee}};
        if (businessInfo)
            body.insert(QStringLiteral("business_info"), *businessInfo);
        plan.bodies.append(body);
    }
    return plan;
}

QCoro::Task<QStringList> CheckoutModalState::createPlannedOrders(OrderPlan plan, QString paymentReference) {
    QStringList ids;
    std::optional<QString> parentId;
    for (int i = 0; i < plan.bodies.size(); ++i) {
        if (!plan.bodies[i])
            throw ApiException(QStringLiteral("Missing address for item %1").arg(i + 1));
        QVariantMap body = *plan.bodies[i];
        body.insert(QStringLiteral("paymentIntentId"), paymentReference);
        if (plan.split) {
            body.insert(QStringLiteral("split_order"), qint64(1));
            body.insert(QStringLiteral("split_order_part"), qint64(i + 1));
            if (i > 0) {
                bool ok = false;
                const qint64 parent = parentId ? parentId->toLongLong(&ok) : 0;
                body.insert(QStringLiteral("parent_order_id"), ok ? QVariant(parent) : kNull);
            }
        }
        const QVariantMap reply = co_await ApiService::createOrder(body, plan.token);
        const QString orderId = requiredText(reply, QStringLiteral("orderId"));
        ids.append(orderId);
        if (i == 0)
            parentId = orderId;
        co_await ApiService::sendOrderNotification(plan.token, orderId, plan.names.value(i), plan.lineTotals.value(i));
    }
    co_return ids;
}

// ---------------------------------------------------------------------------------------------
// The main button of the payment step

QCoro::Task<void> CheckoutModalState::processPayment() {
    if (m_mainActionRunning)
        co_return;
    QPointer<CheckoutModalState> self(this);
    m_mainActionRunning = true;
    const bool handled = co_await checkGroupApprovalRequired();
    if (!self)
        co_return;
    m_mainActionRunning = false;
    if (handled)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (int i = 0; i < cartItems().size(); ++i) {
        if (!selectedAddresses.value(i)) {
            if (isShown())
                TopNotification::error(this, l10n.selectDeliveryAddress());
            co_return;
        }
    }
    auto anyCardFieldEmpty = [this] {
        return cardNumberController->text().isEmpty() || expiryDateController->text().isEmpty() ||
               cvvController->text().isEmpty() || cardholderNameController->text().isEmpty();
    };
    if (selectedPaymentMethod == QLatin1String("card") && anyCardFieldEmpty()) {
        TopNotification::error(this, l10n.fillAllPaymentFields());
        co_return;
    }
    if (selectedPaymentMethod == QLatin1String("saved_card") && !selectedSavedCard) {
        if (!savedCards.isEmpty()) {
            TopNotification::error(this, l10n.pleaseSelectASavedCard());
            co_return;
        }
        selectedPaymentMethod = QStringLiteral("card");
    }
    if (selectedPaymentMethod == QLatin1String("sepa") && !selectedSepaAccount) {
        TopNotification::error(this, l10n.pleaseSelectASepaPaymentMethod());
        co_return;
    }
    if (selectedPaymentMethod == QLatin1String("ach") && !selectedAchAccount) {
        TopNotification::error(this, l10n.pleaseSelectAnAchPaymentMethod());
        co_return;
    }
    if (selectedPaymentMethod == QLatin1String("wire") && !selectedWireAccount) {
        TopNotification::error(this, l10n.pleaseSelectAWireTransferMethod());
        co_return;
    }

    isProcessing = true;
    build();
    const double total = totalAmount() + shippingCost();
    const QString method = selectedPaymentMethod;
    QString failure;
    bool failed = false;
    try {
        if (method == QLatin1String("wallet"))
            co_await processFundaraWalletPayment(total);
        else if (method == QLatin1String("google_pay") || method == QLatin1String("apple_pay"))
            co_await processWalletPayment(total);
        else
            co_await completePayment(paymentDataForMethod(), total);
    } catch (const std::exception& e) {
        failed = true;
        failure = failureTextOf(e);
    }
    if (failed)
        qDebug().noquote() << "❌ Payment failed: " + failure;
    if (!self || !self->isShown())
        co_return;
    if (failed)
        TopNotification::error(this, QStringLiteral("Payment failed: ") + failure);
    isProcessing = false;
    build();
}

QCoro::Task<void> CheckoutModalState::completePayment(QVariant paymentData, double total) {
    QPointer<CheckoutModalState> self(this);
    // Taken now: the orders are created for what the buyer saw, even if the sheet goes.
    OrderPlan plan = planOrders(false);
    const QVariantMap request = paymentIntentRequest(paymentData, total, QStringLiteral("usd"), selectedPaymentMethod);
    const QVariantMap reply = co_await ApiService::createStripePayment(request, plan.token);
    const QString reference = requiredText(reply, QStringLiteral("payment_intent_id"));
    co_await finishPurchase(self, std::move(plan), reference, total);
}

QCoro::Task<void> CheckoutModalState::completeOrderCreation(QString paymentReference, double total) {
    return finishPurchase(QPointer<CheckoutModalState>(this), planOrders(false), std::move(paymentReference), total);
}

QCoro::Task<void> CheckoutModalState::completeOrderCreation(OrderPlan plan, QString paymentReference, double total) {
    return finishPurchase(QPointer<CheckoutModalState>(this), std::move(plan), std::move(paymentReference), total);
}

QCoro::Task<void> CheckoutModalState::finishPurchase(QPointer<CheckoutModalState> self, OrderPlan plan,
                                                     QString paymentReference, double total) {
    const QStringList ids = co_await createPlannedOrders(std::move(plan), paymentReference);
    if (!self || !self->isShown())
        co_return;
    co_await self->showMultiOrderSuccessDialog(ids, total);
    if (!self || !self->isShown())
        co_return;
    co_await self->removePurchasedItemsFromCart();
    if (!self || !self->isShown())
        co_return;
    const std::function<void()> onOrderComplete = self->m_params.onOrderComplete;
    const QString message = QString::number(ids.size()) + QStringLiteral(" orders placed successfully! Total: ") +
                            self->formatCurrency(total);
    QPointer<QWidget> place(self->window());
    self->closeCheckout();
    if (onOrderComplete)
        onOrderComplete();
    TopNotification::success(place ? place.data() : nullptr, message);
}

QCoro::Task<void> CheckoutModalState::showMultiOrderSuccessDialog(QStringList orderIds, double total) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("checkoutSuccessDialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    badgeRow->addWidget(badge(44, 88, green(), toolkit::Glyph(toolkit::Glyph::Check), dialog));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    QLabel* title = label(l10n.ordersPlacedSuccessfully(), 22, 700, ink(dark), dialog);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* sentence = label(QString::number(orderIds.size()) + QStringLiteral(" separate orders have been created"), 14,
                             400, hint(dark), dialog);
    sentence->setObjectName(QStringLiteral("checkoutSuccessSentence"));
    sentence->setAlignment(Qt::AlignHCenter);
    column->addWidget(sentence);
    auto* idsBox = new QWidget;
    auto* idsColumn = new QVBoxLayout(idsBox);
    idsColumn->setContentsMargins(0, 0, 0, 0);
    idsColumn->setSpacing(4);
    idsColumn->addWidget(label(l10n.orderIds1(), 13, 600, ink(dark), idsBox));
    for (const QString& id : orderIds) {
        QLabel* idLabel = label(QStringLiteral("• ") + id, 13, 400, ink(dark), idsBox);
        idLabel->setObjectName(QStringLiteral("checkoutSuccessOrderId"));
        QFont mono = idLabel->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        idLabel->setFont(mono);
        idsColumn->addWidget(idLabel);
    }
    column->addWidget(new NuvexCard(idsBox, {.padding = QMarginsF(14, 12, 14, 12),
                                             .color = NuvexTheme::withOpacity(ink(dark), 0.05)}));
    column->addWidget(amountRow(l10n.totalPaid(), formatCurrency(total), 18, 700, ink(dark),
                                QStringLiteral("checkoutSuccessTotal"), dialog));
    QPointer<QWidget> guard(dialog);
    auto* done = new NuvexButton({.label = l10n.done(), .onPressed = [guard] { if (guard) NuvexBottomSheet::hide(guard); },
                                  .width = NuvexButton::unboundedWidth, .height = 50},
                                 dialog);
    done->setObjectName(QStringLiteral("checkoutSuccessDone"));
    column->addWidget(done);
    column->addStretch(1);
    co_await NuvexBottomSheet::show(dialog, this, {});
}

// ---------------------------------------------------------------------------------------------
// Wallets

QCoro::Task<void> CheckoutModalState::processWalletPayment(double total) {
    QPointer<CheckoutModalState> self(this);
    const QString method = selectedPaymentMethod;
    OrderPlan plan = planOrders(false);
    const QVariantMap request =
        paymentIntentRequest(QVariantMap{{QStringLiteral("type"), method}}, total, QStringLiteral("usd"), method);
    std::exception_ptr error;
    std::optional<QString> providerMessage;
    try {
        const QVariantMap reply = co_await ApiService::createStripePayment(request, plan.token);
        const QVariant secret = reply.value(QStringLiteral("client_secret"));
        if (secret.typeId() != QMetaType::QString || secret.toString().isEmpty())
            throw ApiException(QStringLiteral("Client secret not received from server"));
        DevicePaymentSheet::Settings settings;
        settings.clientSecret = secret.toString();
        settings.googlePay = method == QLatin1String("google_pay");
        settings.applePay = method == QLatin1String("apple_pay");
        co_await DevicePaymentSheet::initPaymentSheet(settings);
        co_await DevicePaymentSheet::presentPaymentSheet();
        const QString reference = requiredText(reply, QStringLiteral("payment_intent_id"));
        co_await finishPurchase(self, std::move(plan), reference, total);
    } catch (const PaymentSheetProviderError& e) {
        providerMessage = e.localizedMessage();
        error = std::current_exception();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Device wallet payment failed: " + printableFailure(e);
        error = std::current_exception();
    }
    if (self && self->isShown()) {
        if (providerMessage)
            TopNotification::error(this, AppLocalizations::of(this).paymentCancelledOrFailed(*providerMessage));
        isProcessing = false;
        build();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> CheckoutModalState::processFundaraWalletPayment(double total) {
    QPointer<CheckoutModalState> self(this);
    OrderPlan plan = planOrders(false);
    const QVariantMap reply = co_await ApiService::payFromWallet(total);
    if (!checkout::isTrue(reply.value(QStringLiteral("success")))) {
        const QString message = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")},
                                              QStringLiteral("Wallet payment failed"));
        throw ApiException(message);
    }
    const QString reference = QStringLiteral("wallet_") + QString::number(nowMs());
    co_await finishPurchase(self, std::move(plan), reference, total);
}

// ---------------------------------------------------------------------------------------------
// The card sheet

QCoro::Task<bool> CheckoutModalState::processCardPaymentInSheet() {
    QPointer<CheckoutModalState> self(this);
    const bool handled = co_await checkGroupApprovalRequired();
    if (handled || !self)
        co_return false;
    for (int i = 0; i < cartItems().size(); ++i) {
        const std::optional<QVariantMap> address = selectedAddresses.value(i);
        if (!address || address->isEmpty())
            throw ApiException(QStringLiteral("Please select a delivery address for all items"));
    }
    if (cardNumberController->text().isEmpty() || expiryDateController->text().isEmpty() ||
        cvvController->text().isEmpty() || cardholderNameController->text().isEmpty())
        throw ApiException(QStringLiteral("Please fill in all payment fields"));
    isProcessing = true;
    build();
    const double amount = totalAmount() + shippingCost();
    OrderPlan plan = planOrders(true);
    const QVariantMap request = paymentIntentRequest(newCardPaymentData(), amount, QStringLiteral("eur"), QStringLiteral("card"));
    std::exception_ptr error;
    QStringList ids;
    try {
        const QVariantMap reply = co_await ApiService::createStripePayment(request, plan.token);
        const QString reference = requiredText(reply, QStringLiteral("payment_intent_id"));
        ids = co_await createPlannedOrders(std::move(plan), reference);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        if (!error) {
            createdOrderIds = ids;
            createdOrdersTotal = amount;
        }
        if (self->isShown()) {
            isProcessing = false;
            build();
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return true;
}

QCoro::Task<void> CheckoutModalState::createOrdersWithoutClosing(QString paymentReference, double total) {
    QPointer<CheckoutModalState> self(this);
    const QStringList ids = co_await createPlannedOrders(planOrders(true), paymentReference);
    if (!self)
        co_return;
    createdOrderIds = ids;
    createdOrdersTotal = total;
}
