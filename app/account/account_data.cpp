#include "account/account_data.h"

#include <QStringList>

namespace account_data {

const QStringList& unkeyedPreferenceKeys() {
    static const QStringList keys{
        // conversations of the messages page
        QStringLiteral("pinned_conversations"), QStringLiteral("hidden_conversations"),
        QStringLiteral("cached_conversations"), QStringLiteral("conversations_cache_time"),
        // favourites and followed sellers, kept for the next start
        QStringLiteral("favorite_products"), QStringLiteral("followed_users"),
        // the cart count shown when the server cannot be asked
        QStringLiteral("cached_cart_count"),
        // written by earlier versions without the account's name
        QStringLiteral("zento_chat_history"), QStringLiteral("dismissed_order_ids"),
    };
    return keys;
}

} // namespace account_data
