#include "services/favourite_replies.h"

#include "services/record_readers.h"

namespace favourites {

std::optional<QList<qint64>> readFavouriteIds(const QVariantMap& reply) {
    if (reply.value(QStringLiteral("success")) != QVariant(true))
        return std::nullopt;
    QList<qint64> ids;
    for (const QVariant& entry : records::list(reply, {QStringLiteral("favorites")})) {
        const QVariantMap element = entry.toMap();
        bool ok = false;
        qint64 id = element.value(QStringLiteral("product_id")).toString().toLongLong(&ok);
        if (!ok) {
            const QVariant raw = element.value(QStringLiteral("id"));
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

}  // namespace favourites
