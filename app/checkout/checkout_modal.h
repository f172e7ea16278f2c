#pragma once

#include <functional>
#include <exception>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "net_terms/checkout_host.h"
#include "cart/values/cart_line.h"
#include "services/checkout_values.h"
#include "services/order_requests.h"
#include "net_terms/values/net_terms_values.h"
#include "profile/values/address.h"
#include "profile/values/group_records.h"
#include "signin/values/sign_in_records.h"
#include "toolkit/glyph.h"
#include "toolkit/page_stack.h"

class CardPreviewWidget;
#include "kit/nuvex_button.h"
#include "utils/money.h"
class NuvexTextController;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class CartStore;

// What the home page hands the checkout. The lines are the cart's as it opened; while a cart store
// lives the sheet then shows the store's lines and follows them.
struct CheckoutModal {
    cart::CartLines lines{};                   // the cart's lines
    Money totalAmount{};                       // products' subtotal from the cart, no shipping
    std::optional<QString> accessToken{};      // bearer token of the requests that take one
    std::optional<signin::SessionUser> user{};   // the signed-in user
    std::function<void()> onOrderComplete{};   // told once the purchase is done
    QString numberFormat{};                    // "de": German separators for money; the settings' once they change

    // Opens the sheet under the title "Checkout" at up to 90 % of the window height; resolves
    // when it closes. One checkout per cart: while one is open it comes forward instead.
    static QCoro::Task<toolkit::PageResult> open(QWidget* context, CheckoutModal params);
    static QString recordKey() { return QStringLiteral("checkout:cart"); }
};

// The two-step checkout: products and delivery, then payment; creates one order per cart line
// after one payment for the whole total.
class CheckoutModalState : public QWidget, public CheckoutHost {
    Q_OBJECT
public:
    explicit CheckoutModalState(CheckoutModal params, QWidget* parent = nullptr);
    ~CheckoutModalState() override;

    const CheckoutModal& params() const { return m_params; }
    const cart::CartLines& cartLines() const override { return m_params.lines; }
    Money totalAmount() const override { return m_params.totalAmount; }
    QString token() const override { return m_params.accessToken.value_or(QString()); }

    // ---- what the hosted payment routes reach (CheckoutHost) ---------------------------------
    QWidget* sheetWidget() const override { return const_cast<CheckoutModalState*>(this); }
    const std::optional<signin::SessionUser>& buyer() const override { return m_params.user; }
    const QMap<int, std::optional<profile::Address>>& chosenAddresses() const override { return selectedAddresses; }
    const QMap<int, QString>& chosenShippingTypes() const override { return selectedShippingTypes; }
    const QHash<QString, checkout::LineProduct>& lineProducts() const override { return productDetails; }
    bool& processing() override { return isProcessing; }
    std::optional<netterms::BusinessInfo>& business() override { return businessInfo; }
    CheckoutBusinessForm businessForm() const override {
        return {businessNameController, taxIdController,    streetController, houseNumberController, postalCodeController,
                cityController,         countryController,  phoneController,  emailController,       dunsNumberController};
    }
    Money& usedThisWeek() override { return weeklyUsage; }
    std::function<void()> orderCompleteCallback() const override { return m_params.onOrderComplete; }

    // ---- state ----------------------------------------------------------------------------
    bool isProcessing = false;
    QString selectedPaymentMethod = QStringLiteral("saved_card");
    NuvexTextController* cardNumberController = nullptr;
    NuvexTextController* expiryDateController = nullptr;
    NuvexTextController* cvvController = nullptr;
    NuvexTextController* cardholderNameController = nullptr;
    QList<profile::Address> userAddresses;
    QMap<int, std::optional<profile::Address>> selectedAddresses;
    bool isLoadingAddresses = false;
    std::optional<QString> addressesLoadFailure;   // the address load's failure, said where the addresses would be
    QMap<int, QString> selectedShippingTypes;
    QMap<int, bool> selectedCleaningCertificates;
    QList<checkout::SavedPayment> savedCards;
    std::optional<checkout::SavedPayment> selectedSavedCard;
    std::optional<checkout::SavedPayment> selectedSepaAccount;
    std::optional<checkout::SavedPayment> selectedAchAccount;
    std::optional<checkout::SavedPayment> selectedWireAccount;
    QHash<QString, checkout::LineProduct> productDetails;
    // Net-terms business form (filled in by the bank-transfer and net-terms work).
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
    std::optional<netterms::BusinessInfo> businessInfo;
    bool isSubmittingBusinessInfo = false;
    QStringList createdOrderIds;
    Money createdOrdersTotal;
    Money weeklyUsage;
    std::optional<profile::Group> userGroup;   // the first of the user's purchasing groups
    int currentStep = 0;

    // False once the sheet has been closed (by a flow or by the user); late replies then change
    // nothing.
    bool isShown() const override { return !m_closed; }

    // ---- one key per press ----------------------------------------------------------------
    // The key of this sheet's purchase by a route ("transfer:ach", "terms:payment_30_days",
    // "approval"): made at its first try and kept for every retry while the sheet lives, so that
    // a retry after a lost reply is answered with the first outcome (with orderRequestKey, a
    // changed body is a request of its own). `at` is the moment of the first try (`now` then),
    // which a retry's body names again.
    using Press = CheckoutPress;
    Press press(const QString& route, const QDateTime& now) override;
    Press press(const QString& route) { return press(route, QDateTime()); }

    // ---- the cart it buys -------------------------------------------------------------------
    // Its lines were ordered by another purchase: it says so and places and charges nothing.
    bool cartOrdered() const { return m_cartOrdered; }
    // Before anything is ordered or charged: the server's cart is read again and must still hold
    // the lines as shown. The sentence that refuses the purchase when it does not, when the lines
    // were ordered, when none is left, or when the cart cannot be read (empty once the sheet has
    // gone); none when the purchase may go on.
    QCoro::Task<std::optional<QString>> cartRefusal() override;

    // ---- loading ----------------------------------------------------------------------------
    void loadUserData();
    QCoro::Task<void> loadUserAddresses();
    QCoro::Task<void> loadProductDetails();
    void initializeItemSelections();
    QCoro::Task<void> loadUserGroup();
    QCoro::Task<void> loadSavedCards();
    QCoro::Task<void> loadProductPaymentDefault();

    // ---- amounts and the shared steps of every flow ----------------------------------------
    QString formatCurrency(const Money& amount) const override;
    Money shippingCost() const override;
    QCoro::Task<bool> checkGroupApprovalRequired();
    QCoro::Task<bool> showApprovalRequiredDialog(profile::Group group, Money orderValue);
    QCoro::Task<void> removePurchasedItemsFromCart() override;

    // ---- step 1 -----------------------------------------------------------------------------
    void showAddressSelectionSheet(int line);
    void selectAddress(int line, const profile::Address& address);
    void setCleaningCertificate(int line, bool value);

    // ---- step 2 -----------------------------------------------------------------------------
    void selectPaymentOption(const QString& method);
    QCoro::Task<void> showSavedPaymentMethodsSheet();
    // A chosen saved record (sheet row or product default); another type changes nothing.
    void applySavedMethod(const checkout::SavedPayment& record);
    void selectSavedCard(const checkout::SavedPayment& card);
    void clearSavedSelection();
    void showCreditCardSheet();
    static QString detectCardBrand(const QString& digits);

    // ---- paying -----------------------------------------------------------------------------
    // Everything the order requests of one run need, taken before the first request so that the
    // orders are still created when the sheet goes away while the payment runs.
    struct OrderPlan {
        QString token;
        QList<std::optional<checkout::OrderRequest>> requests;   // none: the line has no address
        QStringList names;
        QList<Money> lineTotals;
        bool split = false;   // the card sheet links the orders of several lines
        cart::CartLines lines;   // the cart lines, for their removal from the server cart
        // The charge: the sum of the orders' totals, so that both are the same figure.
        Money total() const;
    };
    // One payment of the checkout and the orders made with its reference. It lives until every
    // order exists: a retry charges nothing again and makes only the orders still missing, with
    // the same reference and bodies. Shared with the requests that outlive the sheet; when the
    // sheet goes while orders are missing, what the payment holds beyond them is refunded.
    struct PaymentRun {
        QString method;           // the charged method ("card" for the card sheet)
        QString reference;        // wallet: made before the charge; otherwise the intent's id
        QString idempotencyKey;   // sent with the intent, so a retry after a lost reply pays once
        bool charged = false;
        OrderPlan plan;           // fixed at the charge
        QStringList orderIds;     // per line; empty until its order exists
        bool told = false;        // onOrderComplete called
        bool busy = false;        // a request of the run is under way
        bool ownerGone = false;   // the sheet has closed
        bool refunded = false;
        QString refundNotice;     // what the buyer was told of the refund
        std::function<void()> onOrderComplete;
        QPointer<QWidget> place;  // where a late notice shows (the window)
        QString numberFormat;
        Money amount() const { return plan.total(); }
        bool isComplete() const;
    };
    std::shared_ptr<PaymentRun> paymentRun;
    // The charge of the payment step as it stands: the orders' sum.
    Money checkoutTotal() const;
    // The method the charge goes to, as the bottom bar names it.
    QString chargeMethodText() const;
    // The first line whose quantity cannot be read, or lies below the product's minimum order,
    // refuses the purchase: its sentence (none when every line may be bought).
    std::optional<QString> quantityRefusal() const;
    // The same with a notice (before anything is charged).
    bool refuseUnreadableQuantity();
    // The minimum order of a line's goods (its variant's, else the product's); nullopt when unknown.
    std::optional<double> minimumOrderOf(const cart::CartLine& line) const;
    // The main button of the payment step.
    QCoro::Task<void> processPayment();
    QCoro::Task<void> completePayment(checkout::PaymentData paymentData, Money total);
    QCoro::Task<void> completeOrderCreation(QString paymentReference, Money total);
    QCoro::Task<void> showMultiOrderSuccessDialog(QStringList orderIds, Money total);
    QCoro::Task<void> processWalletPayment(Money total);
    QCoro::Task<void> processFundaraWalletPayment(Money total);
    // The card sheet's payment and its orders; true once it has paid, false when the group
    // approval path took the purchase over.
    QCoro::Task<bool> processCardPaymentInSheet();
    QCoro::Task<void> createOrdersWithoutClosing(QString paymentReference, Money total);
    // The payment-intent request; paymentData of Kind::None for a method without data.
    checkout::PaymentIntentRequest paymentIntentRequest(checkout::PaymentData paymentData, const Money& total,
                                                        const QString& currency, const QString& method) const;
    checkout::PaymentData paymentDataForMethod() const;
    checkout::PaymentData newCardPaymentData() const;

    OrderPlan planOrders(bool cardSheet) const;
    // Creates the planned orders one after another with their notifications; the ids in order.
    static QCoro::Task<QStringList> createPlannedOrders(OrderPlan plan, QString paymentReference);
    // Makes the run's missing orders, in line order, each with its notification, its line then
    // leaving the cart; raises the first failure (the orders made stay recorded in the run).
    static QCoro::Task<void> makeMissingOrders(std::shared_ptr<PaymentRun> run);
    // Once every order exists: the home page is told, once, whether or not the sheet is still
    // shown (each bought line left the server cart right after its order).
    static QCoro::Task<void> settleRun(std::shared_ptr<PaymentRun> run);
    // What a run that cannot finish holds beyond its orders goes back; the user is told.
    static QCoro::Task<void> refundRun(std::shared_ptr<PaymentRun> run);
    // An order the server refused as sent (a 4xx other than a time-out or too many requests):
    // sending it again cannot make it.
    static bool cannotSucceed(std::exception_ptr error);
    // Creates the orders and settles the run, then, while the sheet is still shown, the success
    // dialog, the closing and the banner. Static: the sheet may be gone by the time the charge
    // has answered.
    static QCoro::Task<void> finishPurchase(QPointer<CheckoutModalState> self, std::shared_ptr<PaymentRun> run);
    // Starts a run for the method, or keeps the one not yet charged for the same method and sum
    // (its reference and key then stay, so a charge whose reply was lost is not made twice).
    std::shared_ptr<PaymentRun> beginRun(const QString& method, OrderPlan plan);
    // The notice after a charge whose orders could not all be made.
    QString ordersFailedAfterChargeText(const std::exception& e, const QString& retryLabel) const;
    // Static twin of removePurchasedItemsFromCart for the lines of a run: the ids taken out of the
    // server's cart, which the cart store then marks ordered.
    static QCoro::Task<QStringList> removeLinesFromCart(cart::CartLines lines);
    // The card data typed in the sheet leave the fields once they have been used for a payment.
    void clearCardFields();
    QString paidCardLast4;   // the success page's last four, kept after the fields are cleared
    // Whether a device wallet can pay here (a handler answers on the payment sheet's channel).
    bool deviceWalletAvailable = false;
    std::optional<Money> walletBalanceAmount;   // the wallet option shows it once read
    bool walletBalanceLoading = true;          // until read, the option says it loads (never $0.00)
    QCoro::Task<void> loadWalletBalance();
    QCoro::Task<void> loadDeviceWalletAvailability();

    // ---- bank transfers and net terms: hooks of that work (checkout_net_terms.cpp) ----------
    QCoro::Task<void> loadWeeklyUsage();
    void showBusinessInfoSheet(const QString& method);
    void showSepaPaymentSheet();
    void showAchPaymentSheet();
    void showWirePaymentSheet();

    // ---- the sheet ----------------------------------------------------------------------------
    // Pops the checkout's sheet (its tab in the panel) once; later calls do nothing.
    void closeCheckout() override;
    // Moves to a step page (0 or 1).
    void goToStep(int step);
    void onMainButton();
    void dispose();
    void rebuild() override { build(); }

    // ---- what is drawn, for tests -------------------------------------------------------------
    NuvexButton* mainButton() const { return m_mainButton; }
    NuvexButton* backButton() const { return m_backButton; }
    QWidget* stepPage(int step) const;
    QWidget* paymentOptionRow(const QString& method) const;

    // The slide between the two step pages.
    static constexpr int pageMoveMs = 400;

    // Milliseconds since the epoch for the wallet payment reference; tests may fix it.
    static void setClockForTesting(std::function<qint64()> clock);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildHeader(bool dark);
    QWidget* buildStepIndicator(int step, const QString& label, bool dark);
    QWidget* buildStepIndicatorRow(bool dark);
    QWidget* buildStep1ProductInfo(bool dark);
    QWidget* buildOrderSummary();
    QWidget* buildGroupCard(bool dark);
    QWidget* buildItemCheckoutSection(int line);
    QWidget* buildItemShippingSelector(const checkout::LineProduct* product);
    QWidget* buildCleaningCertificateSelector(int line, const checkout::LineProduct& product);
    QWidget* buildItemAddressSelector(int line);
    QWidget* buildStep2PaymentMethod(bool dark);
    QWidget* buildPaymentMethodSelector(bool dark);
    QWidget* buildPaymentOption(const QString& method, const QString& title, toolkit::Glyph icon,
                                const QString& subtitle = {});
    QWidget* buildSavedCardsSelector();
    QWidget* buildSavedCardOption(const checkout::SavedPayment& card);
    QWidget* buildSelectedPaymentCard();
    QWidget* buildBankAccountCardTile(QWidget* visual);
    QWidget* buildSavedMethodOption(const checkout::SavedPayment& record, QWidget* sheet);
    QWidget* buildCreditCardForm();
    QWidget* buildBottomBar(bool dark);

    // The store's lines changed: the sheet shows them, each line's choices kept by its id.
    void followCart();
    void onLinesOrdered(const QStringList& ids);
    void queueBuild();

    CheckoutModal m_params;
    QHash<QString, Press> m_presses;   // by route
    QPointer<CartStore> m_store;
    bool m_cartOrdered = false;
    bool m_orderedAnnounced = false;
    bool m_ordering = false;                 // this sheet's own purchase is under way
    std::optional<profile::Address> m_mainAddress;   // a new line's address
    bool m_setUp = false;
    bool m_closed = false;
    bool m_disposed = false;
    bool m_mainActionRunning = false;   // ignores presses while the approval check runs
    bool m_continueAfterAddresses = false;   // Continue was pressed while the addresses loaded
    QMap<int, QString> m_approvalOrderIds;   // approval orders made, by line, kept for a retry
    // Closes the approval orders made when their request could not be sent; true when none is left.
    QCoro::Task<bool> undoApprovalOrders();
    bool m_methodChosenByBuyer = false;      // the loaders then preselect nothing
    bool m_savedCardsLoaded = false;
    bool m_rebuildQueued = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPointer<NuvexButton> m_mainButton;
    QPointer<NuvexButton> m_backButton;
    QList<QPointer<QScrollArea>> m_scrolls;
    QList<int> m_scrollOffsets{0, 0};
    QHash<QString, QPointer<QWidget>> m_optionRows;
    QPointer<QWidget> m_preview;   // kept across rebuilds so that its entrance plays once
};
