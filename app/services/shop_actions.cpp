/*
 * Sends the add-to-cart request and turns the map it answers with into an ActionAnswer for the
 * caller.
 */
#include "services/shop_actions.h"

#include <QVariantMap>

#include "services/api_service.h"

namespace shop {

QCoro::Task<ActionAnswer> addToCart(qint64 productId, qint64 variantIndex, double quantity) {
    const QVariantMap reply = co_await ApiService::addToCart(productId, variantIndex, quantity);
    co_return ActionAnswer::read(reply);
}

}  // namespace shop
