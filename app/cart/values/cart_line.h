#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "utils/money.h"

namespace cart {

// One line of the buyer's cart, read once from the cart reply and its product's reply: what the
// cart's rows, its subtotal and the checkout read.
struct CartLine {
    qint64 productId = 0;
    qint64 variantIdx = 0;
    // The amount bought, in the line's unit; none when the server's value cannot be read: such a
    // line is shown as unreadable and refused at checkout, never counted or bought as 1.
    std::optional<double> quantity;
    // The server's quantity as sent when it cannot be read, so that every later reader refuses it too.
    QVariant quantitySent;
    QVariant addedAt;          // as the server sent it
    QString name;              // the product's name with its variant's title
    Money unitPrice;           // the row's, the subtotal's and the order's one figure
    QString unit;
    QString seller;
    QString category;
    QString image;             // the row's picture source; empty: none
    // The product could be loaded. A line whose product could not shows what the cart holds,
    // stays in the cart and keeps the checkout closed.
    bool detailsLoaded = true;

    // The line's id in the cart: one line per product and variant.
    static QString idOf(qint64 productId, qint64 variantIdx) {
        return QString::number(productId) + QLatin1Char('/') + QString::number(variantIdx);
    }
    QString id() const { return idOf(productId, variantIdx); }
    bool operator==(const CartLine&) const = default;
};

using CartLines = QList<CartLine>;

}  // namespace cart

Q_DECLARE_METATYPE(cart::CartLine)
