// Opening the product sheet from the home page's cards and favourites.

#include <QPointer>

#include "home/my_home_page.h"
#include "sheet_openers.h"

QCoro::Task<void> MyHomePageState::showProductDetails(catalogue::ProductPtr record) {
    QPointer<MyHomePageState> self(this);
    // The sheet shows the catalogue's record until its own load answers.
    const std::optional<qint64> id = record ? catalogue::integralId(*record) : std::nullopt;
    // The sheet loads its own product; the catalogue and the feed's order stay as they are.
    if (id)
        co_await incrementProductViews(*id);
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
