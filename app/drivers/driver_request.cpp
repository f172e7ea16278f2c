#include "drivers/driver_request.h"
#include "drivers/values/driver_sorting.h"

#include <cmath>
#include <stdexcept>

#include <QDebug>
#include <QPointer>

#include "order_details/order_details_modal.h"
#include "kit/top_notification.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "drivers/driver_loads.h"
#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_quantities.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "services/record_readers.h"
#include "services/waiting.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// A refused request's notice: the server's sentence where the reply carries one, else the
// screen's own words; never the client's diagnostic of an unreadable reply.
QString requestFailureText(const QVariant& message, const QString& own = {}) {
    const QString clean = message.typeId() == QMetaType::QString ? cleanFailureText(message.toString()) : QString();
    if (!clean.isEmpty())
        return clean;
    return own.isEmpty() ? AppLocalizations::current().anErrorOccurredPleaseTryAgain() : own;
}
// A number, or a text with "." or "," as its decimal point; zero for anything else.
Money amountOf(const QVariant& v) {
    return Money::read(v, Money::TextForm::CommaAsPoint);
}
// The driver is assigned at once and the reply names his price and who owes it: the sheet shows
// that price and, where the buyer owes it, the way to pay it.
void takeShippingFrom(OrderDetailsModalState& sheet, const QVariantMap& reply) {
    const QVariant cost = reply.value("shipping_cost");
    if (const Money amount = records::isNumber(cost) ? Money::read(cost) : Money(); amount.isPositive())
        sheet.shippingCost = amount;
    const QVariant status = reply.value("shipping_payment_status");
    if (status.typeId() == QMetaType::QString && !status.toString().isEmpty()) {
        sheet.shippingPaymentStatus = status.toString();
        sheet.buyerPaysShipping = status.toString() == u"pending" || status.toString() == u"paid";
        sheet.currentOrder.insert("shipping_payment_status", status);
    }
}
} // namespace

std::optional<qint64> DriverRequest::requestDriverId(const QVariantMap& driver) {
    const QVariant v = driver.value("id");
    std::optional<qint64> id;
    if (records::isNumber(v) && v.toDouble() == std::trunc(v.toDouble())) {
        id = v.toLongLong();
    } else {
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            id = parsed;
    }
    if (!id || *id < 1)
        return std::nullopt;
    return id;
}

Money DriverRequest::driverOwnAmount(const QVariantMap& driver) {
    for (const char* key : {"estimated_price", "price", "bid_amount"})
        if (drivers::isPresent(driver.value(key)))
            return amountOf(driver.value(key));
    return {};
}

Money DriverRequest::requestAmount(const OrderDetailsModalState& sheet, const QVariantMap& driver) {
    if (const auto price = drivers::driverEstimatedPrice(driverloads::contextOf(sheet), driver); price && price->isPositive())
        return *price;
    const Money own = driverOwnAmount(driver);
    return own.isPositive() ? own : Money();
}

QString DriverRequest::assignedBanner(const QVariant& autoCharge) {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString assigned = QStringLiteral("✓ ") + l10n.aDriverHasBeenAssignedToYourOrder();
    if (!drivers::isPresent(autoCharge))
        return assigned;
    if (autoCharge.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("auto_charge is not an object");
    const QVariantMap charge = autoCharge.toMap();
    const QVariant amountValue = charge.value("amount");
    // A charge is named only with its amount: "$ charged" would say nothing true.
    if (!(charge.value("paid").typeId() == QMetaType::Bool && charge.value("paid").toBool()) || !drivers::isPresent(amountValue))
        return assigned;
    const QString amount = amountOf(amountValue).formatUsd();
    const QString method = charge.value("method").toString();
    QString methodText;
    if (method == QLatin1String("wallet"))
        methodText = l10n.fundaraWallet();
    else if (drivers::isPresent(charge.value("last4")))
        methodText = QStringLiteral("**** ") + charge.value("last4").toString();
    else
        methodText = method;
    return assigned + QStringLiteral(" · ") + l10n.amountChargedVia(amount, methodText);
}

QString DriverRequest::displayName(const QVariantMap& driver, const QString& fallback) {
    return drivers::driverDisplayName(driver, fallback);
}

QString DriverRequest::ratingText(const QVariant& rating) {
    bool ok = false;
    const double value = rating.toString().trimmed().toDouble(&ok);
    if (records::isNumber(rating) || ok)
        return QString::number(records::isNumber(rating) ? rating.toDouble() : value, 'f', 1);
    return rating.toString();
}

QCoro::Task<void> DriverRequest::selectDriverDirectly(OrderDetailsModalState* rawSheet, QVariantMap driver,
                                                      std::optional<qint64> selectedSectionIndex) {
    QPointer<OrderDetailsModalState> sheet = rawSheet;
    const auto driverId = requestDriverId(driver);
    if (!driverId) {
        if (sheet && sheet->isShown())
            TopNotification::error(sheet, AppLocalizations::of(sheet).t(QStringLiteral("invalid_driver_id")));
        co_return;
    }
    if (!sheet || !sheet->isShown())
        co_return;
    const Money amount = requestAmount(*sheet, driver);
    sheet->isSelectingDriver = true;
    sheet->rebuild();
    try {
        const QVariant orderIdValue = sheet->currentOrder.value("id");
        if (!records::isNumber(orderIdValue) || orderIdValue.toDouble() != std::trunc(orderIdValue.toDouble()))
            throw std::runtime_error("order id is not an integer");
        const qint64 orderId = orderIdValue.toLongLong();
        std::optional<qint64> section;
        if (selectedSectionIndex && *selectedSectionIndex >= 0)
            section = selectedSectionIndex;
        std::optional<Money> shipping;   // the quote, to the cent
        if (amount.isPositive())
            shipping = amount;
        const QVariantMap reply = co_await ApiService::selectDriverDirectly(orderId, *driverId, section, shipping);
        if (!sheet || !sheet->isShown())
            co_return;
        if (reply.value("success").typeId() == QMetaType::Bool && reply.value("success").toBool()) {
            const QVariant autoCharge = reply.value("auto_charge");
            sheet->currentOrder.insert("driver_id", *driverId);
            sheet->currentOrder.insert("driver_username", drivers::isPresent(driver.value("username"))
                                                              ? driver.value("username")
                                                              : driver.value("name"));
            sheet->currentOrder.insert("auction_status", QStringLiteral("direct_assigned"));
            sheet->currentOrder.insert("movanta", 1);
            takeShippingFrom(*sheet, reply);
            sheet->directRequestSent = true;
            sheet->rebuild();
            TopNotification::success(sheet, assignedBanner(autoCharge));
            if (sheet->params().onOrderUpdated)
                sheet->params().onOrderUpdated();
        } else {
            const QVariant message = reply.value("message");
            if (drivers::isPresent(message) && message.typeId() != QMetaType::QString)
                throw std::runtime_error("message is not text");
            TopNotification::error(sheet, requestFailureText(message));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error selecting driver: " + printableFailure(e);
        if (sheet && sheet->isShown())
            TopNotification::error(sheet, userFailureText(e, AppLocalizations::of(sheet).anErrorOccurredPleaseTryAgain(),
                                                          AppLocalizations::of(sheet)));
    }
    if (sheet && sheet->isShown()) {
        sheet->isSelectingDriver = false;
        sheet->rebuild();
    }
}

namespace {
void showDriverRetry(OrderDetailsModalState& sheet, const QVariantMap& driver, std::optional<qint64> section,
                     const QVariant& remainderId, const QString& unit, double remaining, const QString& reason);

std::optional<qint64> integerOf(const QVariant& v) {
    if (records::isNumber(v) && v.toDouble() == std::trunc(v.toDouble()))
        return v.toLongLong();
    bool ok = false;
    const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        return parsed;
    return std::nullopt;
}
QVariant splitField(const QVariantMap& reply, const char* key) {
    const QVariant split = reply.value("split");
    if (!drivers::isPresent(split))
        return {};
    if (split.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("split is not an object");
    return split.toMap().value(key);
}
} // namespace

QCoro::Task<void> DriverRequest::selectDriverDirectlyWithSplit(OrderDetailsModalState* rawSheet, QVariantMap driver,
                                                               std::optional<qint64> selectedSectionIndex, QString unit,
                                                               double remaining, double fitting) {
    QPointer<OrderDetailsModalState> sheet = rawSheet;
    if (!sheet || !sheet->isShown())
        co_return;
    const auto driverId = requestDriverId(driver);
    if (!driverId) {
        TopNotification::error(sheet, AppLocalizations::of(sheet).t(QStringLiteral("invalid_driver_id")));
        co_return;
    }
    const Money amount = requestAmount(*sheet, driver);
    sheet->isSelectingDriver = true;
    sheet->rebuild();
    try {
        std::optional<qint64> auctionId;
        if (sheet->auction)
            auctionId = sheet->auction->id;
        QVariant remainderId;
        bool splitDone = false;
        if (auctionId && *auctionId >= 1 && remaining > 0 && fitting > 0 && !unit.trimmed().isEmpty()) {
            const qint64 section = selectedSectionIndex.value_or(0);
            const QVariantMap split = co_await ApiService::splitAuctionOrder(*auctionId, section, unit, remaining, fitting);
            if (!sheet)
                co_return;
            if (!(split.value("success").typeId() == QMetaType::Bool && split.value("success").toBool())) {
                if (sheet->isShown()) {
                    const QVariant message = split.value("message");
                    TopNotification::error(sheet, requestFailureText(message, AppLocalizations::of(sheet).t(QStringLiteral("split_order_failed"))));
                    sheet->isSelectingDriver = false;
                    sheet->rebuild();
                }
                co_return;
            }
            remainderId = splitField(split, "overflow_order_id");
            if (!drivers::isPresent(remainderId))
                remainderId = split.value("remainder_order_id");
            splitDone = true;
        }
        const QVariant orderIdValue = sheet->currentOrder.value("id");
        if (!records::isNumber(orderIdValue) || orderIdValue.toDouble() != std::trunc(orderIdValue.toDouble()))
            throw std::runtime_error("order id is not an integer");
        const qint64 orderId = orderIdValue.toLongLong();
        std::optional<qint64> section;
        if (selectedSectionIndex && *selectedSectionIndex >= 0)
            section = selectedSectionIndex;
        std::optional<Money> shipping;   // the quote, to the cent
        if (amount.isPositive())
            shipping = amount;
        // The split keys go out once: not again after the order has been split above, or the
        // backend would split it a second time.
        std::optional<double> splitRemaining;
        std::optional<QString> splitUnit;
        if (!splitDone && remaining > 0) {
            splitRemaining = remaining;
            splitUnit = unit;
        }
        const QVariantMap reply =
            co_await ApiService::selectDriverDirectly(orderId, *driverId, section, shipping, splitRemaining, splitUnit);
        if (!sheet)
            co_return;
        if (!(reply.value("success").typeId() == QMetaType::Bool && reply.value("success").toBool())) {
            if (sheet->isShown()) {
                const QVariant message = reply.value("message");
                const QString reason =
                    message.typeId() == QMetaType::QString ? cleanFailureText(message.toString()) : QString();
                if (splitDone) {
                    // The split stands on the backend: say so and offer the driver request again
                    // rather than leave a new order behind under a bare "Error".
                    if (sheet->params().onOrderUpdated)
                        sheet->params().onOrderUpdated();
                    showDriverRetry(*sheet, driver, section, remainderId, unit, remaining, reason);
                } else {
                    TopNotification::error(sheet, requestFailureText(message));
                }
            }
        } else if (sheet->isShown()) {
            const QVariant autoCharge = reply.value("auto_charge");
            if (drivers::isPresent(autoCharge) && autoCharge.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("auto_charge is not an object");
            if (!drivers::isPresent(remainderId)) {
                remainderId = splitField(reply, "order_id");
                if (!drivers::isPresent(remainderId))
                    remainderId = reply.value("remainder_order_id");
            }
            sheet->currentOrder.insert("driver_id", *driverId);
            sheet->currentOrder.insert("driver_username", drivers::isPresent(driver.value("username"))
                                                              ? driver.value("username")
                                                              : driver.value("name"));
            sheet->currentOrder.insert("auction_status", QStringLiteral("direct_assigned"));
            sheet->currentOrder.insert("movanta", 1);
            takeShippingFrom(*sheet, reply);
            sheet->directRequestSent = true;
            sheet->rebuild();
            std::optional<QVariantMap> remainderOrder;
            std::optional<qint64> remainderInt = drivers::isPresent(remainderId) ? integerOf(remainderId) : std::nullopt;
            if (remainderInt) {
                try {
                    const QVariantMap fetched = co_await ApiService::getOrder(*remainderInt);
                    if (fetched.value("success").toBool() && fetched.value("order").typeId() == QMetaType::QVariantMap)
                        remainderOrder = fetched.value("order").toMap();
                    else if (drivers::isPresent(fetched.value("id")))
                        remainderOrder = fetched;
                } catch (...) {
                    waiting::rethrowIfCancelled();
                }
            }
            if (!sheet)
                co_return;
            if (sheet->params().onOrderUpdated)
                sheet->params().onOrderUpdated();
            if (!sheet->isShown())
                co_return;
            std::optional<QVariantMap> charge;
            if (autoCharge.typeId() == QMetaType::QVariantMap)
                charge = autoCharge.toMap();
            if (const auto& result = OrderDetailsModalState::deliveryHooks().showRemainderOrderSheet) {
                const bool dark = sheet->isDark();
                auto shown = result(*sheet, charge, dark, remainderOrder, remainderInt, unit, remaining);
                co_await std::move(shown);
            } else {
                TopNotification::info(sheet, AppLocalizations::of(sheet).splitSuccessful());
            }
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error selecting driver with split: " + printableFailure(e);
        if (sheet && sheet->isShown())
            TopNotification::error(sheet, userFailureText(e, AppLocalizations::of(sheet).anErrorOccurredPleaseTryAgain(),
                                                          AppLocalizations::of(sheet)));
    }
    if (sheet && sheet->isShown()) {
        sheet->isSelectingDriver = false;
        sheet->rebuild();
    }
}

namespace {
QLabel* retryText(const QString& value, QWidget* parent, int size, int weight) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(NuvexTheme::textColor(parent).name(QColor::HexArgb)));
    return label;
}

void showDriverRetry(OrderDetailsModalState& sheet, const QVariantMap& driver, std::optional<qint64> section,
                     const QVariant& remainderId, const QString& unit, double remaining, const QString& reason) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("driverRetrySheet"));
    NuvexTheme::setOverride(content, sheet.isDark() ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    const AppLocalizations& l10n = AppLocalizations::current();
    column->addWidget(retryText(l10n.t(QStringLiteral("order_split_driver_not_requested")), content, 17, 800));
    const QString created = l10n.t(drivers::isPresent(remainderId) ? QStringLiteral("new_order_holds_remaining")
                                                                   : QStringLiteral("a_new_order_holds_remaining"))
                                .replace(QStringLiteral("{id}"), remainderId.toString())
                                .replace(QStringLiteral("{quantity}"), drivers::fmtQty(remaining))
                                .replace(QStringLiteral("{unit}"), unit);
    auto* message = retryText(created + QStringLiteral(" ") +
                                  (reason.isEmpty() ? l10n.t(QStringLiteral("driver_request_failed"))
                                                    : l10n.t(QStringLiteral("driver_request_failed_reason")).replace(QStringLiteral("{reason}"), reason)),
                              content, 13, 500);
    message->setObjectName(QStringLiteral("driverRetryMessage"));
    column->addWidget(message);
    QPointer<OrderDetailsModalState> guard(&sheet);
    QPointer<QWidget> self(content);
    auto* again = new NuvexButton({.label = AppLocalizations::current().requestDriverAgain(),
                                   .onPressed = [guard, self, driver, section] {
                                       const QVariantMap chosen = driver;
                                       const std::optional<qint64> index = section;
                                       const QPointer<OrderDetailsModalState> s = guard;
                                       if (self)
                                           toolkit::PageStack::popFrom(self);
                                       if (s && s->isShown())
                                           DriverRequest::selectDriverDirectly(s, chosen, index);
                                   },
                                   .width = NuvexButton::unboundedWidth,
                                   .height = 50},
                                  content);
    again->setObjectName(QStringLiteral("driverRetryButton"));
    column->addWidget(again);
    auto* close = new NuvexButton({.label = AppLocalizations::of(&sheet).close(),
                                   .onPressed = [self] {
                                       if (self)
                                           toolkit::PageStack::popFrom(self);
                                   },
                                   .isSecondary = true,
                                   .width = NuvexButton::unboundedWidth,
                                   .height = 46},
                                  content);
    close->setObjectName(QStringLiteral("driverRetryClose"));
    column->addWidget(close);
    column->addStretch(1);   // a taller sheet keeps the texts together, the room below them
    NuvexBottomSheet::show(content, &sheet, {.isDismissible = true, .maxHeight = 380.0});
}
} // namespace
