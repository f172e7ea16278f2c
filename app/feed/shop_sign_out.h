#pragma once

#include <QCoro/QCoroTask>

class FavouritesStore;

namespace shop {

// What the shop's screens hold for the signed-in buyer, let go at sign-out: the open product,
// keypad, seller profile and cart sheets close, and the followed sellers (the list in memory, the
// stored list and every stored "following_" flag) are forgotten, so that the next account starts
// without them. Safe to call when nothing is open; never fails to its caller.
QCoro::Task<void> clearForSignOut(FavouritesStore* favourites);

}  // namespace shop
