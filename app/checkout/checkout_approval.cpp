// Purchases that the user's purchasing group must approve, and the removal of the bought lines
// from the server cart after a purchase.

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include "checkout/checkout_modal.h"
#include "checkout/checkout_ui.h"
#include "checkout/values/checkout_values.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"

using namespace checkout_ui;
using checkout_ui::Icon;

namespace {

QVariant orNull(const QVariant& v) { return records::isNull(v) ? QVariant::fromValue(nullptr) : v; }

// The first present value of the keys (null counts as absent), else the fallback.
QVariant firstOf(std::initializer_list<QVariant> values, const QVariant& fallback) {
    for (const QVariant& v : values)
        if (!records::isNull(v))
            return v;
    return fallback;
}

// A flat per-line shipping cost: a number as it is, anything else read from its text.
double flatCost(const QVariant& value) {
    if (records::isNull(value))
        return 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toDouble();
    bool ok = false;
    const double d = records::textOf(value).value_or(QString()).trimmed().toDouble(&ok);
    return ok ? d : 0;
}

}  // namespace

QCoro::Task<bool> CheckoutModalState::checkGroupApprovalRequired() {
    QPointer<CheckoutModalState> self(this);
    QVariantMap group;
    double orderValue = 0;
    try {
        const QVariantMap reply = co_await ApiService::getGroups();
        if (!self)
            co_return true;
        if (!checkout::isTrue(reply.value(QStringLiteral("success"))))
            co_return false;
        const QVariant groups = reply.value(QStringLiteral("groups"));
        if (!records::isNull(groups) && groups.typeId() != QMetaType::QVariantList)
            throw FormatException(QStringLiteral("groups is not a list"));
        bool found = false;
        for (const QVariant& g : groups.toList()) {
            if (checkout::isTrueOrOne(g.toMap().value(QStringLiteral("i_require_approval")))) {
                group = g.toMap();
                found = true;
                break;
            }
        }
        if (!found)
            co_return false;
        orderValue = totalAmount() + shippingCost();
        const bool send = co_await showApprovalRequiredDialog(group, orderValue);
        if (!self)
            co_return true;
        if (!send) {
            closeCheckout();
            co_return true;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error checking group approval: " + printableFailure(e);
        co_return false;
    }

    // Looked up at each use: the language may change while the requests run.
    auto texts = [this]() -> const AppLocalizations& { return AppLocalizations::of(this); };
    const QVariantList lines = cartItems();
    const QString token = this->token();
    QString failure;
    bool failed = false;
    try {
        const std::optional<qint64> groupId = records::integerOf(group.value(QStringLiteral("id")));
        if (!groupId || group.value(QStringLiteral("id")).typeId() == QMetaType::QString)
            throw ApiException(QStringLiteral("Group id is not an integer"));
        for (int i = 0; i < lines.size(); ++i) {
            const QVariantMap line = lines.at(i).toMap();
            const std::optional<QVariantMap> address = selectedAddresses.value(i);
            if (!address)
                throw ApiException(texts().pleaseSelectDeliveryAddressForAllItems());
            const QString type = checkout::shippingTypeOf(selectedShippingTypes, i);
            const double quantity = checkout::parseCartQuantity(line.value(QStringLiteral("quantity")));
            const double unitPrice = checkout::readPrice(line.value(QStringLiteral("price")));
            const QVariantMap* product = checkout::productFor(line, productDetails);
            double flat = 0;
            if (product && type == QLatin1String("movanta"))
                flat = flatCost(product->value(QStringLiteral("movanta_shipping_cost")));
            else if (product && type == QLatin1String("standard"))
                flat = flatCost(product->value(QStringLiteral("standard_shipping_cost")));
            const double subtotal = unitPrice * quantity;
            const QVariantMap item{
                {QStringLiteral("id"), orNull(line.value(QStringLiteral("productId")))},
                {QStringLiteral("name"), firstOf({line.value(QStringLiteral("name")),
                                                  product ? product->value(QStringLiteral("name")) : QVariant()},
                                                 texts().unknownProduct())},
                {QStringLiteral("quantity"), quantity},
                {QStringLiteral("price"), unitPrice},
                {QStringLiteral("unit"), firstOf({line.value(QStringLiteral("unit")),
                                                  product ? product->value(QStringLiteral("unit")) : QVariant()},
                                                 QStringLiteral("kg"))},
                {QStringLiteral("seller_username"),
                 firstOf({line.value(QStringLiteral("seller_username")), line.value(QStringLiteral("seller")),
                          product ? product->value(QStringLiteral("username")) : QVariant()},
                         QVariant::fromValue(nullptr))},
                {QStringLiteral("variantIdx"), firstOf({line.value(QStringLiteral("variantIdx"))}, qint64(0))}};
            const QVariantMap order{{QStringLiteral("items"), QVariantList{item}},
                                    {QStringLiteral("shippingAddress"), *address},
                                    {QStringLiteral("totalAmount"), subtotal + flat},
                                    {QStringLiteral("productSubtotal"), subtotal},
                                    {QStringLiteral("shippingCost"), flat},
                                    {QStringLiteral("shippingType"), type},
                                    {QStringLiteral("commission"), 0.0},
                                    {QStringLiteral("sellerAmount"), subtotal},
                                    {QStringLiteral("status"), QStringLiteral("approval_requested")},
                                    {QStringLiteral("paymentIntentId"), QVariant::fromValue(nullptr)},
                                    {QStringLiteral("payment_method_type"), QStringLiteral("approval_request")},
                                    {QStringLiteral("movanta"), qint64(type == QLatin1String("movanta") ? 1 : 0)},
                                    {QStringLiteral("groupId"), *groupId}};
            const QVariantMap reply = co_await ApiService::createOrder(order, token);
            if (!self)
                co_return true;
            if (!checkout::isTrue(reply.value(QStringLiteral("success"))))
                continue;
            std::optional<QString> id = records::optText(records::map(reply, {QStringLiteral("order")}), {QStringLiteral("id")});
            if (!id)
                id = records::optText(reply, {QStringLiteral("orderId")});
            if (id)
                qDebug().noquote() << "📝 Approval order created:" << *id;
        }
        QVariantList approvalItems;
        for (const QVariant& raw : lines) {
            const QVariantMap line = raw.toMap();
            approvalItems.append(QVariantMap{
                {QStringLiteral("product_id"), orNull(line.value(QStringLiteral("productId")))},
                {QStringLiteral("product_name"),
                 firstOf({line.value(QStringLiteral("name")), line.value(QStringLiteral("productName"))},
                         QStringLiteral("Unknown"))},
                {QStringLiteral("quantity"), firstOf({line.value(QStringLiteral("quantity"))}, qint64(1))},
                {QStringLiteral("price"), orNull(line.value(QStringLiteral("price")))},
                {QStringLiteral("seller_username"),
                 firstOf({line.value(QStringLiteral("seller_username")), line.value(QStringLiteral("seller"))},
                         QVariant::fromValue(nullptr))}});
        }
        std::optional<QVariantMap> shippingAddress;
        if (!selectedAddresses.isEmpty() && selectedAddresses.first())
            shippingAddress = *selectedAddresses.first();
        const QVariantMap reply =
            co_await ApiService::requestPurchaseApproval(*groupId, approvalItems, shippingAddress, shippingCost(), orderValue);
        if (!self)
            co_return true;
        if (checkout::isTrue(reply.value(QStringLiteral("success")))) {
            if (isShown()) {
                co_await removePurchasedItemsFromCart();
                if (!self || !self->isShown())
                    co_return true;
                TopNotification::success(this, texts().approvalRequestSent());
                if (m_params.onOrderComplete)
                    m_params.onOrderComplete();
                closeCheckout();
            }
            co_return true;
        }
        if (isShown())
            TopNotification::error(this, records::text(reply, {QStringLiteral("message")}, texts().errorSendingRequest()));
        co_return true;
    } catch (const std::exception& e) {
        failed = true;
        failure = printableFailure(e);
    }
    if (failed) {
        qDebug().noquote() << "❌ Error creating approval orders: " + failure;
        if (self && self->isShown())
            TopNotification::error(this, AppLocalizations::of(this).errorSavingOrder(failure));
    }
    co_return true;
}

QCoro::Task<bool> CheckoutModalState::showApprovalRequiredDialog(QVariantMap group, double orderValue) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("checkoutApprovalDialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    badgeRow->addWidget(badge(36, 72, orange(), icon(Icon::Seal), dialog));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    QLabel* title = label(l10n.approvalRequired(), 22, 700, ink(dark), dialog);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* sentence = label(QStringLiteral("As a member of \"") + records::text(group, {QStringLiteral("name")}) +
                                 QStringLiteral("\", you need approval from the group owner for this purchase."),
                             14, 400, hint(dark), dialog);
    sentence->setObjectName(QStringLiteral("checkoutApprovalSentence"));
    sentence->setAlignment(Qt::AlignHCenter);
    column->addWidget(sentence);
    auto* panel = new QWidget;
    auto* pr = new QHBoxLayout(panel);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->addWidget(new NuvexIcon(icon(Icon::Bag), 22, orange(), panel));
    auto* values = new QVBoxLayout;
    values->addWidget(label(l10n.orderValue(), 12, 400, hint(dark), panel));
    QLabel* value = label(checkout::plainDollars(orderValue), 20, 700, ink(dark), panel);
    value->setObjectName(QStringLiteral("checkoutApprovalValue"));
    values->addWidget(value);
    pr->addLayout(values, 1);
    const int n = int(cartItems().size());
    QLabel* count = label(QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")), 12, 600,
                          orange(), panel);
    count->setObjectName(QStringLiteral("checkoutApprovalCount"));
    count->setWordWrap(false);
    pr->addWidget(count);
    column->addWidget(new NuvexCard(panel, {.padding = QMarginsF(14, 14, 14, 14),
                                            .color = NuvexTheme::withOpacity(orange(), 0.1)}));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPointer<QWidget> guard(dialog);
    auto* cancel = new NuvexButton({.label = l10n.cancel(),
                                    .onPressed = [guard] { if (guard) toolkit::PageStack::popFrom(guard, QVariant(false)); },
                                    .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 50},
                                   dialog);
    cancel->setObjectName(QStringLiteral("checkoutApprovalCancel"));
    auto* send = new NuvexButton({.label = l10n.sendRequest(),
                                  .onPressed = [guard] { if (guard) toolkit::PageStack::popFrom(guard, QVariant(true)); },
                                  .width = NuvexButton::unboundedWidth, .height = 50},
                                 dialog);
    send->setObjectName(QStringLiteral("checkoutApprovalSend"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(send, 2);
    column->addLayout(buttons);
    NuvexSheetOptions options;
    options.isDismissible = false;
    const std::optional<bool> result = co_await NuvexBottomSheet::showAs<bool>(dialog, this, options);
    co_return result.value_or(false);
}

QCoro::Task<void> CheckoutModalState::removePurchasedItemsFromCart() {
    QSet<QString> handled;
    const QVariantList lines = cartItems();
    for (const QVariant& raw : lines) {
        const QVariantMap line = raw.toMap();
        const QVariant idValue = records::isNull(line.value(QStringLiteral("productId"))) ? line.value(QStringLiteral("id"))
                                                                                          : line.value(QStringLiteral("productId"));
        const std::optional<qint64> productId = checkout::productIdOf(idValue);
        if (!productId)
            continue;
        const qint64 variant = checkout::variantIndexOf(line.value(QStringLiteral("variantIdx")));
        const QString pair = QStringLiteral("%1:%2").arg(*productId).arg(variant);
        if (handled.contains(pair))
            continue;
        handled.insert(pair);
        try {
            co_await ApiService::removeFromCart(*productId, variant);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("⚠️ Failed to remove cart item %1 after checkout: %2").arg(pair, printableFailure(e));
        }
    }
}
