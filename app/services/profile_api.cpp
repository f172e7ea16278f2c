// The profile screens' replies (addresses, groups, the user's record, a password change), read
// once into their records, and the requests that bring them.
#include "services/profile_api.h"

#include <QVariantMap>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace profile {

// --- addresses ---------------------------------------------------------------------------------

namespace {

// The first present key, read as text; absent gives the empty text.
QString part(const QVariantMap& record, records::Keys keys) {
    // Absent and unreadable values both end as the empty text here, so a caller that has to tell
    // them apart reads the key some other way.
    return records::textOf(records::value(record, keys)).value_or(QString());
}

}  // namespace

// A value that does not convert to a map becomes an empty one, so each field is then read as if
// its key had not been sent.
Address Address::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    Address a;
    a.id = SentInteger::of(records::value(m, {QStringLiteral("id")}));
    a.street = part(m, {QStringLiteral("street")});
    // The order of the keys is their precedence: with house_number "5" and number "7" both sent,
    // the field holds "5".
    a.houseNumber = part(m, {QStringLiteral("house_number"), QStringLiteral("number")});
    a.postalCode = part(m, {QStringLiteral("zip_code"), QStringLiteral("postal_code"), QStringLiteral("zip"),
                            QStringLiteral("postalCode")});
    a.city = part(m, {QStringLiteral("city")});
    // Country and line go through optText instead of part, so they skip part's fallback to the
    // empty text.
    a.country = records::optText(m, {QStringLiteral("country")});
    a.line = records::optText(m, {QStringLiteral("address")});
    a.lat = SentCoordinate::of(m.value(QStringLiteral("lat")));
    a.lng = SentCoordinate::of(m.value(QStringLiteral("lng")));
    // The two spellings of the flag are kept in separate fields and not merged, so a record that
    // sends both with different values keeps both.
    a.isSelected = SentFlag::of(m.value(QStringLiteral("isSelected")));
    a.isSelectedSnake = SentFlag::of(m.value(QStringLiteral("is_selected")));
    // The map is kept whole, including keys that no field above reads. Qt shares its data
    // implicitly, so this does not copy the entries.
    a.sent = m;
    return a;
}

// Gives one Address per entry in the order sent. An entry that is no map is not dropped but read
// from an empty map, so indexes match those of the input.
QList<Address> Address::readAll(const QVariantList& values) {
    QList<Address> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

// --- groups ------------------------------------------------------------------------------------

namespace {

// The single-key counterpart of part. The key is taken as Latin-1, so it should stay plain ASCII.
QString textOf(const QVariantMap& m, const char* key) {
    return records::textOf(m.value(QLatin1String(key))).value_or(QString());
}

// Null is caught before Money sees it, which keeps an amount that was not sent apart from an
// amount of zero.
std::optional<Money> amountOf(const QVariant& v) {
    return records::isNull(v) ? std::nullopt : Money::fromValue(v);
}

// A non-empty JSON text, else the empty text.
QString nonEmptyText(const QVariant& v) {
    // The type is tested first because toString would turn a number such as 5 into "5"; here only
    // a real string gets through.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// An absent key gives an invalid variant, which does not equal true, so a reply without "success"
// counts as failed.
bool succeeded(const QVariantMap& reply) { return reply.value(QStringLiteral("success")) == QVariant(true); }

// A reply's list of objects: none when the key is absent or null; a value that is no list, or an
// entry that is no object, does not read (FormatException).
QVariantList objectList(const QVariantMap& reply, const QString& key) {
    const QVariant v = reply.value(key);
    if (records::isNull(v))
        return {};
    // The type is tested before toList, which would give an empty list for a wrong type and make a
    // malformed reply look like one with no entries.
    if (v.typeId() != QMetaType::QVariantList)
        throw FormatException(key + QStringLiteral(" is not a list"));
    const QVariantList list = v.toList();
    // Entries are all checked before the list is returned, so one bad entry rejects the whole
    // reply and callers never build records from part of it.
    for (const QVariant& entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            throw FormatException(QStringLiteral("an entry of ") + key + QStringLiteral(" is not an object"));
    return list;
}

}  // namespace

Group Group::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    Group g;
    g.id = SentInteger::of(m.value(QStringLiteral("id")));
    g.name = textOf(m, "name");
    const QVariant description = m.value(QStringLiteral("description"));
    // Assigned only for a string, so an absent, null or numeric description leaves the field at
    // its default, while an empty string is still stored.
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
    // An absent or null threshold becomes nullopt, which is not the same as a threshold of zero.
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
    // More lenient than objectList: a missing cart_items, or one that is no list, gives no items
    // and does not throw.
    for (const QVariant& entry : m.value(QStringLiteral("cart_items")).toList()) {
        const QVariantMap item = entry.toMap();
        // The quantity stays text and falls back to "1". An entry holding only product_name "Tea"
        // becomes {"Tea", "1"}, and one that is no map becomes {"", "1"}.
        a.items.append({textOf(item, "product_name"),
                        records::textOf(item.value(QStringLiteral("quantity"))).value_or(QStringLiteral("1"))});
    }
    return a;
}

GroupsReply GroupsReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    GroupsReply r;
    r.ok = succeeded(reply);
    // A failed reply returns before its groups are looked at, so a malformed list there cannot
    // throw and hide the message.
    if (!r.ok) {
        r.message = records::text(reply, {QStringLiteral("message")});
        return r;
    }
    // A successful reply without "groups" is still ok, with an empty list; a malformed list throws
    // out of read.
    for (const QVariant& g : objectList(reply, QStringLiteral("groups")))
        r.groups.append(Group::read(g));
    return r;
}

ApprovalsReply ApprovalsReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    ApprovalsReply r;
    r.ok = succeeded(reply);
    // Unlike GroupsReply, a failure keeps no message: the caller gets only ok as false and an
    // empty list.
    if (!r.ok)
        return r;
    for (const QVariant& a : objectList(reply, QStringLiteral("approvals")))
        r.approvals.append(PurchaseApproval::read(a));
    return r;
}

GroupAnswer GroupAnswer::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    GroupAnswer a;
    a.ok = succeeded(reply);
    // Message and group are read whatever ok says, so check ok before relying on the group.
    a.message = records::text(reply, {QStringLiteral("message")});
    a.group = Group::read(records::map(reply, {QStringLiteral("group")}));
    return a;
}

// --- the user ----------------------------------------------------------------------------------

namespace {

QString first(const QVariantMap& user, records::Keys keys) {
    return records::textOf(records::value(user, keys)).value_or(QString());
}

}  // namespace

UserProfile UserProfile::read(const QVariant& value) {
    const QVariantMap user = value.toMap();
    UserProfile u;
    // The presence test keeps "not sent" apart from "sent": without either key profileImage stays
    // at its default, otherwise it is assigned even if the text is empty.
    if (records::has(user, {QStringLiteral("profilePic"), QStringLiteral("profile_image")}))
        u.profileImage = first(user, {QStringLiteral("profilePic"), QStringLiteral("profile_image")});
    u.firstname = first(user, {QStringLiteral("firstname"), QStringLiteral("first_name")});
    u.lastname = first(user, {QStringLiteral("lastname"), QStringLiteral("last_name")});
    u.name = first(user, {QStringLiteral("name")});
    u.username = first(user, {QStringLiteral("username")});
    u.email = first(user, {QStringLiteral("email")});
    u.phone = first(user, {QStringLiteral("phone")});
    u.birthdate = first(user, {QStringLiteral("birthdate")});
    u.street = first(user, {QStringLiteral("street")});
    u.houseNumber = first(user, {QStringLiteral("house_number"), QStringLiteral("houseNumber")});
    u.postalCode = first(user, {QStringLiteral("postal_code"), QStringLiteral("postalCode")});
    u.city = first(user, {QStringLiteral("city")});
    // Mirrors businessCountry below with the keys in reverse order. If only country "NL" is sent
    // both fields hold "NL"; if business_country "DE" comes too, country stays "NL" and
    // businessCountry is "DE".
    u.country = first(user, {QStringLiteral("country"), QStringLiteral("business_country")});
    u.businessName = first(user, {QStringLiteral("businessName"), QStringLiteral("business_company")});
    u.businessDescription = first(user, {QStringLiteral("businessDescription")});
    u.businessSize = first(user, {QStringLiteral("business_size")});
    u.businessCountry = first(user, {QStringLiteral("business_country"), QStringLiteral("country")});
    return u;
}

PasswordChangeAnswer PasswordChangeAnswer::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    PasswordChangeAnswer a;
    a.ok = reply.value(QStringLiteral("success")) == QVariant(true);
    // Success returns before the message is examined, so an oddly typed message cannot turn a
    // completed password change into an exception.
    if (a.ok)
        return a;
    const QVariant message = reply.value(QStringLiteral("message"));
    // An absent or null message is accepted and ends as the empty text; a number or an object
    // throws.
    if (!records::isNull(message) && message.typeId() != QMetaType::QString)
        throw FormatException(QStringLiteral("message is not a text"));
    a.message = message.toString();
    return a;
}

// --- requests ----------------------------------------------------------------------------------

QCoro::Task<QList<Address>> fetchAddresses(bool loudly) {
    // The result is read directly as a list of addresses, with no success flag tested on the way.
    co_return Address::readAll(co_await ApiService::getUserAddresses(loudly));
}

QCoro::Task<GroupsReply> fetchGroups() {
    // A FormatException thrown while reading the reply reaches whoever awaits this task, so
    // callers need to handle it as well as ok being false.
    co_return GroupsReply::read(co_await ApiService::getGroups());
}

QCoro::Task<ApprovalsReply> fetchApprovals() {
    co_return ApprovalsReply::read(co_await ApiService::getPendingApprovals());
}

QCoro::Task<PasswordChangeAnswer> changePassword(QString token, QString currentPassword, QString newPassword) {
    // The texts are taken by value so that the coroutine owns them while suspended, and are then
    // moved on because they are not used again.
    co_return PasswordChangeAnswer::read(
        co_await ApiService::changePassword(std::move(token), std::move(currentPassword), std::move(newPassword)));
}

QCoro::Task<GroupAnswer> createGroup(QString description, QString name) {
    // Description comes before name. Both are QString, so swapped arguments would still compile.
    co_return GroupAnswer::read(co_await ApiService::createGroup(std::move(description), std::move(name)));
}

QCoro::Task<GroupAnswer> joinGroup(QString inviteCode) {
    co_return GroupAnswer::read(co_await ApiService::joinGroupByCode(std::move(inviteCode)));
}

QCoro::Task<GroupAnswer> answerApproval(qint64 groupId, qint64 approvalId, QString status) {
    // The group's id goes first, then the approval's; both are qint64, so the compiler will not
    // notice a swap.
    co_return GroupAnswer::read(co_await ApiService::processPurchaseApproval(groupId, approvalId, std::move(status)));
}

QCoro::Task<GroupAnswer> deleteGroup(qint64 groupId) {
    co_return GroupAnswer::read(co_await ApiService::deleteGroup(groupId));
}

QCoro::Task<GroupAnswer> leaveGroup(qint64 groupId) {
    co_return GroupAnswer::read(co_await ApiService::leaveGroup(groupId));
}

}  // namespace profile
