/*
 * Reads group and purchase approval replies into values. Each reply type first checks the success
 * mark; the two list replies then pass their array through objectList, which vets its shape before
 * Group::read or PurchaseApproval::read sees an entry. Single fields are read leniently, while a
 * malformed top-level list throws FormatException to the caller.
 */
#include "profile/values/group_records.h"

#include "services/api_service.h"
#include "services/record_readers.h"

namespace profile {

namespace {

QString textOf(const QVariantMap& m, const char* key) {
    return records::textOf(m.value(QLatin1String(key))).value_or(QString());
}

// Null is answered before Money sees it, so a missing amount stays none.
std::optional<Money> amountOf(const QVariant& v) {
    return records::isNull(v) ? std::nullopt : Money::fromValue(v);
}

// A non-empty JSON text, else the empty text.
QString nonEmptyText(const QVariant& v) {
    // The type is checked first because toString would also turn a number into text: 5 gives the
    // empty text here, not "5".
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// A missing success key gives an invalid QVariant, which doesn't equal true, so such a reply
// counts as failed.
bool succeeded(const QVariantMap& reply) { return reply.value(QStringLiteral("success")) == QVariant(true); }

}  // namespace

Group Group::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    Group g;
    g.id = SentInteger::of(m.value(QStringLiteral("id")));
    g.name = textOf(m, "name");
    const QVariant description = m.value(QStringLiteral("description"));
    // A description that is null or a number leaves the field at its default.
    if (description.typeId() == QMetaType::QString)
        g.description = description.toString();
    g.inviteCode = textOf(m, "invite_code");
    g.ownerUsername = textOf(m, "owner_username");
    g.myRole = nonEmptyText(m.value(QStringLiteral("my_role")));
    g.memberCount = records::integerOf(m.value(QStringLiteral("member_count")));
    g.pendingApprovals = SentInteger::of(m.value(QStringLiteral("pending_approvals")));
    g.createdAt = textOf(m, "created_at");
    g.imageUrl = textOf(m, "image_url");
    g.requiresMyApproval = records::flagOf(m.value(QStringLiteral("i_require_approval")));
    g.canApprove = records::flagOf(m.value(QStringLiteral("i_can_approve")));
    g.approvalForAll = records::flagOf(m.value(QStringLiteral("require_approval_for_all")));
    g.approvalThreshold = amountOf(m.value(QStringLiteral("approval_threshold")));
    return g;
}

PurchaseApproval PurchaseApproval::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    PurchaseApproval a;
    a.id = SentInteger::of(m.value(QStringLiteral("id")));
    a.groupId = SentInteger::of(m.value(QStringLiteral("group_id")));
    a.requesterFirstname = nonEmptyText(m.value(QStringLiteral("requester_firstname")));
    a.requesterLastname = nonEmptyText(m.value(QStringLiteral("requester_lastname")));
    a.requesterUsername = textOf(m, "requester_username");
    a.totalAmount = amountOf(m.value(QStringLiteral("total_amount")));
    a.shippingCost = amountOf(m.value(QStringLiteral("shipping_cost")));
    // Unlike the lists read through objectList, cart_items that isn't a list gives no items and
    // doesn't throw.
    for (const QVariant& entry : m.value(QStringLiteral("cart_items")).toList()) {
        const QVariantMap item = entry.toMap();
        // A quantity without a readable text counts as one: an item with only product_name "Tea"
        // becomes "Tea" and "1".
        a.items.append({textOf(item, "product_name"),
                        records::textOf(item.value(QStringLiteral("quantity"))).value_or(QStringLiteral("1"))});
    }
    return a;
}

// Null means an empty list, and this test must come before the type check, which would throw on
// it. All entries are checked before any is returned, so one bad entry rejects the whole list: an
// object followed by the number 5 throws, and the caller gets no partial result.
QVariantList objectList(const QVariantMap& reply, const QString& key) {
    const QVariant v = reply.value(key);
    if (records::isNull(v))
        return {};
    if (v.typeId() != QMetaType::QVariantList)
        throw FormatException(key + QStringLiteral(" is not a list"));
    const QVariantList list = v.toList();
    for (const QVariant& entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            throw FormatException(QStringLiteral("an entry of ") + key + QStringLiteral(" is not an object"));
    return list;
}

GroupsReply GroupsReply::read(const QVariantMap& reply) {
    GroupsReply r;
    r.ok = succeeded(reply);
    // Returning here keeps a failed reply from reaching objectList, so its groups are neither read
    // nor able to throw. The message is filled only on this path.
    if (!r.ok) {
        r.message = records::text(reply, {QStringLiteral("message")});
        return r;
    }
    for (const QVariant& g : objectList(reply, QStringLiteral("groups")))
        r.groups.append(Group::read(g));
    return r;
}

ApprovalsReply ApprovalsReply::read(const QVariantMap& reply) {
    ApprovalsReply r;
    r.ok = succeeded(reply);
    // A failed reply carries just ok as false and no approvals; no message is read, unlike in
    // GroupsReply.
    if (!r.ok)
        return r;
    for (const QVariant& a : objectList(reply, QStringLiteral("approvals")))
        r.approvals.append(PurchaseApproval::read(a));
    return r;
}

GroupAnswer GroupAnswer::read(const QVariantMap& reply) {
    GroupAnswer a;
    a.ok = succeeded(reply);
    a.message = records::text(reply, {QStringLiteral("message")});
    // The group is read whatever ok says, so callers must test ok before relying on it.
    a.group = Group::read(records::map(reply, {QStringLiteral("group")}));
    return a;
}

}  // namespace profile
