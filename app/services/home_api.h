#pragma once

#include <optional>

#include <QVariantMap>

#include <QCoro/QCoroTask>

// The home page's own loads, each answered with its value: the page never holds a reply.
namespace home_api {

// The cart summary's item count: none when the summary says no success; 0 when totalItems is
// absent or null. Throws ApiException when totalItems is no whole number.
std::optional<qint64> readCartCount(const QVariantMap& summary);
// Fails as ApiService::getCartSummary does.
QCoro::Task<std::optional<qint64>> fetchCartCount();

}  // namespace home_api
