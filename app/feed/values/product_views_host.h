#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "services/product_record.h"

class FavouritesStore;

// What a product card asks of the page that shows it: the buyer's favourites to follow, the
// texts in the display settings, and the two things a tap does. The home page provides it.
class ProductViewsHost {
public:
    virtual ~ProductViewsHost() = default;

    virtual const FavouritesStore& favouritesStore() const = 0;
    virtual bool isSignedIn() const = 0;
    // The feed price in the display currency.
    virtual QString displayPrice(const catalogue::Product& product) const = 0;
    // A category's English name in the display language.
    virtual QString categoryName(const QString& name) const = 0;
    // Decoded bytes of a data-URL picture, none when it does not decode.
    virtual std::optional<QByteArray> decodeDataImage(const QString& source) = 0;
    virtual void toggleFavourite(qint64 productId) = 0;
    virtual void openProduct(const catalogue::ProductPtr& product) = 0;
};
