/*
 * Asks the backend to give an order to one chosen driver, either whole or after splitting off the
 * quantity that does not fit. Both coroutines settle the driver id and the amount, raise
 * delivery().isSelectingDriver and redraw, wait for the reply, then write a granted request into
 * the shown order through markAssigned. The host sheet can disappear during any wait, so it is
 * held in a DriversHostPtr and tested again after each one. Errors thrown on the way end in one
 * catch block per coroutine, and the code after it lowers the busy flag. When a split went through
 * but the driver was refused, showDriverRetry offers the plain request again.
 */
#include "drivers/driver_request.h"
#include "drivers/values/driver_sorting.h"

#include <cmath>
#include <stdexcept>

#include <QDebug>
#include <QPointer>

#include "drivers/drivers_host.h"
#include "kit/top_notification.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/drivers_api.h"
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
QString requestFailureText(const std::optional<QString>& message, const QString& own = {}) {
    // An absent message and one that is empty after cleaning are treated alike: both fall through
    // to the caller's own words, and without those to the general error text.
    const QString clean = message ? cleanFailureText(*message) : QString();
    if (!clean.isEmpty())
        return clean;
    return own.isEmpty() ? AppLocalizations::current().anErrorOccurredPleaseTryAgain() : own;
}
// The driver is assigned at once and the reply names his price and who owes it: the sheet shows
// that price and, where the buyer owes it, the way to pay it.
void takeShippingFrom(DriversHost& sheet, const drivers::DriverRequestReply& reply) {
    // A reply without a cost leaves the figure already held by the sheet in place.
    if (reply.shippingCost)
        sheet.delivery().shippingCost = *reply.shippingCost;
    // An empty status says nothing about who pays, so neither field is touched. With "pending" or
    // "paid" the buyer owes or has paid the shipping; another non-empty status sets
    // buyerPaysShipping to false.
    const QString& status = reply.shippingPaymentStatus;
    if (!status.isEmpty()) {
        sheet.delivery().shippingPaymentStatus = status;
        sheet.delivery().buyerPaysShipping = status == u"pending" || status == u"paid";
    }
}
// The shown order has the driver now, without a reload.
void markAssigned(DriversHost& sheet, qint64 driverId, const drivers::NearbyDriver& driver,
                  const drivers::DriverRequestReply& reply) {
    // The edit carries just the fields that the assignment changes. The driver id is a number in
    // the request but text in the order, hence the conversion.
    orders::OrderEdit edit;
    edit.driverId = QString::number(driverId);
    // The order keeps one display name for the driver: the username, or the plain name when the
    // record has no username.
    edit.driverUsername = driver.username.isEmpty() ? driver.name : driver.username;
    edit.auctionStatus = QStringLiteral("direct_assigned");
    edit.movanta = true;
    // Left unset when the reply is silent, so that an empty text is not written into the edit as a
    // payment status.
    if (!reply.shippingPaymentStatus.isEmpty())
        edit.shippingPaymentStatus = reply.shippingPaymentStatus;
    sheet.amendOrder(edit);
    takeShippingFrom(sheet, reply);
    // Set before the rebuild below, which has to come last: it draws from the amended order and
    // the delivery state filled in just above.
    sheet.delivery().directRequestSent = true;
    sheet.rebuild();
}
} // namespace

std::optional<qint64> DriverRequest::requestDriverId(const drivers::NearbyDriver& driver) {
    // Ids start at 1. A missing id, 0 or a negative one gives nullopt, and both coroutines then
    // stop before anything is sent.
    if (!driver.id || *driver.id < 1)
        return std::nullopt;
    return driver.id;
}

Money DriverRequest::requestAmount(const DriversHost& sheet, const drivers::NearbyDriver& driver) {
    // The estimate depends on the order as well as the driver, so it is worked out from the
    // sheet's current context. An estimate of zero counts as no estimate and falls through to the
    // driver's own amount.
    if (const auto price = drivers::driverEstimatedPrice(driverloads::contextOf(sheet), driver); price && price->isPositive())
        return *price;
    // The default Money stands for "no figure". Callers test isPositive() and then leave the
    // shipping amount out of the request instead of sending a zero.
    return driver.ownAmount.isPositive() ? driver.ownAmount : Money();
}

QString DriverRequest::assignedBanner(const std::optional<drivers::AutoCharge>& charge) {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString assigned = QStringLiteral("✓ ") + l10n.aDriverHasBeenAssignedToYourOrder();
    // A charge is named only with its amount: "$ charged" would say nothing true.
    if (!charge || !charge->paid || !charge->amount)
        return assigned;
    // From here on the charge is known to be paid and to have an amount, so dereferencing it is
    // valid.
    const QString amount = charge->amount->formatUsd();
    QString methodText;
    // The wallet comes first, then the card digits, then the raw method name. A charge with last4
    // "4242" and a method other than "wallet" reads "**** 4242"; with no digits the method text
    // itself is shown.
    if (charge->method == QLatin1String("wallet"))
        methodText = l10n.fundaraWallet();
    else if (!charge->last4.isEmpty())
        methodText = QStringLiteral("**** ") + charge->last4;
    else
        methodText = charge->method;
    return assigned + QStringLiteral(" · ") + l10n.amountChargedVia(amount, methodText);
}

QCoro::Task<void> DriverRequest::selectDriverDirectly(DriversHost* rawSheet, drivers::NearbyDriver driver,
                                                      std::optional<qint64> selectedSectionIndex) {
    // The raw pointer is wrapped before the first suspension, because the host may be destroyed
    // while the reply is awaited. The driver is taken by value for the same reason: a reference
    // could outlive the caller's object.
    DriversHostPtr sheet = rawSheet;
    const auto driverId = requestDriverId(driver);
    if (!driverId) {
        if (sheet && sheet->isShown())
            TopNotification::error(sheet, AppLocalizations::of(sheet).t(QStringLiteral("invalid_driver_id")));
        co_return;
    }
    if (!sheet || !sheet->isShown())
        co_return;
    // Taken before the wait, so the amount sent is the one that held when the driver was chosen.
    const Money amount = requestAmount(*sheet, driver);
    // Raised before the request goes out and followed by a redraw, so that the sheet can show it
    // is busy while the coroutine is suspended.
    sheet->delivery().isSelectingDriver = true;
    sheet->rebuild();
    try {
        // An order without an integer id cannot be addressed. Throwing, rather than returning
        // here, sends the case through the catch block and the flag reset at the end.
        const auto orderId = driverloads::contextOf(*sheet).order.id;
        if (!orderId)
            throw std::runtime_error("order id is not an integer");
        // A negative index means that no section was chosen: -1 is left out of the request, while
        // 0 is a real section and is sent.
        std::optional<qint64> section;
        if (selectedSectionIndex && *selectedSectionIndex >= 0)
            section = selectedSectionIndex;
        std::optional<Money> shipping;   // the quote, to the cent
        if (amount.isPositive())
            shipping = amount;
        // The coroutine suspends here. Nothing read from the sheet earlier may be assumed to hold
        // afterwards, which is why the pointer and isShown() are tested next.
        const drivers::DriverRequestReply reply = co_await drivers::requestDriver(*orderId, *driverId, section, shipping);
        if (!sheet || !sheet->isShown())
            co_return;
        if (reply.success) {
            // The backend has already granted the request, so the order is marked first; a charge
            // that cannot be read then raises an error without hiding the assignment.
            markAssigned(*sheet, *driverId, driver, reply);
            if (reply.autoChargeMalformed)
                throw std::runtime_error("auto_charge is not an object");
            TopNotification::success(sheet, assignedBanner(reply.autoCharge));
            sheet->notifyOrderUpdated();
        } else {
            if (reply.messageMalformed)
                throw std::runtime_error("message is not text");
            TopNotification::error(sheet, requestFailureText(reply.message));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error selecting driver: " + printableFailure(e);
        // The sheet may have gone by the time an exception arrives, so it is tested again before a
        // notice is placed on it.
        if (sheet && sheet->isShown())
            TopNotification::error(sheet, userFailureText(e, AppLocalizations::of(sheet).anErrorOccurredPleaseTryAgain(),
                                                          AppLocalizations::of(sheet)));
    }
    // Reached after success, refusal and exception alike, which keeps the busy flag from staying
    // up on a sheet that is still open.
    if (sheet && sheet->isShown()) {
        sheet->delivery().isSelectingDriver = false;
        sheet->rebuild();
    }
}

namespace {
// Declared ahead because the split coroutine calls it before its body appears. Both unnamed
// namespaces in this file are the same one, so this and the later definition are one function.
void showDriverRetry(DriversHost& sheet, const drivers::NearbyDriver& driver, std::optional<qint64> section,
                     const QString& remainderId, const QString& unit, double remaining, const QString& reason);
} // namespace

QCoro::Task<void> DriverRequest::selectDriverDirectlyWithSplit(DriversHost* rawSheet, drivers::NearbyDriver driver,
                                                               std::optional<qint64> selectedSectionIndex, QString unit,
                                                               double remaining, double fitting) {
    // Two or three waits follow: the split, the driver request and the fetch of the new order. The
    // flow differs from the plain request once a split has succeeded, since that step is not
    // undone if a later one fails.
    DriversHostPtr sheet = rawSheet;
    if (!sheet || !sheet->isShown())
        co_return;
    const auto driverId = requestDriverId(driver);
    if (!driverId) {
        TopNotification::error(sheet, AppLocalizations::of(sheet).t(QStringLiteral("invalid_driver_id")));
        co_return;
    }
    const Money amount = requestAmount(*sheet, driver);
    sheet->delivery().isSelectingDriver = true;
    sheet->rebuild();
    try {
        // The split call needs the auction id. Without it, or without positive quantities and a
        // unit, the step is skipped and the split data travels with the driver request instead.
        const std::optional<qint64> auctionId = sheet->auctionId();
        QString remainderId;
        bool splitDone = false;
        if (auctionId && *auctionId >= 1 && remaining > 0 && fitting > 0 && !unit.trimmed().isEmpty()) {
            const qint64 section = selectedSectionIndex.value_or(0);
            // With auction 88, section 0, unit "t", 10 remaining and 20 fitting, this sends (88,
            // 0, "t", 10, 20). Remaining comes before fitting, and as both are doubles a swap
            // would compile unnoticed.
            const drivers::SplitReply split = co_await drivers::splitOrder(*auctionId, section, unit, remaining, fitting);
            if (!sheet)
                co_return;
            // Nothing has been split at this point, so the driver is not requested. This branch
            // lowers the busy flag itself because co_return skips the shared reset at the end.
            if (!split.success) {
                if (sheet->isShown()) {
                    TopNotification::error(sheet, requestFailureText(split.message, AppLocalizations::of(sheet).t(QStringLiteral("split_order_failed"))));
                    sheet->delivery().isSelectingDriver = false;
                    sheet->rebuild();
                }
                co_return;
            }
            if (split.splitMalformed)
                throw std::runtime_error("split is not an object");
            remainderId = split.remainderOrderId;
            splitDone = true;
        }
        // Only the pointer was tested after the split, not isShown(): the order is already
        // divided, so the driver request still goes out when the sheet has been closed meanwhile.
        const auto orderId = driverloads::contextOf(*sheet).order.id;
        if (!orderId)
            throw std::runtime_error("order id is not an integer");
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
        // With 10 t remaining and no auction id, splitDone is false and the request carries 10 and
        // "t". After a successful split both stay empty.
        if (!splitDone && remaining > 0) {
            splitRemaining = remaining;
            splitUnit = unit;
        }
        const drivers::DriverRequestReply reply =
            co_await drivers::requestDriver(*orderId, *driverId, section, shipping, splitRemaining, splitUnit);
        if (!sheet)
            co_return;
        if (!reply.success) {
            if (sheet->isShown()) {
                // May end up empty; the retry sheet then uses a general sentence in place of the
                // server's reason.
                const QString reason = reply.message ? cleanFailureText(*reply.message) : QString();
                if (splitDone) {
                    // The split stands on the backend: say so and offer the driver request again
                    // rather than leave a new order behind under a bare "Error".
                    sheet->notifyOrderUpdated();
                    showDriverRetry(*sheet, driver, section, remainderId, unit, remaining, reason);
                } else {
                    TopNotification::error(sheet, requestFailureText(reply.message));
                }
            }
        } else if (sheet->isShown()) {
            if (reply.autoChargeMalformed)
                throw std::runtime_error("auto_charge is not an object");
            // The id from the separate split reply wins. It is empty when that step was skipped,
            // and then the driver reply is where the new order's id can come from.
            if (remainderId.isEmpty()) {
                if (reply.splitMalformed)
                    throw std::runtime_error("split is not an object");
                remainderId = reply.remainderOrderId;
            }
            markAssigned(*sheet, *driverId, driver, reply);
            std::optional<orders::OrderRecord> remainderOrder;
            // A text that is not an integer gives no number; the fetch is then skipped and the
            // result is shown without an order record.
            const std::optional<qint64> remainderInt = records::integerOf(remainderId);
            if (remainderInt) {
                try {
                    // The record is a convenience for the result sheet. If fetching fails,
                    // remainderOrder stays empty and the sheet can still offer the order by its
                    // id, so the failure is swallowed, apart from a cancellation.
                    remainderOrder = co_await drivers::fetchOrder(*remainderInt);
                } catch (...) {
                    waiting::rethrowIfCancelled();
                }
            }
            if (!sheet)
                co_return;
            // The notification needs the host alone, so it is sent even if the sheet was closed
            // during the fetch; the result below needs the sheet on screen.
            sheet->notifyOrderUpdated();
            if (!sheet->isShown())
                co_return;
            // The hook is filled by DriverSplitSheet::install(). While it is empty, a short notice
            // reports the split instead.
            if (const auto& result = DriverSheets::installed().showRemainderOrderSheet) {
                const bool dark = sheet->isDark();
                auto shown = result(*sheet, reply.autoCharge, dark, remainderOrder, remainderInt, unit, remaining);
                // The busy flag stays up until this task completes, because the reset comes after
                // it.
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
        sheet->delivery().isSelectingDriver = false;
        sheet->rebuild();
    }
}

namespace {
// Centred, wrapping text for the retry sheet. The parent must already carry its theme override,
// since the colour is looked up through it; HexArgb keeps the colour's alpha in the style sheet.
QLabel* retryText(const QString& value, QWidget* parent, int size, int weight) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(NuvexTheme::textColor(parent).name(QColor::HexArgb)));
    return label;
}

void showDriverRetry(DriversHost& sheet, const drivers::NearbyDriver& driver, std::optional<qint64> section,
                     const QString& remainderId, const QString& unit, double remaining, const QString& reason) {
    // Created without a parent and handed to NuvexBottomSheet::show at the end. The theme override
    // comes before any label is made, so that the labels pick up the sheet's brightness.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("driverRetrySheet"));
    NuvexTheme::setOverride(content, sheet.isDark() ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);
    const AppLocalizations& l10n = AppLocalizations::current();
    column->addWidget(retryText(l10n.t(QStringLiteral("order_split_driver_not_requested")), content, 17, 800));
    // Without an id a different sentence is used, so no gap is left where the number would stand.
    // For id "512", 10 remaining and unit "t", the three placeholders become 512, the formatted 10
    // and t.
    const QString created = l10n.t(!remainderId.isEmpty() ? QStringLiteral("new_order_holds_remaining")
                                                          : QStringLiteral("a_new_order_holds_remaining"))
                                .replace(QStringLiteral("{id}"), remainderId)
                                .replace(QStringLiteral("{quantity}"), drivers::fmtQty(remaining))
                                .replace(QStringLiteral("{unit}"), unit);
    auto* message = retryText(created + QStringLiteral(" ") +
                                  (reason.isEmpty() ? l10n.t(QStringLiteral("driver_request_failed"))
                                                    : l10n.t(QStringLiteral("driver_request_failed_reason")).replace(QStringLiteral("{reason}"), reason)),
                              content, 13, 500);
    message->setObjectName(QStringLiteral("driverRetryMessage"));
    column->addWidget(message);
    // The button handlers run long after this function has returned, so they hold guarded pointers
    // to the host and the content instead of references.
    DriversHostPtr guard(&sheet);
    QPointer<QWidget> self(content);
    auto* again = new NuvexButton({.label = AppLocalizations::current().requestDriverAgain(),
                                   .onPressed = [guard, self, driver, section] {
                                       // Copied to the stack because popping the page can destroy
                                       // the button together with this closure and its captures.
                                       const drivers::NearbyDriver chosen = driver;
                                       const std::optional<qint64> index = section;
                                       const DriversHostPtr s = guard;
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
    auto* close = new NuvexButton({.label = AppLocalizations::of(sheet.sheetWidget()).close(),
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
    NuvexBottomSheet::show(content, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 380.0});
}
} // namespace
