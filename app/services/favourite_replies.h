#pragma once

#include <optional>

#include <QList>
#include <QVariantMap>

#include "feed/values/favourites_store.h"

// The favourites' list replies, read once where they arrive.
namespace favourites {

// The product ids of a favourites list reply ("product_id" as a number's text, else an integral
// "id"; entries without a positive id are skipped); none when the reply is no success.
std::optional<QList<qint64>> readFavouriteIds(const QVariantMap& reply);

// The sellers of a followed-users reply (entries that are no record skipped); none when the
// reply is no success or holds no list of users.
std::optional<QList<FollowedSeller>> readFollowedSellers(const QVariantMap& reply);

}  // namespace favourites
