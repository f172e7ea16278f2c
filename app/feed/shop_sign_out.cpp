/*
 * Closes the open shop sheets and forgets the followed sellers, first on screen and in memory,
 * then in the stored preferences. Only the stored part is awaited, so the sheets and the list are
 * dealt with before the first suspension. A null favourites store ends it before either step.
 */
#include "feed/shop_sign_out.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>

#include "cart/cart_modal.h"
#include "services/favourites_store.h"
#include "kit/nuvex_bottom_sheet.h"
#include "product/product_details_modal.h"
#include "product/quantity_keypad.h"
#include "product/seller_profile_sheet.h"
#include "services/safe_prefs.h"

namespace shop {

namespace {

template <typename Sheet>
void collect(QList<QPointer<QWidget>>& closing) {
    // Every window: a sheet may stand in the side panel or in a window of its own.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* sheet = qobject_cast<Sheet*>(window))
            closing.append(sheet);
        for (Sheet* sheet : window->findChildren<Sheet*>())
            closing.append(sheet);
    }
}

}  // namespace

QCoro::Task<void> clearForSignOut(FavouritesStore* favourites) {
    QPointer<FavouritesStore> self(favourites);
    if (!self)
        co_return;
    {
        // Collected first, closed after: closing a sheet changes the widget tree being searched.
        QList<QPointer<QWidget>> closing;
        collect<QuantityUnitPicker>(closing);
        collect<QuantityKeypadSheet>(closing);
        collect<SellerProfileModalState>(closing);
        collect<ProductDetailsModal>(closing);
        collect<CartModalState>(closing);
        // Closing one sheet may destroy another; the guarded pointer of a destroyed one reads as
        // null and is skipped. Sheets close in the order of the collect calls.
        for (const QPointer<QWidget>& sheet : std::as_const(closing))
            if (sheet)
                NuvexBottomSheet::hide(sheet);
    }
    self->clearSellers();
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store)
            co_return;
        // The keys are gathered before the first removal, so the awaited removals do not change
        // what is being iterated.
        QStringList keys{QStringLiteral("followed_users")};
        for (const QString& key : store->getKeys())
            if (key.startsWith(QLatin1String("following_")))
                keys.append(key);
        for (const QString& key : std::as_const(keys))
            co_await store->remove(key);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Followed sellers not forgotten at sign-out:" << e.what();
    }
}

}  // namespace shop
