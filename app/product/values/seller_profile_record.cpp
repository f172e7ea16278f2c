#include "product/values/seller_profile_record.h"

#include "services/record_readers.h"

namespace seller_profile {

namespace {

QVariant firstOf(const QVariantMap& record, std::initializer_list<QString> keys) { return records::value(record, keys); }

QString textOr(const QVariant& v, const QString& fallback = {}) { return records::textOf(v).value_or(fallback); }

std::optional<QString> textOrName(const QVariant& v, const QString& name) {
    return v.isValid() ? records::textOf(v) : std::optional<QString>(name);
}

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
    const QVariantMap record = product ? product->toMap() : QVariantMap();
    l.title = records::textOf(firstOf(record, {QStringLiteral("title")}));
    l.priced = firstOf(record, {QStringLiteral("price")}).isValid() || !records::list(record, {QStringLiteral("variants")}).isEmpty();
    l.unit = records::text(record, {QStringLiteral("unit")});
    const QVariantList images = records::list(record, {QStringLiteral("images")});
    if (!images.isEmpty()) {
        const QVariant first = images.first();
        if (first.typeId() == QMetaType::QString)
            l.picture = first.toString();
        else
            l.picture = textOr(firstOf(first.toMap(), {QStringLiteral("image_url"), QStringLiteral("imageUrl"), QStringLiteral("url")}));
    } else {
        l.picture = textOr(firstOf(record, {QStringLiteral("image_url"), QStringLiteral("imageUrl"), QStringLiteral("image")}));
    }
    l.picture = l.picture.trimmed();
    return l;
}

SellerRecord SellerRecord::fromUser(const QVariantMap& user, const QString& sellerName, const catalogue::ProductList& mine) {
    SellerRecord s;
    s.username = textOrName(firstOf(user, {QStringLiteral("username")}), sellerName);
    s.profilePic = textOr(user.value(QStringLiteral("profilePic")));
    s.businessName = textOr(user.value(QStringLiteral("businessName")));
    if (const QVariant created = user.value(QStringLiteral("createdAt")); !records::isNull(created))
        s.createdAt = textOr(created);
    s.phone = textOr(user.value(QStringLiteral("phone")));
    s.showPhone = user.value(QStringLiteral("showPhone")) == QVariant(true);
    if (!mine.isEmpty()) {
        const QVariantMap first = mine.first()->toMap();
        s.locationCity = textOr(firstOf(first, {QStringLiteral("locationCity"), QStringLiteral("city")}));
        s.locationCountry = textOr(firstOf(first, {QStringLiteral("locationCountry"), QStringLiteral("country")}));
        s.showLocation = true;
        s.totalProducts = mine.size();
        s.products = listed(mine);
    }
    return s;
}

std::optional<SellerRecord> SellerRecord::fromProducts(const catalogue::ProductList& mine, const QString& sellerName) {
    if (mine.isEmpty())
        return std::nullopt;
    const QVariantMap first = mine.first()->toMap();
    SellerRecord s;
    s.username = textOrName(firstOf(first, {QStringLiteral("username")}), sellerName);
    // A product without its date still stands for a member: the date is empty, not unknown.
    s.createdAt = textOr(firstOf(first, {QStringLiteral("created_at")}));
    s.locationCity = textOr(firstOf(first, {QStringLiteral("locationCity"), QStringLiteral("city"), QStringLiteral("businessCity")}));
    s.locationCountry =
        textOr(firstOf(first, {QStringLiteral("locationCountry"), QStringLiteral("country"), QStringLiteral("businessCountry")}));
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
