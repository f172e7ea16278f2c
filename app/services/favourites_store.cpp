/*
 * Holds the favourites and followed sellers in memory and announces each change by the ids or
 * names that differ. Whole-list replacements compare with what is held first and stay silent when
 * nothing moved. The device loaders are coroutines that wait for the preferences; the stored
 * sellers then take the same replacement path as a reply's. What the server holds is kept in a
 * separate map, whose changes emit no signal. The constructor registers the object as the current
 * store.
 */
#include "services/favourites_store.h"

#include <algorithm>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include "services/record_readers.h"
#include "services/safe_prefs.h"

namespace favourites {

std::optional<FollowedSeller> FollowedSeller::read(const QVariant& value) {
    // Only the type decides: a map that lacks some of the keys still gives a seller.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    FollowedSeller s;
    s.username = records::text(m, {QStringLiteral("username")});
    s.name = records::text(m, {QStringLiteral("name")});
    s.bio = records::text(m, {QStringLiteral("bio")});
    s.fields = m;
    return s;
}

}  // namespace favourites

using favourites::FollowedSeller;

namespace {
// The store constructed last. As a QPointer it turns null when its object is destroyed.
QPointer<FavouritesStore> g_current;

// The distinct user names, in order of first appearance.
QStringList usernamesOf(const QList<FollowedSeller>& sellers) {
    QStringList names;
    for (const FollowedSeller& s : sellers)
        if (!names.contains(s.username))
            names << s.username;
    return names;
}
}  // namespace

FavouritesStore::FavouritesStore(QObject* parent) : QObject(parent) { g_current = this; }

// The check matters when a new store is constructed before the old one goes: the old one must not
// clear the newer registration.
FavouritesStore::~FavouritesStore() {
    if (g_current == this)
        g_current = nullptr;
}

FavouritesStore* FavouritesStore::current() { return g_current; }

void FavouritesStore::setFavourite(qint64 productId, bool favourite) {
    // Leaving early also keeps the append below from adding an id twice.
    if (favourite == isFavourite(productId))
        return;
    if (favourite)
        m_productIds.append(productId);
    else
        m_productIds.removeAll(productId);
    emit productsChanged({productId});
}

void FavouritesStore::replaceProducts(const QList<qint64>& ids) {
    if (ids == m_productIds)
        return;
    const QSet<qint64> before(m_productIds.cbegin(), m_productIds.cend());
    const QSet<qint64> after(ids.cbegin(), ids.cend());
    // Ids that came are listed first, then those that went, each once. Held [1, 2, 3] and given
    // [2, 3, 4], this ends as [4, 1].
    QList<qint64> changed;
    for (qint64 id : ids)
        if (!before.contains(id) && !changed.contains(id))
            changed << id;
    for (qint64 id : std::as_const(m_productIds))
        if (!after.contains(id) && !changed.contains(id))
            changed << id;
    // Assigned before the signal, so a slot that reads productIds() sees the new list.
    m_productIds = ids;
    // When only the order moved, the list changed but no product did: the ids are none.
    emit productsChanged(changed);
}

// Three answers: true, false, or nullopt when nothing is known of the product.
std::optional<bool> FavouritesStore::serverHolds(qint64 productId) const {
    const auto it = m_server.constFind(productId);
    if (it == m_server.constEnd())
        return std::nullopt;
    return *it;
}

void FavouritesStore::setServerHolds(qint64 productId, bool holds) { m_server.insert(productId, holds); }

// Ids outside the list lose their entry, so serverHolds() answers nullopt for them, not false.
void FavouritesStore::setServerHoldsExactly(const QList<qint64>& ids) {
    m_server.clear();
    for (qint64 id : ids)
        m_server.insert(id, true);
}

bool FavouritesStore::follows(const QString& username) const {
    for (const FollowedSeller& s : m_sellers)
        if (s.username == username)
            return true;
    return false;
}

void FavouritesStore::replaceSellers(const QList<FollowedSeller>& sellers) {
    // Sellers compare by their whole entry, so a changed key of one seller, or a new order, makes
    // the lists differ.
    if (sellers == m_sellers)
        return;
    QStringList changed;
    for (const FollowedSeller& s : sellers) {
        // Looks for an equal entry, not just the same name, so a seller whose bio changed is
        // reported too. Held [ann, bob] and given [ann with a new bio, cy], the loops report ann,
        // cy, then bob.
        const auto same = std::find(m_sellers.cbegin(), m_sellers.cend(), s);
        if (same == m_sellers.cend() && !changed.contains(s.username))
            changed << s.username;
    }
    // Sellers that went are found by name alone, since one that stayed with other details was
    // reported above.
    for (const QString& name : usernamesOf(m_sellers)) {
        bool kept = false;
        for (const FollowedSeller& s : sellers)
            kept = kept || s.username == name;
        if (!kept && !changed.contains(name))
            changed << name;
    }
    m_sellers = sellers;
    emit sellersChanged(changed);
}

void FavouritesStore::replaceSellers(const QVariantList& entries) {
    QList<FollowedSeller> read;
    for (const QVariant& entry : entries)
        if (std::optional<FollowedSeller> s = FollowedSeller::read(entry))
            read << *s;
    // The list built here picks the typed overload, which compares and emits. If no entry was a
    // record, the list is empty and the sellers are cleared.
    replaceSellers(read);
}

void FavouritesStore::removeSeller(const QString& username) {
    const qsizetype removed = m_sellers.removeIf([&](const FollowedSeller& s) { return s.username == username; });
    if (removed > 0)
        emit sellersChanged({username});
}

void FavouritesStore::clear() {
    // Goes first because the calls below emit signals, and a slot that asks serverHolds() must not
    // get an answer from the ended account.
    m_server.clear();
    replaceProducts({});
    clearSellers();
}

QCoro::Task<void> FavouritesStore::loadSellersFromDevice() {
    // The store can be destroyed while the coroutine waits, so no member is touched after the
    // await until this pointer has been checked.
    QPointer<FavouritesStore> self = this;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !store)
            co_return;
        QVariantList users;
        // When the preferences give no list, an empty one stands in, and the sellers held are
        // replaced by none.
        for (const QString& text : store->getStringList(QStringLiteral("followed_users")).value_or(QStringList{})) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
            // One bad text ends the load before replaceSellers(), so a partly read list never
            // takes the place of the one held.
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                qDebug().noquote() << "⚠️ Stored followed users unreadable; kept as they were";
                co_return;
            }
            users.append(doc.object().toVariantMap());
        }
        replaceSellers(users);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored followed users not loaded:" << e.what();
    }
}

QCoro::Task<void> FavouritesStore::loadSellerNotificationsFromDevice() {
    QPointer<FavouritesStore> self = this;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !store)
            co_return;
        const QString prefix = QStringLiteral("seller_notifications_");
        QStringList sellers;
        for (const QString& key : store->getKeys()) {
            if (!key.startsWith(prefix))
                continue;
            // The rest of the key is the user name: "seller_notifications_ann" gives "ann".
            sellers << key.mid(prefix.size());
            // The setting is stored as text; anything but exactly "true", or no text at all,
            // counts as off.
            m_sellerNotifications.insert(sellers.last(), store->getString(key).value_or(QString()) == QLatin1String("true"));
        }
        emit sellersChanged(sellers);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Seller notification settings not loaded:" << e.what();
    }
}
