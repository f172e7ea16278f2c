/*
 * Turns the replies about favourites and followed sellers into typed values, and pairs requests
 * with the readers that do so. Each coroutine starts an ApiService request, awaits its map and
 * hands that to a reader, so callers never see the raw reply. The list readers answer nullopt for
 * a reply that cannot be used, which is different from an empty list. Nothing is kept here; the
 * caller decides what to do with the result.
 */
#include "services/favourite_replies.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace favourites {

std::optional<QList<qint64>> readFavouriteIds(const QVariantMap& reply) {
    // A reply without the key gives an invalid QVariant, which is not equal to true, so it counts
    // as no success.
    if (reply.value(QStringLiteral("success")) != QVariant(true))
        return std::nullopt;
    QList<qint64> ids;
    for (const QVariant& entry : records::list(reply, {QStringLiteral("favorites")})) {
        const QVariantMap element = entry.toMap();
        bool ok = false;
        // Going through text reads the number 42 and the text "42" alike. An absent key gives an
        // empty text, which fails to parse and leads to "id".
        qint64 id = element.value(QStringLiteral("product_id")).toString().toLongLong(&ok);
        if (!ok) {
            const QVariant raw = element.value(QStringLiteral("id"));
            // Here the type matters: 7 and 7.0 give 7, while 7.5 or the text "7" give 0 and are
            // dropped below.
            id = (raw.typeId() == QMetaType::Int || raw.typeId() == QMetaType::LongLong ||
                  (raw.typeId() == QMetaType::Double && raw.toDouble() == qint64(raw.toDouble())))
                     ? qint64(raw.toDouble())
                     : 0;
        }
        if (id > 0)
            ids.append(id);
    }
    return ids;
}

std::optional<QList<FollowedSeller>> readFollowedSellers(const QVariantMap& reply) {
    const QVariant users = reply.value(QStringLiteral("users"));
    if (reply.value(QStringLiteral("success")) != QVariant(true) || users.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<FollowedSeller> sellers;
    for (const QVariant& entry : users.toList())
        if (std::optional<FollowedSeller> seller = FollowedSeller::read(entry))
            sellers.append(*seller);
    return sellers;
}

QStringList storedSellerTexts(const QList<FollowedSeller>& sellers) {
    QStringList texts;
    texts.reserve(sellers.size());
    for (const FollowedSeller& seller : sellers)
        texts << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(seller.fields)).toJson(QJsonDocument::Compact));
    return texts;
}

// Each request is made before its co_await: GCC 12 mishandles one made inside a call's argument.
QCoro::Task<std::optional<QList<qint64>>> fetchFavouriteIds() {
    QCoro::Task<QVariantMap> request = ApiService::getFavorites();
    co_return readFavouriteIds(co_await std::move(request));
}

QCoro::Task<std::optional<QList<FollowedSeller>>> fetchFollowedSellers() {
    QCoro::Task<QVariantMap> request = ApiService::getFollowedUsers();
    co_return readFollowedSellers(co_await std::move(request));
}

QCoro::Task<ActionAnswer> sendFavourite(qint64 productId, bool add) {
    QCoro::Task<QVariantMap> request = add ? ApiService::addToFavorites(productId) : ApiService::removeFromFavorites(productId);
    co_return ActionAnswer::read(co_await std::move(request));
}

// The name is taken by value so that the coroutine owns it, whatever the caller does with its own
// string.
QCoro::Task<ActionAnswer> follow(QString username) {
    QCoro::Task<QVariantMap> request = ApiService::followUser(std::move(username));
    co_return ActionAnswer::read(co_await std::move(request));
}

QCoro::Task<ActionAnswer> unfollow(QString username) {
    QCoro::Task<QVariantMap> request = ApiService::unfollowUser(std::move(username));
    co_return ActionAnswer::read(co_await std::move(request));
}

}  // namespace favourites
