// Purchasing groups and purchase approvals; every row answers with a result map.
#include "services/api_service.h"

namespace {

const QList<QPair<QByteArray, QByteArray>> kNoCache = {
    {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache, no-store")},
    {QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache")},
};

} // namespace

QCoro::Task<QVariantMap> ApiService::getGroups() {
    return requestM({.verb = "GET",
                     .path = QStringLiteral("/groups"),
                     .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s,
                     .headers = kNoCache},
                    QStringLiteral("❌ Error fetching groups: "));
}

// The description comes before the name, and both are texts, so swapped arguments compile and
// create a group with the wrong name. A null description is sent as JSON null, but an empty one
// stays an empty text. The image is sent as null each time; a group can't be given one through
// this method.
QCoro::Task<QVariantMap> ApiService::createGroup(QString description, QString name) {
    return requestM({.verb = "POST",
                     .path = QStringLiteral("/groups"),
                     .auth = ApiAuth::Required,
                     .body = QVariantMap{{QStringLiteral("name"), name},
                                         // No description (a null text) is sent as JSON null.
                                         {QStringLiteral("description"),
                                          description.isNull() ? QVariant::fromValue(nullptr) : QVariant(description)},
                                         {QStringLiteral("image_url"), QVariant::fromValue(nullptr)}},
                     .timeout = api_timeouts::long30s},
                    QStringLiteral("❌ Error creating group: "));
}

// The code travels in the body, so it needs no path encoding. It is sent exactly as typed:
// trimming or changing its case is left to the caller.
QCoro::Task<QVariantMap> ApiService::joinGroupByCode(QString inviteCode) {
    return requestM({.verb = "POST",
                     .path = QStringLiteral("/groups/join-by-code"),
                     .auth = ApiAuth::Required,
                     .body = QVariantMap{{QStringLiteral("invite_code"), inviteCode}},
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error joining group: "));
}

// Acts on a path below the group and leaves the group itself alone; deleteGroup sends a DELETE to
// the group's own path. Group 3 gives "/groups/3/leave" here and "/groups/3" there.
QCoro::Task<QVariantMap> ApiService::leaveGroup(qint64 groupId) {
    return requestM({.verb = "POST",
                     .path = QStringLiteral("/groups/%1/leave").arg(groupId),
                     .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error leaving group: "));
}

QCoro::Task<QVariantMap> ApiService::deleteGroup(qint64 groupId) {
    return requestM({.verb = "DELETE",
                     .path = QStringLiteral("/groups/%1").arg(groupId),
                     .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error deleting group: "));
}

// The shipping cost comes before the total, and both are Money, so a swap goes unnoticed by the
// compiler. The two amounts are forwarded separately and not checked against each other or against
// the cart items.
QCoro::Task<QVariantMap> ApiService::requestPurchaseApproval(qint64 groupId, QVariantList cartItems,
                                                             std::optional<QVariantMap> shippingAddress,
                                                             Money shippingCost, Money totalAmount) {
    QVariantMap body{{QStringLiteral("cart_items"), cartItems},
                     {QStringLiteral("total_amount"), totalAmount.toVariant()},
                     {QStringLiteral("shipping_cost"), shippingCost.toVariant()}};
    // Without an address the key is missing altogether, unlike the description in createGroup,
    // which is sent as null. An address that is set but empty is still sent.
    if (shippingAddress) body.insert(QStringLiteral("shipping_address"), *shippingAddress);
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/groups/%1/approvals").arg(groupId),
                       .auth = ApiAuth::Required,
                       .body = body,
                       .timeout = api_timeouts::short10s};
    co_return co_await requestM(std::move(request), QStringLiteral("❌ Error requesting purchase approval: "));
}

// Takes no group id and the path holds none, so the server has only the signed-in user to go by
// when it picks the approvals.
QCoro::Task<QVariantMap> ApiService::getPendingApprovals() {
    return requestM({.verb = "GET",
                     .path = QStringLiteral("/groups/my-pending-approvals"),
                     .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s,
                     .headers = kNoCache},
                    QStringLiteral("❌ Error fetching pending approvals: "));
}

// Group 3 and approval 17 give "/groups/3/approvals/17"; both ids are plain integers, so their
// order matters and the compiler can't check it. The status goes into the body unchecked, and the
// caller must pass a word the server understands.
QCoro::Task<QVariantMap> ApiService::processPurchaseApproval(qint64 groupId, qint64 approvalId,
                                                             QString status) {
    return requestM({.verb = "PUT",
                     .path = QStringLiteral("/groups/%1/approvals/%2").arg(groupId).arg(approvalId),
                     .auth = ApiAuth::Required,
                     .body = QVariantMap{{QStringLiteral("status"), status}},
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error processing purchase approval: "));
}
