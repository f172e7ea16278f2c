// Saved delivery addresses.
#include "services/api_service.h"

#include <QDebug>

#include "services/record_readers.h"

namespace {

// Reads and edits the saved addresses under /addresses. addressBody gives add and update the same
// JSON shape, and the editing calls take the token from their caller. getUserAddresses is the
// convenient reader: it fetches the stored token, calls getAddresses and finds the list inside the
// reply. Its loudly argument decides whether a failed load is thrown or becomes an empty list.
QVariantMap addressBody(const ApiAddress& a) {
    // The test is for presence, not for value, so a street that is an empty text is sent as text
    // and only a missing one becomes null.
    const auto text = [](const std::optional<QString>& v) {
        return v ? QVariant(*v) : QVariant::fromValue(nullptr);
    };
    // For the same reason a latitude of 0.0 is sent as 0, not as null.
    const auto number = [](const std::optional<double>& v) {
        return v ? QVariant(*v) : QVariant::fromValue(nullptr);
    };
    // All nine keys are sent each time. An update with only the city set would send one text and
    // eight nulls, so pass the whole address, not just the changed field.
    return {
        {QStringLiteral("address"), text(a.address)},
        {QStringLiteral("country"), text(a.country)},
        {QStringLiteral("isSelected"), a.isSelected ? QVariant(*a.isSelected) : QVariant::fromValue(nullptr)},
        {QStringLiteral("lat"), number(a.lat)},
        {QStringLiteral("lng"), number(a.lng)},
        {QStringLiteral("street"), text(a.street)},
        {QStringLiteral("house_number"), text(a.houseNumber)},
        {QStringLiteral("zip_code"), text(a.zipCode)},
        {QStringLiteral("city"), text(a.city)},
    };
}

// Every entry must be an object; anything else fails the conversion.
QVariantList addressRecords(const QVariantList& entries) {
    // One bad entry rejects the whole list; there is no partial result. An empty list passes.
    for (const QVariant& entry : entries)
        if (entry.typeId() != QMetaType::QVariantMap)
            throw FormatException(QStringLiteral("an address entry is not an object"));
    return entries;
}

} // namespace

QCoro::Task<QVariantList> ApiService::getUserAddresses(bool loudly) {
    const std::optional<QString> token = co_await getToken();
    // This check stands outside the try, so a missing sign-in throws even when loudly is false.
    if (!token) {
        qDebug().noquote() << "❌ Addresses: not logged in";
        throw ApiException(QStringLiteral("Not logged in"));
    }
    try {
        const QVariantMap reply = co_await getAddresses(*token);
        const QString addresses = QStringLiteral("addresses");
        const QString data = QStringLiteral("data");
        // The type is tested, not just the key, so "addresses": null moves on to "data" and then
        // to the search through the other keys. An empty list is a valid answer and is returned at
        // once.
        if (reply.value(addresses).typeId() == QMetaType::QVariantList)
            co_return addressRecords(reply.value(addresses).toList());
        if (reply.value(data).typeId() == QMetaType::QVariantList)
            co_return addressRecords(reply.value(data).toList());
        // QVariantMap keeps keys sorted, not in the reply's order; the reply holds one list in practice.
        for (auto it = reply.constBegin(); it != reply.constEnd(); ++it)
            if (it->typeId() == QMetaType::QVariantList) co_return addressRecords(it->toList());
        // A reply that says it failed is no empty address book.
        if (loudly && reply.value(QStringLiteral("success")).typeId() == QMetaType::Bool &&
            !reply.value(QStringLiteral("success")).toBool()) {
            // The last argument records whether the text came from the server, and 200 is passed
            // because the reply itself was accepted. A reply without a success flag does not get
            // here and counts as an empty address book.
            const std::optional<QString> said = records::optText(reply, {QStringLiteral("message")});
            throw ApiException(said.value_or(QStringLiteral("Error loading addresses")), 200, said.has_value());
        }
        // Lists each key with its type and value for the log, so a changed reply shape can be
        // recognised. Values without a text form appear as an ellipsis.
        QStringList described;
        for (auto it = reply.constBegin(); it != reply.constEnd(); ++it)
            described << it.key() + QStringLiteral(" (") + QString::fromLatin1(it->typeName()) +
                             QStringLiteral("): ") + records::textOf(*it).value_or(QStringLiteral("…"));
        qDebug().noquote() << "⚠️ Addresses: no list in the reply:"
                           << described.join(QStringLiteral("; "));
        co_return QVariantList{};
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading addresses:" << printableFailure(e);
        // A bare throw passes on the original exception with its type and status, including those
        // raised inside the try. Quiet callers fall through to the empty list and cannot tell a
        // failure from an empty book.
        if (loudly)
            throw;
    }
    co_return QVariantList{};
}

// Returns the reply map as it came; finding and checking the list is left to getUserAddresses.
QCoro::Task<QVariantMap> ApiService::getAddresses(QString token) {
    return requestT(
        // A time limit: the screens that read the address book (the live map among them) go on
        // without it rather than wait for as long as the connection lasts.
        {.verb = "GET", .path = QStringLiteral("/addresses"), .auth = ApiAuth::Given, .token = token,
         .timeout = api_timeouts::short10s},
        {.defaultText = QStringLiteral("Error loading addresses")});
}

QCoro::Task<QVariantMap> ApiService::addAddress(QString token, ApiAddress address) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/addresses"),
                     .auth = ApiAuth::Given,
                     .token = token,
                     .body = addressBody(address)},
                    {.defaultText = QStringLiteral("Error adding address")});
}

// The id goes in the path only, as the body has no field for it.
QCoro::Task<QVariantMap> ApiService::updateAddress(QString token, qint64 addressId, ApiAddress address) {
    return requestT({.verb = "PUT",
                     .path = QStringLiteral("/addresses/") + QString::number(addressId),
                     .auth = ApiAuth::Given,
                     .token = token,
                     .body = addressBody(address)},
                    {.defaultText = QStringLiteral("Error updating address")});
}

QCoro::Task<QVariantMap> ApiService::deleteAddress(QString token, qint64 addressId) {
    return requestT({.verb = "DELETE",
                     .path = QStringLiteral("/addresses/") + QString::number(addressId),
                     .auth = ApiAuth::Given,
                     .token = token},
                    {.defaultText = QStringLiteral("Error deleting address")});
}

// Needs no body: the address to select is named by the path, as in /addresses/12/select.
QCoro::Task<QVariantMap> ApiService::setMainAddress(QString token, qint64 addressId) {
    return requestT(
        {.verb = "PUT",
         .path = QStringLiteral("/addresses/") + QString::number(addressId) + QStringLiteral("/select"),
         .auth = ApiAuth::Given,
         .token = token},
        {.defaultText = QStringLiteral("Error setting main address")});
}
