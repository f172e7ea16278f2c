// Opening the product sheet from the home page's cards and favourites.

#include <QPointer>

#include "home/my_home_page.h"
#include "sheet_openers.h"

QCoro::Task<void> MyHomePageState::showProductDetails(catalogue::ProductPtr record) {
    QPointer<MyHomePageState> self(this);
    // The sheet shows the catalogue's record until its own load answers.
    const QVariant id = record ? record->toMap().value(QStringLiteral("id")) : QVariant();
    const bool integerId = id.typeId() == QMetaType::LongLong || id.typeId() == QMetaType::Int ||
                           id.typeId() == QMetaType::ULongLong || id.typeId() == QMetaType::UInt;
    // The sheet loads its own product; the catalogue and the feed's order stay as they are.
    if (integerId)
        co_await incrementProductViews(id.toLongLong());
    if (!self || !mounted())
        co_return;
    SheetOpeners::ProductSheet params;
    params.product = std::move(record);
    params.onFavoriteToggle = [self](qint64 productId) {
        if (self)
            self->onFavoriteToggleFromModal(productId);
    };
    params.onShowMessage = [self](const QString& message, bool isError, bool isSuccess) {
        if (self)
            self->showBottomMessage(message, isError, isSuccess);
    };
    params.onCartChanged = [self] {
        if (self)
            self->onCartChanged();
    };
    // The live list: the favourite callback changes it in place.
    params.favoriteIds = [self] { return self ? self->favourites.productIds() : QList<qint64>{}; };
    params.isLoggedIn = session->isLoggedIn;
    params.numberFormat = resolveNumberFormat();
    SheetOpeners::standard().openProduct(page(), std::move(params));
}
