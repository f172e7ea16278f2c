#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "cart/values/cart_line.h"
#include "orders/values/order_record.h"
#include "services/product_record.h"
#include "toolkit/page_stack.h"
#include "utils/money.h"

class FeedHost;
class QWidget;

// The sheets the home page opens, each built by its own feature: the home page says which sheet
// with what and passes its callbacks, and includes none of them.
class SheetOpeners {
public:
    virtual ~SheetOpeners() = default;
    // The openers in use: the program's own sheets, unless a test put others in place.
    static SheetOpeners& standard();
    // Tests: these openers until the call with none, which restores the program's own.
    static void replaceForTesting(SheetOpeners* sheets);

    // The feed's filter sheets over the host's choice, unparented; the caller shows them.
    virtual QWidget* categorySheet(FeedHost* host) = 0;
    // The delivery terms to offer are taken once: a reload while the sheet is open keeps them.
    virtual QWidget* incotermsSheet(FeedHost* host, QStringList available) = 0;
    virtual QWidget* radiusSheet(FeedHost* host) = 0;

    // A notice: the text, isError, isSuccess.
    using ShowMessage = std::function<void(const QString& message, bool isError, bool isSuccess)>;

    struct ProductSheet {
        catalogue::ProductPtr product;
        // Told after the server confirmed a favourite toggle.
        std::function<void(qint64)> onFavoriteToggle;
        ShowMessage onShowMessage;
        // Told after a line was added to the cart.
        std::function<void()> onCartChanged;
        // The favourite ids, read live.
        std::function<QList<qint64>()> favoriteIds;
        bool isLoggedIn = false;
        QString numberFormat;
    };
    // Opens the product sheet; does not wait for it.
    virtual void openProduct(QWidget* context, ProductSheet sheet) = 0;

    struct CartSheet {
        ShowMessage onShowMessage;
        // The sheet changed the server cart.
        std::function<void()> onCartChanged;
        // Opens the checkout with the lines and their subtotal in US dollars.
        std::function<void(bool dark, cart::CartLines lines, Money subtotal)> onCheckout;
        QString currency;
        double exchangeRate = 1.0;
        QString numberFormat;
    };
    // Resolves when the cart closes.
    virtual QCoro::Task<toolkit::PageResult> openCart(QWidget* context, CartSheet sheet) = 0;

    struct CheckoutSheet {
        cart::CartLines lines;
        Money totalAmount;   // the products' subtotal, no shipping
        std::optional<QString> accessToken;
        std::optional<QVariantMap> user;
        // Told once the purchase is done.
        std::function<void()> onOrderComplete;
        QString numberFormat;
    };
    // Resolves when the checkout closes.
    virtual QCoro::Task<toolkit::PageResult> openCheckout(QWidget* context, CheckoutSheet sheet) = 0;

    struct OrderSheet {
        qint64 orderId = 0;                       // an order the orders store holds
        QList<orders::SplitMember> splitFamily;   // as the list shows it (may be empty)
        // Told after every change made on the backend from the sheet.
        std::function<void()> onOrderUpdated;
        QString numberFormat;
    };
    // Opens the order's sheet on the root navigator at 0.92 of the window height (one tab per
    // order); does not wait for it. False when the store holds no such order.
    virtual bool openOrderDetails(QWidget* context, OrderSheet sheet) = 0;
};
