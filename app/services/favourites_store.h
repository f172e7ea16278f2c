#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace favourites {

// A seller the buyer follows, as the followed-users reply lists it.
struct FollowedSeller {
    QString username;
    QString name;        // empty when the entry has none
    QString bio;
    QVariantMap fields;  // the server's entry, every key: the device keeps it as it came

    // None for an entry that is no record.
    static std::optional<FollowedSeller> read(const QVariant& value);
    // The name to show: the name, else the user name.
    QString shownName() const { return name.isEmpty() ? username : name; }
    bool operator==(const FollowedSeller& other) const { return fields == other.fields; }
};

}  // namespace favourites

// The buyer's favourite products and followed sellers: the one place that changes them. Each
// change says which products (by id) or sellers (by user name) it touched, so a view can follow
// one of them. It also remembers what the server holds of each favourite, as far as its answers
// and the toggles sent since tell, so a toggle the server already reflects is not sent again.
class FavouritesStore : public QObject {
    Q_OBJECT
public:
    explicit FavouritesStore(QObject* parent = nullptr);
    ~FavouritesStore() override;

    // The store of the home page that lives now (none without one).
    static FavouritesStore* current();

    // Favourite products, in the order they became favourites.
    const QList<qint64>& productIds() const { return m_productIds; }
    bool isFavourite(qint64 productId) const { return m_productIds.contains(productId); }
    // Adds (at the end) or removes one product.
    void setFavourite(qint64 productId, bool favourite);
    // The whole list, as a load found it; tells the ids that came or went.
    void replaceProducts(const QList<qint64>& ids);

    // What the server holds of a product, when known.
    std::optional<bool> serverHolds(qint64 productId) const;
    void setServerHolds(qint64 productId, bool holds);
    void forgetServer(qint64 productId) { m_server.remove(productId); }
    // The server holds exactly these (its list answered).
    void setServerHoldsExactly(const QList<qint64>& ids);
    void forgetServer() { m_server.clear(); }

    // Followed sellers, in the order the server listed them.
    const QList<favourites::FollowedSeller>& sellers() const { return m_sellers; }
    bool follows(const QString& username) const;
    void replaceSellers(const QList<favourites::FollowedSeller>& sellers);
    // The entries of a reply or of the device's copy; those that are no record are left out.
    void replaceSellers(const QVariantList& entries);
    // Every entry of that user name goes.
    void removeSeller(const QString& username);
    void clearSellers() { replaceSellers(QList<favourites::FollowedSeller>{}); }
    // Takes the sellers the device keeps (the preferences' "followed_users"); an unreadable
    // copy leaves them as they are.
    QCoro::Task<void> loadSellersFromDevice();

    // Whether the buyer wants a seller's notices, by user name, as the device keeps them (the
    // preferences' "seller_notifications_<name>"); they stay with the device at the account's end.
    const QHash<QString, bool>& sellerNotifications() const { return m_sellerNotifications; }
    // Adds what the device keeps to those known; tells the sellers read.
    QCoro::Task<void> loadSellerNotificationsFromDevice();

    // The account ended: nothing of it stays.
    void clear();

signals:
    void productsChanged(const QList<qint64>& ids);
    void sellersChanged(const QStringList& usernames);

private:
    QList<qint64> m_productIds;
    QHash<qint64, bool> m_server;
    QList<favourites::FollowedSeller> m_sellers;
    QHash<QString, bool> m_sellerNotifications;
};
