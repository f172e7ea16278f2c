// Order endpoints: create, read, close and confirm orders, sync their card payments, invoices.
#include "services/api_service.h"

#include <QDebug>

#include "orders/values/orders_store.h"
#include "services/record_readers.h"

namespace {

// Turns order actions into HTTP requests, and the replies into maps, a PDF or a thrown exception.
// Both order reads also feed the OrdersStore: they take a session guard and an edit mark before
// sending, and hand over what arrived only while the session is unchanged. Failures leave in
// different ways: as exceptions from the reads, createOrder and the PDF download, as a failure map
// when mailing an invoice or when the status sync is rate limited, and as a mere log line for the
// notification.
const QString kUserNotLoggedIn = QStringLiteral("User is not logged in");

// The tail is added as it stands, so it brings its own slash and may carry a query: orderPath(42,
// "/received") gives "/orders/42/received".
QString orderPath(qint64 orderId, const char* tail = "")
{
    return QStringLiteral("/orders/") + QString::number(orderId) + QLatin1String(tail);
}

// Order bodies carry bank details, tax ids and payment references: log their shape only.
QString orderSummary(const QVariantMap& order)
{
    // Status and keys go in through one two-argument call, which fills %2 and %3 in a single pass,
    // so a "%3" inside the status text is not taken for a place marker. Two items without a status
    // read "2 item(s), status -, keys: items".
    return QStringLiteral("%1 item(s), status %2, keys: %3")
        .arg(records::list(order, {QStringLiteral("items")}).size())
        .arg(records::text(order, {QStringLiteral("status")}, QStringLiteral("-")),
             order.keys().join(QStringLiteral(", ")));
}

bool looksLikePdf(const QByteArray& bytes)
{
    return bytes.startsWith("%PDF-");
}

}  // namespace

// Arguments come by value because the coroutine frame must own them across the co_await.
// Exceptions from the request are rethrown as an ApiException with one prefix, so callers have a
// single type to catch.
QCoro::Task<QVariantMap> ApiService::createOrder(QVariantMap order, QString token, QByteArray idempotencyKey)
{
    qDebug().noquote() << "📤 Creating order:" << orderSummary(order);
    try {
        // An empty key means a fresh one for this call. A caller that retries the same order must
        // pass the same key again, or the retry looks like a second order.
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/orders/create"), .auth = ApiAuth::Given,
                           .token = token, .body = order,
                           .idempotencyKey = idempotencyKey.isEmpty() ? newIdempotencyKey() : idempotencyKey};
        const ApiFailureRule rule{.defaultText = QStringLiteral("Error creating order"), .accepted = {200, 201}};
        QVariantMap reply = co_await requestT(std::move(request), rule);
        qDebug().noquote() << "✅ Order created:" << records::text(reply, {QStringLiteral("orderId")}, QStringLiteral("-"));
        co_return reply;
    } catch (const ApiException& e) {
        // The status stays: a refusal (4xx) is an order that cannot be made as sent.
        const QString first = printableFailure(e);
        qDebug().noquote() << "❌ Error creating order: " + first;
        // This handler has to stand before the std::exception one, which would match an
        // ApiException too and drop its status. A 409 stays 409 behind the prefix.
        throw ApiException(QStringLiteral("Error creating order: ") + first, e.status());
    } catch (const std::exception& e) {
        const QString first = printableFailure(e);
        qDebug().noquote() << "❌ Error creating order: " + first;
        throw ApiException(QStringLiteral("Error creating order: ") + first);
    }
}

// Best effort: the outcome goes to the log and not to the caller, so a failed notification does
// not fail the flow that awaits it.
QCoro::Task<void> ApiService::sendOrderNotification(QString token, QString orderId, QString productName,
                                                    Money totalAmount)
{
    try {
        QVariantMap body{{QStringLiteral("productName"), productName},
                         {QStringLiteral("totalAmount"), totalAmount.toVariant()},
                         {QStringLiteral("orderId"), orderId}};
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/notifications/order-success"),
                           .auth = ApiAuth::Given, .token = token, .body = body,
                           .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        // A refusal arrives as an ordinary reply, not as an exception; only an exact 200 is logged
        // as sent.
        if (reply.status == 200)
            qDebug().noquote() << "✅ Order notification sent for order" << orderId;
        else
            qDebug().noquote() << "⚠️ Order notification for order" << orderId << "- status" << reply.status;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Order notification failed: " + printableFailure(e);
    }
}

// The caller gets the reply even when the session changed during the wait; just the store update
// is skipped then. getUserOrders differs: it throws in that case.
QCoro::Task<QVariantMap> ApiService::getOrder(qint64 orderId)
{
    const ApiSessionGuard guard(QStringLiteral("getOrder"));
    // Named, not braced inside the co_await: GCC 12 destroys such temporaries twice.
    ApiRequest request{.verb = "GET", .path = orderPath(orderId), .auth = ApiAuth::Required,
                       .noTokenText = kUserNotLoggedIn};
    ApiFailureRule rule{.defaultText = QStringLiteral("Error loading order")};
    // Read before sending, so that the mark stands for the time of the question. Taken after the
    // await, it would also cover edits made during the wait, and the older reply could pass for
    // newer.
    const quint64 askedAt = OrdersStore::instance()->editMark();
    QVariantMap reply = co_await requestT(std::move(request), std::move(rule));
    // Every view of the order follows what the server said (an old session's reply tells nothing).
    if (!guard.sessionChanged() && records::flag(reply, {QStringLiteral("success")}))
        OrdersStore::instance()->takeOrder(reply.value(QStringLiteral("order")), askedAt);
    co_return reply;
}

// With IdsOnly the returned map carries just the ids, while the store still receives the full
// records; the caller then reads the orders from the store.
QCoro::Task<QVariantMap> ApiService::getUserOrders(OrdersInReply inReply)
{
    const ApiSessionGuard guard(QStringLiteral("getUserOrders"));
    ApiRequest request{.verb = "GET", .path = QStringLiteral("/orders"), .auth = ApiAuth::RequiredNonEmpty,
                       .noTokenText = kUserNotLoggedIn};
    const quint64 askedAt = OrdersStore::instance()->editMark();
    ApiReply reply = co_await send(std::move(request));
    // Checked ahead of the status, so that an error meant for the old session is not reported to
    // the new one.
    if (guard.sessionChanged()) {
        qDebug().noquote() << "⚠️ Orders reply belongs to an old session - ignored";
        throw ApiException(QStringLiteral("Session changed - please retry"));
    }
    if (reply.status == 200) {
        QVariant body;
        try {
            body = reply.json();
        } catch (const FormatException&) {
            throw ApiException(QStringLiteral("Invalid response format"));
        }
        // The reading is held below only: the list goes to the store's worker whole.
        reply.parsed.reset();
        reply.body.clear();
        if (body.typeId() != QMetaType::QVariantMap)
            throw ApiException(QStringLiteral("Invalid response format"));
        QVariantMap map = body.toMap();
        // The data is implicitly shared, so dropping body, and orders further down, leaves fewer
        // holders; a list still shared is copied when it is changed.
        body.clear();
        QVariant orders = map.value(QStringLiteral("orders"));
        // A missing or null list passes and goes back with the map as it came; another type is a
        // format failure. Without a true success flag the store is left alone.
        if (!records::isNull(orders) && orders.typeId() != QMetaType::QVariantList)
            throw ApiException(QStringLiteral("Invalid response format"));
        qDebug().noquote() << "✅ Orders loaded:" << orders.toList().size();
        if (orders.typeId() == QMetaType::QVariantList && records::flag(map, {QStringLiteral("success")})) {
            QVariantList list = orders.toList();
            orders.clear();
            if (inReply == OrdersInReply::IdsOnly) {
                // Entries that are not maps are dropped: [{id: 7, status: "paid"}, "x", {id: 9}]
                // becomes [{id: 7}, {id: 9}]. std::as_const keeps the loop from detaching the
                // list.
                QVariantList ids;
                ids.reserve(list.size());
                for (const QVariant& entry : std::as_const(list))
                    if (entry.typeId() == QMetaType::QVariantMap)
                        ids << QVariantMap{{QStringLiteral("id"), entry.toMap().value(QStringLiteral("id"))}};
                map.insert(QStringLiteral("orders"), ids);
            }
            // A long list is read on a worker; a sign-in or sign-out meanwhile makes it another's.
            if (!co_await OrdersStore::takeListOffThread(std::move(list), askedAt,
                                                         [&guard] { return !guard.sessionChanged(); }))
                throw ApiException(QStringLiteral("Session changed - please retry"));
        }
        co_return map;
    }
    // Comes before the body is read, so a 429 with an HTML page gives the same message as one with
    // JSON.
    if (reply.status == 429)
        throw ApiException(QStringLiteral("Too many requests. Please wait a moment and try again."), 429);
    QVariant body;
    try {
        body = reply.json();
    } catch (const FormatException&) {
        throw ApiException(QStringLiteral("Server error (%1). Please try again later.").arg(reply.status), reply.status);
    }
    const std::optional<QString> serverText = serverFailureText(body, {});
    throw ApiException(serverText.value_or(QStringLiteral("Error loading orders")), reply.status, serverText.has_value());
}

// Not a coroutine: it hands on requestM's task without a co_await, so the request can be braced in
// place. Should a co_await be added, name the request first, as getOrder does.
QCoro::Task<QVariantMap> ApiService::closeOrder(qint64 orderId)
{
    return requestM({.verb = "DELETE", .path = orderPath(orderId), .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error closing order: "));
}

QCoro::Task<QVariantMap> ApiService::markOrderAsReceived(qint64 orderId)
{
    ApiRequest request{.verb = "PUT", .path = orderPath(orderId, "/received"), .auth = ApiAuth::RequiredNonEmpty,
                       .noTokenText = kUserNotLoggedIn};
    const ApiReply reply = co_await send(std::move(request));
    const QVariant body = reply.json();
    if (reply.status != 200) {
        // This row prefers the reply's "error" over its "message".
        std::optional<QString> serverText;
        // {"error": "Already received", "message": "Conflict"} throws "Already received"; with
        // neither key the default text goes out, marked as not the server's.
        if (body.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = body.toMap();
            serverText = records::optText(map, {QStringLiteral("error")});
            if (!serverText)
                serverText = records::optText(map, {QStringLiteral("message")});
        }
        qDebug().noquote() << "❌ Marking order" << orderId << "as received - status" << reply.status;
        throw ApiException(serverText.value_or(QStringLiteral("Error marking order as received")), reply.status,
                           serverText.has_value());
    }
    if (body.typeId() != QMetaType::QVariantMap)
        throw FormatException(QStringLiteral("expected a JSON object"));
    co_return body.toMap();
}

// A rate limit comes back as a failure map and other failures are thrown, so a caller has to
// handle both.
QCoro::Task<QVariantMap> ApiService::syncOrderStatusesWithStripe()
{
    const std::optional<QString> token = co_await getToken();
    if (!token || token->isEmpty())
        throw ApiException(kUserNotLoggedIn);
    try {
        ApiReply reply;
        try {
            ApiRequest request{.verb = "GET", .path = QStringLiteral("/stripe/sync-order-statuses"),
                               .auth = ApiAuth::RequiredNonEmpty, .noTokenText = kUserNotLoggedIn,
                               .timeout = api_timeouts::short10s};
            reply = co_await send(std::move(request));
        } catch (const NetworkException& e) {
            // Only a timeout gets new words; the bare throw passes other network failures to the
            // outer handler with their type intact.
            if (e.kind() == NetworkException::Kind::Timeout)
                throw ApiException(QStringLiteral("Request timeout"));
            throw;
        }
        // This text is also a signal: the outer handler searches for "Too many requests" to turn
        // the failure into a map. Change the two together.
        if (reply.status == 429)
            throw ApiException(QStringLiteral("Too many requests - please try again later"));
        if (reply.status == 200) {
            QVariantMap body;
            try {
                body = reply.jsonObject();
            } catch (const FormatException&) {
                throw ApiException(QStringLiteral("Invalid response from server"), reply.status);
            }
            qDebug().noquote() << "✅ Order statuses synced:" << records::text(body, {QStringLiteral("updated")}, "0")
                               << "of" << records::text(body, {QStringLiteral("total")}, "0");
            co_return body;
        }
        QVariant body;
        try {
            body = reply.json();
        } catch (const FormatException&) {
            throw ApiException(QStringLiteral("Server error: %1").arg(reply.status), reply.status);
        }
        // The status and whether the text is the server's go along, so that a screen shows its own
        // words rather than these stand-ins.
        const std::optional<QString> serverText = serverFailureText(body, {});
        throw ApiException(serverText.value_or(QStringLiteral("Error syncing order statuses")), reply.status,
                           serverText.has_value());
    } catch (const std::exception& e) {
        const QString text = printableFailure(e);
        qDebug().noquote() << "❌ Error syncing order statuses: " + text;
        // The match is by text and case-sensitive, so a server sentence containing "Rate limit"
        // counts too, whatever its status.
        if (!text.contains(QStringLiteral("Too many requests")) && !text.contains(QStringLiteral("Rate limit")))
            throw;
    }
    // Reached only from the handler after a rate limit: a good reply has already returned and
    // other failures were rethrown.
    co_return failureMap(QStringLiteral("Rate limited"));
}

// A 200 whose body does not open as a PDF falls through to the error reading: {"error": "Not
// ready"} with status 200 throws "Not ready".
QCoro::Task<ApiService::InvoicePdf> ApiService::downloadInvoicePdf(qint64 orderId, bool driver)
{
    ApiRequest request{.verb = "GET", .path = orderPath(orderId, driver ? "/invoice?type=driver" : "/invoice"), .auth = ApiAuth::RequiredNonEmpty,
                       .noTokenText = kUserNotLoggedIn, .timeout = api_timeouts::long30s,
                       .jsonContentType = false};
    const ApiReply reply = co_await send(std::move(request));
    // A 200 that is not a PDF (a proxy's page, a JSON error) would be saved as a broken invoice.
    if (reply.status == 200 && looksLikePdf(reply.body)) {
        qDebug().noquote() << "✅ Invoice of order" << orderId << "downloaded:" << reply.body.size() << "bytes";
        co_return InvoicePdf{reply.body, reply.contentType};
    }
    QString text = QStringLiteral("Error downloading invoice");
    try {
        const QVariant body = reply.json();
        if (body.typeId() == QMetaType::QVariantMap) {
            // Only a string is taken; an "error" holding an object or a number leaves the default
            // text in place.
            const QVariant error = body.toMap().value(QStringLiteral("error"));
            if (error.typeId() == QMetaType::QString)
                text = error.toString();
        }
    } catch (const FormatException&) {
        // not JSON: the default text
    }
    qDebug().noquote() << "❌ Invoice of order" << orderId << "- status" << reply.status << "-" << text;
    throw ApiException(text);
}

// From the token check on, failures are reported in the returned map, so the caller has to look
// there instead of relying on a catch.
QCoro::Task<QVariantMap> ApiService::sendInvoiceEmail(qint64 orderId)
{
    const std::optional<QString> token = co_await getToken();
    if (!token || token->isEmpty())
        co_return failureMap(kUserNotLoggedIn);
    try {
        ApiRequest request{.verb = "POST", .path = orderPath(orderId, "/send-invoice"),
                           .auth = ApiAuth::RequiredNonEmpty, .noTokenText = kUserNotLoggedIn,
                           .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        const QVariant body = reply.json();
        if (reply.status == 200) {
            if (body.typeId() != QMetaType::QVariantMap)
                throw FormatException(QStringLiteral("expected a JSON object"));
            co_return body.toMap();
        }
        // A refusal gets no prefix: {"error": "No address"} comes back as "No address", whereas an
        // exception caught below gets "Network error: " in front.
        const QString error = body.typeId() == QMetaType::QVariantMap
            ? records::text(body.toMap(), {QStringLiteral("error")}, QStringLiteral("Failed to send invoice"))
            : QStringLiteral("Failed to send invoice");
        co_return failureMap(error);
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Error sending invoice: " + printable;
        co_return failureMap(QStringLiteral("Network error: ") + printable);
    }
}
