// Catalogue, cart, favourites, review status and order messages.
#include "services/api_service.h"

#include <QDebug>

#include "services/gzip_body.h"
#include "services/api_records.h"
#include "services/record_readers.h"

namespace {

// Requests products, cart, favourites, review status and order messages, mostly by handing an
// ApiRequest and a fallback text to requestT. The product list takes a longer way: getProductsWith
// sends, checks the status and lends the raw reply to a reader, and getProducts supplies a reader
// that expands and parses it. Product calls that only read set no authorisation, cart calls ask
// for it optionally, and favourites, reviews and messages require it. Numeric ids are turned into
// path text by one small helper.
QString id(qint64 value) {
    return QString::number(value);
}

} // namespace

// The reader runs only for status 200 and gets the body as received, so it must expand it itself.
// It may suspend, but must not keep the reference after its task ends. Standard exceptions,
// including those from the reader, leave here as ApiException, so callers need to handle just that
// type.
QCoro::Task<void> ApiService::getProductsWith(std::function<QCoro::Task<void>(const ApiReply&)> read) {
    try {
        qDebug().noquote() << "📤 GET /products";
        // Asked for compressed by name, the body comes as sent and is expanded by the reader (for
        // the catalogue, on its worker thread); left to the network layer, it would be expanded
        // on the UI thread.
        ApiRequest request{.verb = "GET",
                           .path = QStringLiteral("/products"),
                           .timeout = api_timeouts::short10s,
                           .headers = {{gzip_body::kAcceptEncoding, gzip_body::kGzip}},
                           .readsBodyItself = true};
        const ApiReply reply = co_await send(std::move(request));
        // The length is that of the body as received, which is the compressed size when the server
        // used gzip.
        qDebug().noquote() << "📥 Products: status" << reply.status << "- body length" << reply.body.size();
        if (reply.status != 200) {
            // Works on a copy so that an error page can be read as text. If expanding fails, the
            // copy still holds the original body and the log has something to show.
            ApiReply plain = reply;
            try {
                plain = gzip_body::expandedReply(reply);
            } catch (const FormatException&) {
            }
            qDebug().noquote() << "❌ Products: status" << plain.status << plain.text().left(2000);
            // A server failure that says why keeps its sentence ("Warehouse offline").
            if (reply.status >= 500) {
                // Stays invalid when the error page is not JSON. If serverFailureText finds no
                // sentence, the general status message below is used.
                QVariant body;
                try {
                    body = plain.json();
                } catch (const FormatException&) {
                }
                if (const std::optional<QString> sentence = serverFailureText(body, {}))
                    throw ApiException(*sentence, reply.status, true);
            }
            // The status goes along as a number as well as in the text, so the handler below can
            // pass it on.
            throw ApiException(QStringLiteral("Server returned status ") + QString::number(reply.status), reply.status);
        }
        co_await read(reply);   // reply outlives the read
    } catch (const NetworkException& e) {
        // Handlers are tried in order, and this one stands first so that a missing connection and
        // a timeout get their own sentences. Other kinds share the general text.
        qDebug().noquote() << "❌ Products:" << e.toString();
        if (e.kind() == NetworkException::Kind::NoConnection)
            throw ApiException(QStringLiteral("Network error: No internet connection available"));
        if (e.kind() == NetworkException::Kind::Timeout)
            throw ApiException(QStringLiteral("Timeout: Server not responding"));
        throw ApiException(QStringLiteral("Unknown network error: ") + e.toString());
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Products:" << printable;
        // The ApiExceptions thrown above for a bad status also land here. The cast recovers their
        // status, so a 404 still reports 404 after rewrapping, while a parse failure reports 0.
        const auto* refused = dynamic_cast<const ApiException*>(&e);
        throw ApiException(QStringLiteral("Unknown network error: ") + printable, refused ? refused->status() : 0);
    }
}

// Fetches the whole list as one map, for callers that do not bring their own reader.
QCoro::Task<QVariantMap> ApiService::getProducts() {
    QVariantMap out;
    // The lambda is a coroutine, and its captures live in the function object, not in the
    // coroutine's frame. The object must therefore outlive the task, which holds because
    // getProductsWith keeps its own copy until the read is finished. The captured out stays valid
    // because this method is suspended in its co_await meanwhile.
    const std::function<QCoro::Task<void>(const ApiReply&)> readHere = [&out](const ApiReply& reply) -> QCoro::Task<void> {
        // Expands first and parses second; the raw bytes may still be gzip at this point.
        QVariant body = gzip_body::expandedReply(reply).json();
        // A bare list is wrapped, so [a, b] becomes {"products": [a, b]} and callers always get a
        // map. A lone number or text is rejected with a FormatException, which getProductsWith
        // turns into an ApiException.
        if (body.typeId() == QMetaType::QVariantList)
            out = QVariantMap{{QStringLiteral("products"), std::move(body)}};
        else if (body.typeId() != QMetaType::QVariantMap)
            throw FormatException(QStringLiteral("expected a JSON object or list"));
        else
            out = body.toMap();
        // Without this statement the lambda would not be a coroutine and would have to return a
        // task itself.
        co_return;
    };
    co_await getProductsWith(readHere);
    co_return out;
}

QCoro::Task<QVariantMap> ApiService::getProduct(qint64 productId) {
    return requestT({.verb = "GET", .path = QStringLiteral("/products/") + id(productId)},
                    {.defaultText = QStringLiteral("Error loading product")});
}

// Reads one product into the typed record. An empty pointer means the reply held no usable
// product; a failed request still arrives as an exception, so callers need to handle both.
QCoro::Task<catalogue::ProductPtr> api_records::product(qint64 productId) {
    const QVariantMap reply = co_await ApiService::getProduct(productId);
    const QVariant full = reply.value(QStringLiteral("product"));
    // Both conditions must hold: success is true and "product" is an object. A missing key fails
    // either test.
    if (reply.value(QStringLiteral("success")) != QVariant(true) || full.typeId() != QMetaType::QVariantMap)
        co_return catalogue::ProductPtr();
    // The record is shared as const, so several holders can keep it without one changing it for
    // the others.
    co_return std::make_shared<const catalogue::Product>(catalogue::readProduct(full.toMap(), {}));
}

QCoro::Task<QVariantMap> ApiService::incrementProductView(qint64 productId) {
    return requestT(
        {.verb = "POST", .path = QStringLiteral("/products/") + id(productId) + QStringLiteral("/view")},
        {.defaultText = QStringLiteral("Error increasing views")});
}

QCoro::Task<QVariantMap> ApiService::getCart() {
    return requestT({.verb = "GET", .path = QStringLiteral("/cart"), .auth = ApiAuth::Optional},
                    {.defaultText = QStringLiteral("Error loading cart")});
}

QCoro::Task<QVariantMap> ApiService::getCartSummary() {
    return requestT({.verb = "GET", .path = QStringLiteral("/cart/summary"), .auth = ApiAuth::Optional},
                    {.defaultText = QStringLiteral("Error loading cart summary")});
}

// A cart line is named by product and variant together. Mind the argument order: the variant comes
// before the quantity here and after it in updateCartQuantity, and since numbers convert silently,
// swapped arguments still compile.
QCoro::Task<QVariantMap> ApiService::addToCart(qint64 productId, qint64 variantIdx, double quantity) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/cart/add"),
                     .auth = ApiAuth::Optional,
                     .body = QVariantMap{{QStringLiteral("productId"), productId},
                                         {QStringLiteral("quantity"), quantity},
                                         {QStringLiteral("variantIdx"), variantIdx}}},
                    {.defaultText = QStringLiteral("Error adding to cart")});
}

// Setting variant 2 of product 7 to one piece is updateCartQuantity(7, 1, 2), while adding it is
// addToCart(7, 2, 1.0). The quantity is a whole number here but a double there.
QCoro::Task<QVariantMap> ApiService::updateCartQuantity(qint64 productId, qint64 quantity,
                                                        qint64 variantIdx) {
    return requestT({.verb = "PUT",
                     .path = QStringLiteral("/cart/update"),
                     .auth = ApiAuth::Optional,
                     .body = QVariantMap{{QStringLiteral("productId"), productId},
                                         {QStringLiteral("quantity"), quantity},
                                         {QStringLiteral("variantIdx"), variantIdx}}},
                    {.defaultText = QStringLiteral("Error updating quantity")});
}

// Sends no body; the variant travels in the query, so removing variant 2 of product 7 asks for
// /cart/remove/7?variantIdx=2.
QCoro::Task<QVariantMap> ApiService::removeFromCart(qint64 productId, qint64 variantIdx) {
    return requestT({.verb = "DELETE",
                     .path = QStringLiteral("/cart/remove/") + id(productId) +
                             QStringLiteral("?variantIdx=") + id(variantIdx),
                     .auth = ApiAuth::Optional},
                    {.defaultText = QStringLiteral("Error removing from cart")});
}

QCoro::Task<QVariantMap> ApiService::clearCart() {
    return requestT({.verb = "DELETE", .path = QStringLiteral("/cart/clear"), .auth = ApiAuth::Optional},
                    {.defaultText = QStringLiteral("Error clearing cart")});
}

// The noTokenText gives the sentence for a user who is not signed in, separate from the fallback
// for a failed load.
QCoro::Task<QVariantMap> ApiService::getFavorites() {
    return requestT({.verb = "GET",
                     .path = QStringLiteral("/users/favorites"),
                     .auth = ApiAuth::Required,
                     .noTokenText = QStringLiteral("Not logged in")},
                    {.defaultText = QStringLiteral("Error loading favorites")});
}

QCoro::Task<QVariantMap> ApiService::addToFavorites(qint64 productId) {
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/products/") + id(productId) + QStringLiteral("/favorite"),
                       .auth = ApiAuth::Required,
                       .noTokenText = QStringLiteral("Not logged in")};
    const ApiReply reply = co_await send(std::move(request));
    // Status 409 is handled before acceptT so that it gets its own fallback about a product that
    // is already a favourite. Any other status goes through the usual rule.
    if (reply.status == 409) {
        const QVariant body = reply.json();
        throw ApiException(
            failureText(body, {.defaultText = QStringLiteral("Produkt bereits in Favoriten")}));
    }
    co_return acceptT(reply, {.defaultText = QStringLiteral("Error adding to favorites")});
}

QCoro::Task<QVariantMap> ApiService::removeFromFavorites(qint64 productId) {
    // The endpoint toggles: removing sends the same request as adding.
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/products/") + id(productId) + QStringLiteral("/favorite"),
                       .auth = ApiAuth::Required,
                       .noTokenText = QStringLiteral("Not logged in")};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Error toggling favorite")};
    co_return co_await requestT(std::move(request), rule);
}

// The id in the path is that of the order, not of a product.
QCoro::Task<QVariantMap> ApiService::getReviewStatus(qint64 orderId) {
    return requestT({.verb = "GET",
                     .path = QStringLiteral("/reviews/status/") + id(orderId),
                     .auth = ApiAuth::RequiredNonEmpty,
                     .noTokenText = QStringLiteral("User is not logged in"),
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("Failed to get review status")});
}

// Spaces and line breaks around the message are removed, so "  Hi " is sent as "Hi". A message of
// spaces alone is not stopped here and would go out empty, so the caller must check for that.
// Status 201 is accepted as well as 200.
QCoro::Task<QVariantMap> ApiService::sendMessage(QString message, qint64 orderId, QString recipientType) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/messages/order/") + id(orderId),
                     .auth = ApiAuth::RequiredNonEmpty,
                     .noTokenText = QStringLiteral("User is not logged in"),
                     .body = QVariantMap{{QStringLiteral("recipientType"), recipientType},
                                         {QStringLiteral("message"), message.trimmed()}},
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("Failed to send message"), .accepted = {200, 201}});
}
