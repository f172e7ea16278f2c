// Card payment and saved-method endpoints. Card numbers, security codes, IBANs and account
// numbers go to the backend only; log lines carry at most a length or the last four digits.
#include "services/api_service.h"

#include <QDebug>

#include "services/record_readers.h"

namespace {

// Sends card, bank and Wise data to the backend, reads back saved methods and defaults, and turns
// the replies into maps or lists. Methods that rely on the held token await requireHeldToken
// first, outside any try block, so a missing token fails before a request is made;
// createStripePayment and getSavedCards use a token passed in. The bank and Wise saves and
// setPaymentDefaults leave the reply to requestR, while the others judge the status here. What a
// failed reply becomes depends on the method: an exception, a returned body, an empty list or
// assumed defaults.
const QString kNotAuthenticated = QStringLiteral("Not authenticated");

QString lastFour(const QString& number)
{
    // Four characters or fewer give an empty text, since their last four would be the whole
    // number: "123456" gives "3456", "1234" gives nothing.
    return number.size() > 4 ? number.right(4) : QString();
}

// The lists come out of {success: true, <key>: [...]} only; anything else is no entries.
QVariantList entriesOf(const QVariantMap& body, const QString& key)
{
    // An empty result covers both an empty list and a body without the success flag or the key. A
    // caller that must tell these apart has to test the body itself, as getUserPaymentMethods
    // does.
    if (records::flag(body, {QStringLiteral("success")}) && body.contains(key))
        return records::list(body, {key});
    return {};
}

}  // namespace

// The held token, or a failure before any request. Kept apart from each row's own failure
// handling, so that it is neither wrapped nor turned into a fallback.
static QCoro::Task<void> requireHeldToken()
{
    const std::optional<QString> token = co_await ApiService::getToken();
    // Only an absent token fails here; one that is held but empty passes. Callers have to co_await
    // this task, or the failure does not reach them.
    if (!token) {
        qDebug().noquote() << "❌" << kNotAuthenticated;
        throw ApiException(kNotAuthenticated);
    }
}

QCoro::Task<QVariantMap> ApiService::createStripePayment(QVariantMap paymentRequest, QString token, QByteArray idempotencyKey)
{
    // payment_data may hold a typed card: log only the amount, currency and kind.
    qDebug().noquote() << "📤 Creating payment intent:" << records::text(paymentRequest, {QStringLiteral("amount")})
                       << records::text(paymentRequest, {QStringLiteral("currency")})
                       << records::text(paymentRequest, {QStringLiteral("payment_method")});
    try {
        // A retry of the same payment has to bring the same key. With an empty argument a fresh
        // key is made, and the retry would count as a new payment.
        ApiRequest request{.verb = "POST", .path = QStringLiteral("/stripe/create-payment-intent"),
                           .auth = ApiAuth::Given, .token = token, .body = paymentRequest,
                           .idempotencyKey = idempotencyKey.isEmpty() ? newIdempotencyKey() : idempotencyKey};
        const ApiReply reply = co_await send(std::move(request));
        const QVariant decoded = reply.json();
        const QVariantMap body = decoded.toMap();
        if (reply.status == 200 || reply.status == 201) {
            // An HTTP success is not enough: a 200 or 201 without a true success flag is treated
            // as a refusal and throws.
            if (decoded.typeId() == QMetaType::QVariantMap && records::flag(body, {QStringLiteral("success")})) {
                // The inner paymentIntent is returned when it is a map, otherwise the whole body,
                // so a caller has to cope with both shapes.
                const QVariant intent = body.value(QStringLiteral("paymentIntent"));
                qDebug().noquote() << "✅ Payment intent created";
                if (intent.typeId() == QMetaType::QVariantMap)
                    co_return intent.toMap();
                co_return body;
            }
            throw ApiException(failureText(decoded, {.defaultText = QStringLiteral("Stripe payment creation failed")}));
        }
        throw ApiException(failureText(
            decoded, {.defaultText = QStringLiteral("Stripe payment error: %1").arg(reply.status)}), reply.status);
    } catch (const std::exception& e) {
        const QString first = printableFailure(e);
        qDebug().noquote() << "❌ Payment creation failed: " + first;
        const auto* refused = dynamic_cast<const ApiException*>(&e);
        // The new exception would lose the status, so it is copied from the original: a 402 stays
        // 402 behind the prefix, and a failure that is no ApiException, such as a lost connection,
        // gets 0.
        throw ApiException(QStringLiteral("Payment creation failed: ") + first, refused ? refused->status() : 0);
    }
}

// The answering endpoint's JSON object is returned without a test for success, so a decline comes
// back as a normal result. The caller has to look into the map before counting the card as saved.
QCoro::Task<QVariantMap> ApiService::saveCard(QString cardNumber, QString cardholderName, QString cvc,
                                              int expMonth, int expYear)
{
    co_await requireHeldToken();
    qDebug().noquote() << "💳 Saving card ending" << lastFour(cardNumber);
    try {
        QVariantMap card{{QStringLiteral("number"), cardNumber},
                         {QStringLiteral("exp_month"), qint64(expMonth)},
                         {QStringLiteral("exp_year"), qint64(expYear)},
                         {QStringLiteral("cvc"), cvc}};
        // A holder name of blanks only leaves billing_details out altogether instead of sending an
        // empty name.
        QVariantMap firstBody{{QStringLiteral("type"), QStringLiteral("card")}, {QStringLiteral("card"), card}};
        // The holder goes with the card, as the card network's billing details, so the saved card shows it.
        if (!cardholderName.trimmed().isEmpty())
            firstBody.insert(QStringLiteral("billing_details"), QVariantMap{{QStringLiteral("name"), cardholderName.trimmed()}});
        ApiRequest first{.verb = "POST", .path = QStringLiteral("/stripe/payment-methods"),
                         .auth = ApiAuth::Required, .body = firstBody};
        const ApiReply firstReply = co_await send(std::move(first));
        qDebug().noquote() << "📥 Card save, first endpoint: status" << firstReply.status;
        // Only a missing endpoint sends the card again to the older one; a decline or any other
        // refusal is the answer, so card data is never posted twice for one save.
        if (firstReply.status != 404 && firstReply.status != 405)
            co_return firstReply.jsonObject();

        qDebug().noquote() << "⚠️ Card endpoint not available - using /payment-methods/card";
        // This body is flat where the first one nests the card, and its names differ: exp_month
        // becomes expiryMonth, cvc becomes cvv. A new card field therefore has to be added to
        // both.
        QVariantMap fallbackBody{{QStringLiteral("cardNumber"), cardNumber},
                                 {QStringLiteral("expiryMonth"), qint64(expMonth)},
                                 {QStringLiteral("expiryYear"), qint64(expYear)},
                                 {QStringLiteral("cvv"), cvc},
                                 {QStringLiteral("cardholderName"), cardholderName},
                                 {QStringLiteral("setAsDefault"), false}};
        ApiRequest fallback{.verb = "POST", .path = QStringLiteral("/payment-methods/card"),
                            .auth = ApiAuth::Required, .body = fallbackBody};
        const ApiReply fallbackReply = co_await send(std::move(fallback));
        qDebug().noquote() << "📥 Card save, second endpoint: status" << fallbackReply.status;
        co_return fallbackReply.jsonObject();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error saving card: " + printableFailure(e);
        throw;
    }
}

QCoro::Task<QVariantMap> ApiService::saveSepaAccount(QString accountHolderName, std::optional<QString> bankName,
                                                     QString iban)
{
    co_await requireHeldToken();
    qDebug().noquote() << "🏦 Saving SEPA account ending" << lastFour(iban);
    // Without a bank name the key is still sent, as a JSON null, which is what a QVariant holding
    // nullptr is written as. Both arms of the choice are made QVariants to give it one type.
    QVariantMap body{{QStringLiteral("iban"), iban},
                     {QStringLiteral("accountHolderName"), accountHolderName},
                     {QStringLiteral("bankName"), bankName ? QVariant(*bankName) : QVariant::fromValue(nullptr)},
                     {QStringLiteral("setAsDefault"), false}};
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/payment-methods/sepa"), .auth = ApiAuth::Required,
                       .body = body};
    // Awaited here and not returned as a task, because the co_await above makes this a coroutine,
    // where a plain return is not allowed.
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error saving SEPA account: "));
}

QCoro::Task<QVariantMap> ApiService::saveAchAccount(QString accountHolderName, QString accountNumber,
                                                    QString routingNumber, QString paymentType)
{
    co_await requireHeldToken();
    qDebug().noquote() << "🏦 Saving" << paymentType << "account ending" << lastFour(accountNumber);
    // paymentType travels in the body and the log line only; it changes neither the path nor the
    // other fields, so whatever type is passed goes to the same route.
    QVariantMap body{{QStringLiteral("routingNumber"), routingNumber},
                     {QStringLiteral("accountNumber"), accountNumber},
                     {QStringLiteral("accountHolderName"), accountHolderName},
                     {QStringLiteral("bankName"), QVariant::fromValue(nullptr)},
                     {QStringLiteral("setAsDefault"), false},
                     {QStringLiteral("paymentType"), paymentType}};
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/payment-methods/ach"), .auth = ApiAuth::Required,
                       .body = body};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error saving bank account: "));
}

QCoro::Task<QVariantMap> ApiService::saveWiseAccount(QString accountHolderName, QString email)
{
    co_await requireHeldToken();
    qDebug().noquote() << "🏦 Saving Wise account of" << email;
    QVariantMap body{{QStringLiteral("email"), email},
                     {QStringLiteral("accountHolderName"), accountHolderName},
                     {QStringLiteral("setAsDefault"), false}};
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/payment-methods/wise"), .auth = ApiAuth::Required,
                       .body = body};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error saving Wise account: "));
}

// GET of a saved list with the 401/403 rule of the two plain list reads.
static QCoro::Task<QVariantList> listWithAuthCheck(ApiRequest request, QString key, QString what)
{
    // Three outcomes: 200 gives the entries, 401 or 403 throws, and another status such as 500 is
    // logged and gives an empty list. An empty list therefore does not prove that nothing is
    // saved.
    try {
        const ApiReply reply = co_await ApiService::send(std::move(request));
        if (reply.status == 200) {
            const QVariantList entries = entriesOf(reply.jsonObject(), key);
            qDebug().noquote() << "✅" << what << "found:" << entries.size();
            co_return entries;
        }
        if (reply.status == 401 || reply.status == 403) {
            const QVariant body = reply.json();
            throw ApiException(ApiService::failureText(body, {.defaultText = QStringLiteral("Authentication failed")}));
        }
        qDebug().noquote() << "⚠️" << what << "- status" << reply.status << "- none listed";
        co_return QVariantList{};
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading" << what + QStringLiteral(": ") + printableFailure(e);
        throw;
    }
}

// Asks the same path as getUserPaymentMethods does first, but has no second route: a refused read
// ends in an empty list or an exception.
QCoro::Task<QVariantList> ApiService::getPaymentMethods()
{
    co_await requireHeldToken();
    ApiRequest request{.verb = "GET", .path = QStringLiteral("/stripe/payment-methods"), .auth = ApiAuth::Required};
    co_return co_await listWithAuthCheck(std::move(request), QStringLiteral("paymentMethods"),
                                         QStringLiteral("payment methods"));
}

// Works with the token it is given and skips requireHeldToken, so it can be called before a token
// is held.
QCoro::Task<QVariantList> ApiService::getSavedCards(QString token)
{
    ApiRequest request{.verb = "GET", .path = QStringLiteral("/stripe/saved-cards"), .auth = ApiAuth::Given,
                       .token = token};
    co_return co_await listWithAuthCheck(std::move(request), QStringLiteral("cards"), QStringLiteral("saved cards"));
}

QCoro::Task<QVariantList> ApiService::getUserPaymentMethods()
{
    co_await requireHeldToken();
    const QString key = QStringLiteral("paymentMethods");
    try {
        ApiRequest first{.verb = "GET", .path = QStringLiteral("/stripe/payment-methods"), .auth = ApiAuth::Required};
        const ApiReply firstReply = co_await send(std::move(first));
        if (firstReply.status == 200) {
            const QVariantMap body = firstReply.jsonObject();
            // entriesOf is not used here, because it would turn a 200 without a list into no
            // entries and end the search. A list that is present, even an empty one, is the
            // answer; a missing flag or key leads on to the second route.
            if (records::flag(body, {QStringLiteral("success")}) && body.contains(key)) {
                const QVariantList entries = records::list(body, {key});
                qDebug().noquote() << "✅ Payment methods found:" << entries.size();
                co_return entries;
            }
        }
        qDebug().noquote() << "⚠️ Payment methods: status" << firstReply.status << "- trying /payment-methods";
        ApiRequest second{.verb = "GET", .path = QStringLiteral("/payment-methods"), .auth = ApiAuth::Required};
        const ApiReply secondReply = co_await send(std::move(second));
        if (secondReply.status != 200) {
            // Neither route listed the methods: a failure, never "no saved methods".
            const ApiFailureRule rule{.defaultText = QStringLiteral("Error loading payment methods"), .messageThenError = true};
            auto sentenceOf = [&rule](const ApiReply& reply) -> std::optional<QString> {
                try {
                    return serverFailureText(reply.json(), rule);
                } catch (const FormatException&) {
                    return std::nullopt;   // a page that is no JSON carries no sentence
                }
            };
            std::optional<QString> serverText = sentenceOf(secondReply);
            // The second route's words win and the first route's are the spare; a first reply of
            // 200 is no refusal, so it is not asked. After a 403 saying "Blocked" and then a 404
            // with an HTML page, the text is "Blocked" and the status 404.
            if (!serverText && firstReply.status != 200)
                serverText = sentenceOf(firstReply);
            qDebug().noquote() << "❌ Payment methods: status" << secondReply.status;
            throw ApiException(serverText.value_or(rule.defaultText), secondReply.status, serverText.has_value());
        }
        const QVariantList entries = entriesOf(secondReply.jsonObject(), key);
        qDebug().noquote() << "✅ Payment methods found:" << entries.size();
        co_return entries;
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading payment methods: " + printableFailure(e);
        throw;
    }
}

QCoro::Task<QVariantMap> ApiService::getPaymentDefaults()
{
    // Stays outside the try, so a missing token still throws, while later failures end in the card
    // defaults below.
    co_await requireHeldToken();
    try {
        ApiRequest request{.verb = "GET", .path = QStringLiteral("/wallet/defaults"), .auth = ApiAuth::Required};
        const ApiReply reply = co_await send(std::move(request));
        if (reply.status == 200)
            co_return reply.jsonObject();
        qDebug().noquote() << "⚠️ Payment defaults: status" << reply.status << "- card for both";
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Payment defaults: " + printableFailure(e) + " - card for both";
    }
    // Both a status other than 200 and a caught exception arrive here. success is false so that a
    // caller can tell these assumed values from saved ones that happen to be card.
    co_return QVariantMap{{QStringLiteral("success"), false},
                          {QStringLiteral("default_payment_product"), QStringLiteral("card")},
                          {QStringLiteral("default_payment_shipping"), QStringLiteral("card")}};
}

QCoro::Task<QVariantMap> ApiService::setPaymentDefaults(std::optional<QString> defaultProduct,
                                                        std::optional<QString> defaultShipping)
{
    co_await requireHeldToken();
    // Only a value that is given gets a key: defaultProduct "card" without defaultShipping sends
    // {"default_payment_product": "card"}. With neither, the request still goes out, with an empty
    // map as its body.
    QVariantMap body;
    if (defaultProduct)
        body.insert(QStringLiteral("default_payment_product"), *defaultProduct);
    if (defaultShipping)
        body.insert(QStringLiteral("default_payment_shipping"), *defaultShipping);
    ApiRequest request{.verb = "PUT", .path = QStringLiteral("/wallet/defaults"), .auth = ApiAuth::Required,
                       .body = body};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error saving payment defaults: "));
}
