#pragma once

#include <optional>

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "services/favourites_store.h"
#include "services/action_answer.h"

// The favourites' list replies, read once where they arrive.
namespace favourites {

// The product ids of a favourites list reply ("product_id" as a number's text, else an integral
// "id"; entries without a positive id are skipped); none when the reply is no success.
std::optional<QList<qint64>> readFavouriteIds(const QVariantMap& reply);

// The sellers of a followed-users reply (entries that are no record skipped); none when the
// reply is no success or holds no list of users.
std::optional<QList<FollowedSeller>> readFollowedSellers(const QVariantMap& reply);

// The entries as the device keeps them ("followed_users"): each the server's entry as compact
// JSON, every key as it came.
QStringList storedSellerTexts(const QList<FollowedSeller>& sellers);

// The requests, each answered with what its reader makes of the reply; each fails as the
// ApiService request it makes.
QCoro::Task<std::optional<QList<qint64>>> fetchFavouriteIds();
QCoro::Task<std::optional<QList<FollowedSeller>>> fetchFollowedSellers();
// Adds (add) or removes the product; the answer tells whether the server now holds it.
QCoro::Task<ActionAnswer> sendFavourite(qint64 productId, bool add);
QCoro::Task<ActionAnswer> follow(QString username);
QCoro::Task<ActionAnswer> unfollow(QString username);

}  // namespace favourites
