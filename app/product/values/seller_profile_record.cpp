/*
 * Builds the seller profile's record from whichever source is at hand: a user record with the
 * seller's products, the products alone, or just a name. Where there are products, the first one
 * speaks for the seller's place, and the whole list is turned into display rows in the given
 * order. A missing username is replaced by the given seller name.
 */
#include "product/values/seller_profile_record.h"

#include "services/product_details.h"

namespace seller_profile {

namespace {

QList<ListedProduct> listed(const catalogue::ProductList& mine) {
    QList<ListedProduct> out;
    out.reserve(mine.size());
    for (const catalogue::ProductPtr& p : mine)
        out.append(ListedProduct::read(p));
    return out;
}

}  // namespace

ListedProduct ListedProduct::read(const catalogue::ProductPtr& product) {
    ListedProduct l;
    l.product = product;
    // A null product gives a row with default values, so the rows stay one for one with the list.
    const catalogue::SellerListing listing = product ? catalogue::SellerListing::of(*product) : catalogue::SellerListing{};
    l.title = listing.title;
    l.priced = listing.priced;
    l.unit = listing.unit;
    l.picture = listing.picture;
    return l;
}

SellerRecord SellerRecord::fromUser(const users::PublicUser& user, const QString& sellerName, const catalogue::ProductList& mine) {
    SellerRecord s;
    // A username that is there but is not text stays unset; the seller's name steps in only when
    // the record has none.
    s.username = user.hasUsername ? user.username : std::optional<QString>(sellerName);
    s.profilePic = user.profilePic;
    s.businessName = user.businessName;
    s.createdAt = user.createdAt;
    s.phone = user.phone;
    s.showPhone = user.showPhone;
    // Without products the place stays empty, showLocation false and the count 0.
    if (!mine.isEmpty()) {
        const catalogue::SellerListing first = catalogue::SellerListing::of(*mine.first());
        s.locationCity = first.city;
        s.locationCountry = first.country;
        s.showLocation = true;
        s.totalProducts = mine.size();
        s.products = listed(mine);
    }
    return s;
}

std::optional<SellerRecord> SellerRecord::fromProducts(const catalogue::ProductList& mine, const QString& sellerName) {
    if (mine.isEmpty())
        return std::nullopt;
    const catalogue::SellerListing first = catalogue::SellerListing::of(*mine.first());
    SellerRecord s;
    s.username = first.hasUsername ? first.username : std::optional<QString>(sellerName);
    // A product without its date still stands for a member: the date is empty, not unknown.
    s.createdAt = first.createdAt;
    s.locationCity = first.placeCity;
    s.locationCountry = first.placeCountry;
    s.showLocation = true;
    s.totalProducts = mine.size();
    s.products = listed(mine);
    return s;
}

SellerRecord SellerRecord::empty(const QString& sellerName) {
    SellerRecord s;
    s.username = sellerName;
    return s;
}

}  // namespace seller_profile
