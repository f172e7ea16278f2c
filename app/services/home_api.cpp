/*
 * Reads the item count out of the cart summary and wraps the request that fetches it, keeping a
 * refused summary (nullopt) apart from an empty cart (0).
 */
#include "services/home_api.h"

#include <cmath>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace home_api {

std::optional<qint64> readCartCount(const QVariantMap& summary) {
    if (summary.value(QStringLiteral("success")) != QVariant(true))
        return std::nullopt;
    const QVariant total = summary.value(QStringLiteral("totalItems"));
    if (records::isNull(total))
        return 0;
    // JSON numbers may arrive as doubles, so 3.0 is taken as 3, while 3.5 and the text "3" throw.
    // The finite check is needed because infinity equals its own truncation.
    const bool isInteger = total.typeId() == QMetaType::Int || total.typeId() == QMetaType::LongLong ||
                           (total.typeId() == QMetaType::Double && std::isfinite(total.toDouble()) &&
                            std::trunc(total.toDouble()) == total.toDouble());
    if (!isInteger)
        throw ApiException(QStringLiteral("totalItems is not an integer"));
    return qint64(total.toDouble());
}

QCoro::Task<std::optional<qint64>> fetchCartCount() {
    QCoro::Task<QVariantMap> request = ApiService::getCartSummary();
    co_return readCartCount(co_await std::move(request));
}

}  // namespace home_api
