#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QWidget>

#include "cart/values/cart_line.h"
#include "services/checkout_values.h"
#include "kit/host_ptr.h"
#include "net_terms/values/net_terms_values.h"
#include "profile/values/address.h"
#include "signin/values/sign_in_records.h"
#include "utils/money.h"

class NuvexTextController;

// The key of one purchase press by a route, kept for every retry of it, and the moment of its
// first try, which a retry's body names again.
struct CheckoutPress {
    QString key;
    QDateTime at;
};

// The business form's fields as the checkout keeps them.
struct CheckoutBusinessForm {
    NuvexTextController* businessNameController = nullptr;
    NuvexTextController* taxIdController = nullptr;
    NuvexTextController* streetController = nullptr;
    NuvexTextController* houseNumberController = nullptr;
    NuvexTextController* postalCodeController = nullptr;
    NuvexTextController* cityController = nullptr;
    NuvexTextController* countryController = nullptr;
    NuvexTextController* phoneController = nullptr;
    NuvexTextController* emailController = nullptr;
    NuvexTextController* dunsNumberController = nullptr;
};

// What the payment routes a checkout hosts (bank transfer, net terms) ask of it: the cart's lines
// with their delivery choices and amounts, the buyer, the business details and the week's terms
// usage, the busy flag, and the checkout's own closing steps. The checkout provides it; the routes
// never include it.
class CheckoutHost {
public:
    // The checkout as a widget: the parent of what the routes open, and what they watch the life of.
    virtual QWidget* sheetWidget() const = 0;
    // False once the checkout has been closed; late replies then change nothing.
    virtual bool isShown() const = 0;
    virtual void rebuild() = 0;
    virtual QString formatCurrency(const Money& amount) const = 0;

    virtual const cart::CartLines& cartLines() const = 0;
    // The products' subtotal, no shipping, and the shipping of the chosen delivery.
    virtual Money totalAmount() const = 0;
    virtual Money shippingCost() const = 0;
    virtual QString token() const = 0;
    virtual const std::optional<signin::SessionUser>& buyer() const = 0;
    // The line's delivery address and shipping type as chosen, and the products as loaded.
    virtual const QMap<int, std::optional<profile::Address>>& chosenAddresses() const = 0;
    virtual const QMap<int, QString>& chosenShippingTypes() const = 0;
    virtual const QHash<QString, checkout::LineProduct>& lineProducts() const = 0;

    // The key of this sheet's purchase by a route ("transfer:ach", "terms:payment_30_days"): made at
    // its first try and kept for every retry while the sheet lives.
    virtual CheckoutPress press(const QString& route, const QDateTime& now) = 0;
    CheckoutPress press(const QString& route) { return press(route, QDateTime()); }

    // Set while an order is being placed: a second press does nothing.
    virtual bool& processing() = 0;
    virtual std::optional<netterms::BusinessInfo>& business() = 0;
    virtual CheckoutBusinessForm businessForm() const = 0;
    // What the buyer's terms have taken this week.
    virtual Money& usedThisWeek() = 0;

    // What the opener is told once the purchase is done (kept by a flow that closes the checkout).
    virtual std::function<void()> orderCompleteCallback() const = 0;
    virtual QCoro::Task<void> removePurchasedItemsFromCart() = 0;
    // The sentence that stops a purchase before any money moves (the cart's lines were ordered
    // elsewhere, none is left, or the cart cannot be read); none when it may go on.
    virtual QCoro::Task<std::optional<QString>> cartRefusal() = 0;
    // Pops the checkout's sheet once; later calls do nothing.
    virtual void closeCheckout() = 0;

protected:
    ~CheckoutHost() = default;
};
using CheckoutHostPtr = HostPtr<CheckoutHost>;
