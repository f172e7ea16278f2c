#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "services/action_answer.h"

// The product sheet's request to the cart, its answer read where it arrives (the favourite and
// follow requests are favourites::sendFavourite, follow and unfollow). A failed request throws as
// ApiService's requests do.
namespace shop {

// Adds the quantity of the product's variant to the cart.
QCoro::Task<ActionAnswer> addToCart(qint64 productId, qint64 variantIndex, double quantity);

}  // namespace shop
