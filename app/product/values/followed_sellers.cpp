/*
 * Edits the stored list of followed sellers as plain texts, returning a new list and leaving the
 * stored one untouched. Each entry is parsed only to decide whether it belongs to the seller, so
 * the entries that stay keep their exact text. Adding and removing share one matching test: what
 * blocks a second entry is also what a removal takes out.
 */
#include "product/values/followed_sellers.h"

#include <cmath>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>

namespace followed_sellers {

namespace {

std::optional<QString> jsonText(const QJsonValue& v, bool numbersAsText) {
    if (v.isString())
        return v.toString();
    if (numbersAsText && v.isDouble()) {
        // A whole number below 9.0e15 in size prints without exponent or fraction: 1234567.0 gives
        // "1234567", where QString::number(double) would give "1.23457e+06". The bound also keeps
        // the cast to qint64 in range.
        const double d = v.toDouble();
        return d == std::trunc(d) && std::fabs(d) < 9.0e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    return std::nullopt;
}

bool present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

QJsonObject objectOf(const QString& entry) {
    const QJsonDocument doc = QJsonDocument::fromJson(entry.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

bool matchesObject(const QJsonObject& entry, const QString& sellerId, const QString& sellerName) {
    std::optional<QString> first;
    // The first key present decides alone, even when its value is unusable: {"seller_id": 7,
    // "username": "bob"} yields no text here, so "bob" is not tried against the seller id, only
    // against the name below.
    if (present(entry, QStringLiteral("seller_id")))
        first = jsonText(entry.value(QStringLiteral("seller_id")), false);
    else if (present(entry, QStringLiteral("username")))
        first = jsonText(entry.value(QStringLiteral("username")), false);
    else
        first = jsonText(entry.value(QStringLiteral("id")), true);
    if (first && *first == sellerId)
        return true;
    std::optional<QString> second;
    if (present(entry, QStringLiteral("username")))
        second = jsonText(entry.value(QStringLiteral("username")), false);
    else
        second = jsonText(entry.value(QStringLiteral("id")), true);
    // An entry with none of the keys, such as the empty object from objectOf, leaves both texts
    // unset and matches nothing, not even an empty id or name.
    return second && *second == sellerName;
}

// A JSON value as compact text.
QByteArray jsonTextOf(const QJsonValue& value) {
    // QJsonDocument holds only an object or an array at its top level, so the value travels in a
    // one-element array.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);   // without the "[" and "]" around it
}

// A JSON object whose keys stay in the given order (QJsonObject would sort them).
QString orderedJson(const QList<QPair<QString, QJsonValue>>& pairs) {
    QByteArray text = "{";
    for (const auto& [key, value] : pairs) {
        // Only the opening brace is there before the first pair, so that pair gets no comma.
        if (text.size() > 1)
            text += ',';
        text += jsonTextOf(key) + ':' + jsonTextOf(value);
    }
    return QString::fromUtf8(text + '}');
}

}  // namespace

bool matches(const QString& entry, const QString& sellerId, const QString& sellerName) {
    return matchesObject(objectOf(entry), sellerId, sellerName);
}

std::optional<QStringList> withSeller(const QStringList& stored, const Seller& seller, const QString& followedSince) {
    for (const QString& e : stored)
        if (matches(e, seller.sellerId, seller.sellerName))
            return std::nullopt;
    QStringList next = stored;
    next.append(orderedJson({
        {QStringLiteral("id"), seller.sellerId},
        {QStringLiteral("username"), seller.username},
        {QStringLiteral("name"), seller.sellerName},
        {QStringLiteral("bio"), seller.bio},
        {QStringLiteral("avatar"), QJsonValue::Null},
        {QStringLiteral("avatar_url"), QJsonValue::Null},
        {QStringLiteral("is_seller"), true},
        {QStringLiteral("isBusiness"), true},
        {QStringLiteral("seller_id"), seller.sellerId},
        {QStringLiteral("product_count"), QJsonValue(seller.productCount)},
        {QStringLiteral("isVerified"), false},
        {QStringLiteral("followed_since"), followedSince},
    }));
    return next;
}

QStringList withoutSeller(const QStringList& stored, const QString& sellerId, const QString& sellerName) {
    QStringList kept;
    for (const QString& e : stored)
        if (!matches(e, sellerId, sellerName))
            kept.append(e);
    return kept;
}

}  // namespace followed_sellers
