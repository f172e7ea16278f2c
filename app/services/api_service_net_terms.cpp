// Net-terms and business endpoints: terms credit and usage, virtual accounts, business checks,
// payment reminders. Tax ids and account numbers stay out of the log.
#include "services/api_service.h"

#include <algorithm>

#include <QDebug>

#include "services/record_readers.h"

namespace {

// Used as the text of an exception in getPaymentTermsStatus. The other methods here don't look for
// a token: they are handed one by the caller or, for the registry check, need none.
const QString kNotAuthenticated = QStringLiteral("Not authenticated");

// True when the status is one of those listed: with 200 and 201 accepted, 201 passes and 204
// doesn't. An empty list accepts nothing.
bool isStatus(int status, std::initializer_list<int> accepted)
{
    return std::find(accepted.begin(), accepted.end(), status) != accepted.end();
}

}  // namespace

// Has two ways to fail. Without a token it throws, so the caller can ask for a sign-in; a bad
// status or a failed transfer gives a map that says terms are not enabled. The token test stands
// before the try block because the catch would otherwise turn its exception into that map.
QCoro::Task<QVariantMap> ApiService::getPaymentTermsStatus()
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        throw ApiException(kNotAuthenticated);
    try {
        ApiRequest request{.verb = "GET", .path = QStringLiteral("/payment-methods/terms/status"),
                           .auth = ApiAuth::Required};
        const ApiReply reply = co_await send(std::move(request));
        if (reply.status == 200)
            co_return reply.jsonObject();
        qDebug().noquote() << "⚠️ Payment terms status: status" << reply.status;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Payment terms status: " + printableFailure(e);
    }
    // Reached both after a status other than 200 and after an exception. Both flags are false, so
    // credit terms stay off whenever their state couldn't be read.
    co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("enabled"), false}};
}

QCoro::Task<QVariantMap> ApiService::getMonthlyPaymentTermsUsage(QString token)
{
    // A failed read says so: reporting zero usage as a success would let a terms purchase pass
    // the credit check on a network error.
    try {
        // Uses the token the caller passes in and doesn't look one up, so the caller must hold a
        // current one before calling.
        ApiRequest request{.verb = "GET", .path = QStringLiteral("/stripe/monthly-payment-terms-usage"),
                           .auth = ApiAuth::Given, .token = token, .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        if (reply.status == 200) {
            QVariantMap body = reply.jsonObject();
            qDebug().noquote() << "✅ Payment terms usage:" << records::text(body, {QStringLiteral("total_usage")});
            co_return body;
        }
        qDebug().noquote() << "❌ Payment terms usage: status" << reply.status;
        // Set before the reply is read, so there is a sentence to return whatever the body turns
        // out to hold.
        QString text = QStringLiteral("Failed to load payment terms usage");
        // A separate try block because an error page is often not JSON. Without it, a status 502
        // with an HTML body would land in the outer catch and be reported as a network error; this
        // way the caller gets the default sentence. Exceptions of other types still go to the
        // outer catch.
        try {
            text = failureText(reply.json(), {.defaultText = text});
        } catch (const FormatException&) {
            // keep the default text
        }
        co_return failureMap(text);
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Payment terms usage: " + printable;
        co_return failureMap(QStringLiteral("Network error: ") + printable);
    }
}

// Reports failure by throwing, unlike the other methods here that take a token: a map that comes
// back is a success, and callers must be ready for a WrappedApiException.
QCoro::Task<QVariantMap> ApiService::generateVirtualAccount(QString token, QString paymentType, QString businessName,
                                                            QString businessEmail, QString countryCode)
{
    qDebug().noquote() << "🏦 Generating" << paymentType << "virtual account for" << businessName << "in" << countryCode;
    try {
        QVariantMap body{{QStringLiteral("payment_type"), paymentType},
                         {QStringLiteral("business_name"), businessName},
                         {QStringLiteral("business_email"), businessEmail},
                         {QStringLiteral("country"), countryCode}};
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/generate-virtual-account"),
                           .auth = ApiAuth::Given, .token = token, .body = body, .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        // Decoded before the status is looked at, because the sentence in an error reply is needed
        // as well. A body that can't be decoded goes to the catch below.
        const QVariant decoded = reply.json();
        const QVariantMap map = decoded.toMap();
        // The reply holds account and routing numbers: its keys only.
        qDebug().noquote() << "📥 Virtual account: status" << reply.status << "keys:" << map.keys().join(QStringLiteral(", "));
        // The reply's "error" is the server's sentence; the stand-ins are marked as not.
        const std::optional<QString> error = records::optText(map, {QStringLiteral("error")});
        // Builds the exception for both refusals. The last argument is true only if the text is
        // the server's own: a 402 with an "error" text carries that text and true, while a 500
        // without one carries "Virtual account error: 500" and false. It captures by reference, so
        // it must not outlive this block.
        const auto refusal = [&](const QString& fallback) {
            return ApiException(error.value_or(fallback), reply.status, error.has_value());
        };
        if (isStatus(reply.status, {200, 201})) {
            // An accepted status alone isn't enough: the reply must also be an object that reports
            // success. A 200 with success set to false is refused, with the server's sentence if
            // there is one.
            if (decoded.typeId() == QMetaType::QVariantMap && records::flag(map, {QStringLiteral("success")}))
                co_return map;
            throw refusal(QStringLiteral("Virtual account generation failed"));
        }
        throw refusal(QStringLiteral("Virtual account error: %1").arg(reply.status));
    } catch (const std::exception& e) {
        // The refusals thrown above arrive here too, so each failure leaves with the same prefix
        // and in the same type.
        const QString first = printableFailure(e);
        qDebug().noquote() << "❌ Virtual account generation failed: " + first;
        // The original exception travels inside the new one, so its status and the mark for the
        // server's text aren't lost. std::current_exception() returns it only while the handler is
        // running.
        throw WrappedApiException(QStringLiteral("Virtual account generation failed: ") + first, std::current_exception());
    }
}

QCoro::Task<QVariantMap> ApiService::checkBusinessEligibility(QString token, QString taxId, QString businessPhone)
{
    // Gives both kinds of failure one shape. Setting "eligible" to false outright means a failed
    // check can't be taken for a pass by code that reads only that field.
    const auto fallback = [](const QString& message) {
        return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("eligible"), false},
                           {QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
    };
    // Only the length of the tax id is logged, which is enough to spot an empty or cut-off entry.
    qDebug().noquote() << "🏢 Checking business eligibility (tax id of" << taxId.size() << "characters)";
    try {
        QVariantMap body{{QStringLiteral("tax_id"), taxId}};
        // The phone is optional and left out when empty; the tax id is sent in any case.
        if (!businessPhone.isEmpty())
            body.insert(QStringLiteral("business_phone"), businessPhone);
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/check-business-eligibility"),
                           .auth = ApiAuth::Given, .token = token, .body = body, .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        if (reply.status == 200) {
            QVariantMap result = reply.jsonObject();
            qDebug().noquote() << "✅ Business eligibility:" << records::text(result, {QStringLiteral("status")});
            co_return result;
        }
        qDebug().noquote() << "❌ Business eligibility: status" << reply.status;
        // The body of a refused request isn't read: the caller gets this fixed sentence, and the
        // status is found only in the log.
        co_return fallback(QStringLiteral("Failed to check business eligibility"));
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Business eligibility: " + printable;
        co_return fallback(QStringLiteral("Network error: ") + printable);
    }
}

// All parameters are texts, listed alphabetically after the token, so the compiler can't catch two
// that are swapped. Check each call against this order, above all city with country and street
// with houseNumber.
QCoro::Task<QVariantMap> ApiService::submitBusinessVerification(QString token, QString businessEmail,
                                                                QString businessName, QString businessPhone,
                                                                QString city, QString country, QString dunsNumber,
                                                                QString houseNumber, QString postalCode,
                                                                QString street, QString taxId)
{
    qDebug().noquote() << "🏢 Submitting business verification for" << businessName << "in" << country;
    try {
        // The field names are in camel case here ("taxId"), while the eligibility check sends
        // "tax_id"; the two bodies can't share a builder as they stand. The "state" field is
        // present in each request, but no parameter fills it.
        QVariantMap body{{QStringLiteral("businessName"), businessName}, {QStringLiteral("taxId"), taxId},
                         {QStringLiteral("street"), street}, {QStringLiteral("houseNumber"), houseNumber},
                         {QStringLiteral("postalCode"), postalCode}, {QStringLiteral("city"), city},
                         {QStringLiteral("state"), QString()}, {QStringLiteral("country"), country},
                         {QStringLiteral("businessPhone"), businessPhone},
                         {QStringLiteral("businessEmail"), businessEmail}};
        if (!dunsNumber.isEmpty())
            body.insert(QStringLiteral("dunsNumber"), dunsNumber);
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/submit-business-verification"),
                           .auth = ApiAuth::Given, .token = token, .body = body, .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        // 201 counts as well as 200, since a submission may be answered as something newly
        // created.
        if (isStatus(reply.status, {200, 201})) {
            QVariantMap result = reply.jsonObject();
            qDebug().noquote() << "✅ Business verification:" << records::text(result, {QStringLiteral("status")});
            co_return result;
        }
        qDebug().noquote() << "❌ Business verification: status" << reply.status;
        co_return failureMap(QStringLiteral("Failed to submit business verification"));
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Business verification: " + printable;
        co_return failureMap(QStringLiteral("Network error: ") + printable);
    }
}

// An extra check that must not stop the caller's work: failures come back as a "confidence" word
// and aren't thrown. "not_found" means the server answered with a status other than 200, and
// "unavailable" means no usable answer came at all.
QCoro::Task<QVariantMap> ApiService::verifyBusinessRealtime(QString businessName, QString city, QString country,
                                                            QString dunsNumber, QString postalCode, QString taxId)
{
    qDebug().noquote() << "🔍 Realtime business registry check: " + businessName;
    try {
        QVariantMap body{{QStringLiteral("businessName"), businessName}, {QStringLiteral("country"), country}};
        // Writes straight into body through the reference, so its calls must come before the
        // request below takes the map. Only the name and the country are sent in each case; an
        // empty tax id, postal code, city or number leaves its key out.
        const auto putIfGiven = [&body](const char* key, const QString& value) {
            if (!value.isEmpty())
                body.insert(QLatin1String(key), value);
        };
        putIfGiven("taxId", taxId);
        putIfGiven("postalCode", postalCode);
        putIfGiven("city", city);
        putIfGiven("dunsNumber", dunsNumber);
        // Needs no sign-in and waits longer than the other calls here that set a timeout.
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/verify-business-realtime"),
                           .auth = ApiAuth::None, .body = body, .timeout = api_timeouts::medium20s};
        const ApiReply reply = co_await send(std::move(request));
        if (reply.status == 200) {
            QVariantMap result = reply.jsonObject();
            // The "unavailable" here is only the log's word for a reply without a confidence; the
            // result is returned without it being added.
            qDebug().noquote() << "✅ Registry check confidence:"
                               << records::text(result, {QStringLiteral("confidence")}, QStringLiteral("unavailable"));
            co_return result;
        }
        qDebug().noquote() << "⚠️ Registry check: status" << reply.status;
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("confidence"), QStringLiteral("not_found")}};
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ verifyBusinessRealtime error (non-fatal): " + printableFailure(e);
    }
    co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("confidence"), QStringLiteral("unavailable")}};
}

// Returns nothing and throws nothing for a failed request: a reminder that couldn't be scheduled
// shows up only in the log. A caller that has to know whether it worked can't learn it from here.
QCoro::Task<void> ApiService::schedulePaymentReminder(QString token, QString businessName, QString customerEmail,
                                                      QDateTime dueDate, QString orderId, QDateTime reminderDate,
                                                      Money totalAmount)
{
    try {
        // Dates are written as the QDateTime holds them: a UTC time ends in "Z", a local time
        // carries no offset. An invalid date becomes an empty text, so the caller must pass valid
        // ones.
        QVariantMap body{{QStringLiteral("order_id"), orderId},
                         {QStringLiteral("customer_email"), customerEmail},
                         {QStringLiteral("business_name"), businessName},
                         {QStringLiteral("total_amount"), totalAmount.toVariant()},
                         {QStringLiteral("due_date"), dueDate.toString(Qt::ISODateWithMs)},
                         {QStringLiteral("reminder_date"), reminderDate.toString(Qt::ISODateWithMs)}};
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/schedule-payment-reminder"),
                           .auth = ApiAuth::Given, .token = token, .body = body, .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        if (isStatus(reply.status, {200, 201})) {
            const QVariantMap result = reply.jsonObject();
            // An accepted status can still hold a refusal, so the flag decides whether the log
            // speaks of success or gives the server's reason.
            if (records::flag(result, {QStringLiteral("success")}))
                qDebug().noquote() << "✅ Payment reminder scheduled for order" << orderId;
            else
                qDebug().noquote() << "⚠️ Payment reminder for order" << orderId << "not scheduled:"
                                   << records::text(result, {QStringLiteral("error")});
        } else {
            qDebug().noquote() << "⚠️ Payment reminder for order" << orderId << "- status" << reply.status;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Payment reminder for order" << orderId << "failed: " + printableFailure(e);
    }
}
