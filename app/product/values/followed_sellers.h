#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The sellers the device keeps as followed ("followed_users"): one JSON object's text per seller,
// read by the favourites page too. Entries are kept as the texts they were stored as; an entry that
// is no JSON object matches no seller and is kept.
namespace followed_sellers {

inline const QString kKey = QStringLiteral("followed_users");

struct Seller {
    QString sellerId;
    QString sellerName;
    QString username;        // the record's, else the seller id
    qint64 productCount = 0;
    QString bio;
};

// Whether the stored entry is this seller's: seller_id (else username, else id as text) is the
// seller id, or username (else id as text) is the seller's name. Exact comparisons, so a numeric
// seller_id never equals a text id.
bool matches(const QString& entry, const QString& sellerId, const QString& sellerName);

// The list with the seller's entry added, its keys in the order older versions wrote them and
// followedSince as given; nothing when an entry of the seller is there already.
std::optional<QStringList> withSeller(const QStringList& stored, const Seller& seller, const QString& followedSince);
// The list without any entry of the seller.
QStringList withoutSeller(const QStringList& stored, const QString& sellerId, const QString& sellerName);

}  // namespace followed_sellers
