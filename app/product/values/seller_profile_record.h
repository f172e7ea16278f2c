#pragma once

#include <optional>

#include <QList>
#include <QString>
#include "services/product_record.h"
#include "services/public_user.h"

// The seller profile's record, read once from the user's record and the seller's products in the
// catalogue.
namespace seller_profile {

// One of the seller's products as the profile lists it.
struct ListedProduct {
    catalogue::ProductPtr product;
    std::optional<QString> title;   // the record's "title" as text
    bool priced = false;            // the record names a price or a variant
    QString unit;                   // the record's own "unit"
    QString picture;                // the first image's source, else the record's own picture; trimmed

    static ListedProduct read(const catalogue::ProductPtr& product);
};

struct SellerRecord {
    std::optional<QString> username;   // as text; none when the record's is not text
    QString businessName;
    QString profilePic;
    QString phone;
    std::optional<QString> createdAt;  // none when absent or null
    bool showPhone = false;            // only the flag true
    bool showLocation = false;         // the seller's products name the place
    QString locationCity;
    QString locationCountry;
    qint64 totalProducts = 0;
    QList<ListedProduct> products;

    // The user record with the seller's products (when any): their place and their count.
    static SellerRecord fromUser(const users::PublicUser& user, const QString& sellerName, const catalogue::ProductList& mine);
    // The seller's products alone; none without products.
    static std::optional<SellerRecord> fromProducts(const catalogue::ProductList& mine, const QString& sellerName);
    // Nothing known but the name.
    static SellerRecord empty(const QString& sellerName);
};

}  // namespace seller_profile
