// The program's own sheets behind SheetOpeners: the one place outside the features that
// includes them for the home page.

#include "sheet_openers.h"

#include "cart/cart_modal.h"
#include "checkout/checkout_modal.h"
#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "order_details/order_details_modal.h"
#include "orders/values/orders_store.h"
#include "product/product_details_modal.h"
#include "product/seller_profile_sheet.h"

namespace {

// The product sheet is built apart from the seller sheet; its seller row opens the profile
// through this hook, installed with the program's sheets.
const bool sellerProfileOpenerInstalled = [] {
    ProductDetailsModal::setSellerProfileOpener([](QWidget* context, const QString& sellerId, const QString& sellerName) {
        [](QCoro::Task<toolkit::PageResult> sheet) -> QCoro::Task<void> { co_await std::move(sheet); }(
            SellerProfileModal::show(context, sellerId, sellerName));
    });
    return true;
}();

class ProgramSheets final : public SheetOpeners {
public:
    QWidget* categorySheet(FeedHost* host) override { return new CategorySheet(host); }
    QWidget* incotermsSheet(FeedHost* host, QStringList available) override {
        return new IncotermsSheet(host, std::move(available));
    }
    QWidget* radiusSheet(FeedHost* host) override { return new RadiusSheet(host); }

    void openProduct(QWidget* context, ProductSheet sheet) override {
        ProductDetailsModalParams params;
        params.product = std::move(sheet.product);
        params.onFavoriteToggle = std::move(sheet.onFavoriteToggle);
        params.onShowMessage = std::move(sheet.onShowMessage);
        params.onCartChanged = std::move(sheet.onCartChanged);
        params.favoriteIds = std::move(sheet.favoriteIds);
        params.isLoggedIn = sheet.isLoggedIn;
        params.numberFormat = std::move(sheet.numberFormat);
        ProductDetailsModal::open(context, std::move(params));
    }

    QCoro::Task<toolkit::PageResult> openCart(QWidget* context, CartSheet sheet) override {
        return CartModal::open(context, CartModal{
                                            .onShowMessage = std::move(sheet.onShowMessage),
                                            .onCartChanged = std::move(sheet.onCartChanged),
                                            .onCheckout = std::move(sheet.onCheckout),
                                            .currency = std::move(sheet.currency),
                                            .exchangeRate = sheet.exchangeRate,
                                            .numberFormat = std::move(sheet.numberFormat),
                                        });
    }

    QCoro::Task<toolkit::PageResult> openCheckout(QWidget* context, CheckoutSheet sheet) override {
        return CheckoutModal::open(context, CheckoutModal{
                                                .lines = std::move(sheet.lines),
                                                .totalAmount = sheet.totalAmount,
                                                .accessToken = std::move(sheet.accessToken),
                                                .user = std::move(sheet.user),
                                                .onOrderComplete = std::move(sheet.onOrderComplete),
                                                .numberFormat = std::move(sheet.numberFormat),
                                            });
    }

    bool openOrderDetails(QWidget* context, OrderSheet sheet) override {
        std::optional<orders::OrderRecord> order = OrdersStore::instance()->order(sheet.orderId);
        if (!order)
            return false;
        [](QCoro::Task<toolkit::PageResult> shown) -> QCoro::Task<void> { co_await std::move(shown); }(
            OrderDetailsModal::open(context, OrderDetailsModal{.order = std::move(*order),
                                                               .splitFamily = std::move(sheet.splitFamily),
                                                               .onOrderUpdated = std::move(sheet.onOrderUpdated),
                                                               .numberFormat = std::move(sheet.numberFormat)}));
        return true;
    }
};

}  // namespace

namespace {
SheetOpeners* g_replacement = nullptr;
}  // namespace

SheetOpeners& SheetOpeners::standard() {
    static ProgramSheets sheets;
    return g_replacement ? *g_replacement : sheets;
}

void SheetOpeners::replaceForTesting(SheetOpeners* sheets) { g_replacement = sheets; }
