#pragma once

#include <functional>

#include <QHash>
#include <QStringList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "cart/values/cart_line.h"
#include "cart/values/cart_store.h"
#include "services/load_failure.h"
#include "utils/money.h"
#include "toolkit/glyph.h"
#include "toolkit/page_stack.h"

class AppLocalizations;
class NuvexButton;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

// What the opener hands the cart sheet; the amounts' settings follow the display settings once
// they change.
struct CartModal {
    // A notice; success and error are told by the flags, a plain notice has neither.
    std::function<void(const QString& message, bool isError, bool isSuccess)> onShowMessage{};
    // The sheet changed the server cart.
    std::function<void()> onCartChanged{};
    // Opens the checkout with the cart's lines and their subtotal in US dollars.
    std::function<void(bool dark, cart::CartLines lines, Money subtotal)> onCheckout{};
    QString currency{};          // only "eur" converts the shown amounts
    double exchangeRate = 1.0;   // applied to every shown amount while the currency is "eur"
    QString numberFormat{};      // "de": German separators

    // Opens the sheet under the title "Cart" at up to 90 % of the window height; resolves when
    // it closes.
    static QCoro::Task<toolkit::PageResult> open(QWidget* context, CartModal params);
    // One cart sheet: while it is open, opening it again brings its tab forward.
    static QString recordKey() { return QStringLiteral("cart"); }
};

// The cart sheet: a view of the cart store's lines, with quantity changes, removal, clearing and the
// hand-over to the checkout. Loads the server cart into the store when first shown; every change
// the server took goes to the store, then the cart is read again. A change of some lines redraws
// those rows and the subtotal, not the sheet.
class CartModalState : public QWidget {
    Q_OBJECT
public:
    explicit CartModalState(CartModal params, QWidget* parent = nullptr);
    ~CartModalState() override;

    // ---- state ----------------------------------------------------------------------------
    // The store of the home page that lives, else the sheet's own.
    CartStore* store() const { return m_store; }
    // The cart's lines, in the server's order.
    const cart::CartLines& lines() const;
    bool isLoading = true;
    bool isProcessing = false;
    bool hasPaymentMethods = false;
    // Until the check answers, the buyer's methods are unknown, not absent.
    bool paymentMethodsChecked = false;
    // Why the last check failed, as the notice says it; empty once a check has answered.
    QString paymentCheckFailure;
    // The last load failed: said in place of the lines, with a retry; the lines shown before stay.
    std::optional<failures::LoadFailure> loadFailure;
    // Some line's product could not be loaded: such lines show what the cart holds and stay in
    // the cart.
    bool someDetailsNotLoaded() const;

    const CartModal& params() const { return m_params; }

    // ---- operations -----------------------------------------------------------------------
    QCoro::Task<void> loadCartContents();
    QCoro::Task<void> checkPaymentMethods();
    QCoro::Task<void> updateQuantity(qint64 productId, qint64 quantityHundredths, qint64 variantIdx);
    QCoro::Task<void> removeItem(qint64 productId, qint64 variantIdx);
    QCoro::Task<void> clearCart();
    QCoro::Task<void> proceedToCheckout();

    Money calculateSubtotal() const;
    double getTotalItemCount() const;
    QString formatCurrency(const Money& amount) const;
    // Why the lines cannot go to the checkout yet, empty when they can.
    QString checkoutRefusal() const;

    static constexpr int maxDropReloads = CartStore::maxDropReloads;
    static constexpr int checkoutDelayMs = 150;
    static constexpr int processingResetMs = 500;
    // How long a line's confirmation stays beside it.
    static constexpr int noteShownMs = 4000;
    // Scales the checkout delays (1.0 = as shipped); the constants stay as they are.
    static void setTimeScaleForTesting(double factor);

    // ---- what is drawn, for tests -----------------------------------------------------------
    NuvexButton* clearButton() const { return m_clearButton; }
    NuvexButton* proceedButton() const { return m_proceedButton; }
    // The rows' controls of line i: minus, plus and delete.
    NuvexButton* minusButton(int line) const;
    NuvexButton* plusButton(int line) const;
    NuvexButton* deleteButton(int line) const;
    NuvexButton* retryButton() const { return m_retryButton; }
    QWidget* body() const { return m_body; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The store reads the server cart; a quiet load keeps the lines on screen meanwhile.
    QCoro::Task<void> loadCart(bool quiet);
    // Says beside a line that its change was made (or its typed quantity refused), in place.
    void showLineNote(const QString& key, const QString& text, bool isError);
    static void setNote(QLabel* note, const QString& text, bool isError, bool dark);
    void notify(const QString& message, bool isError, bool isSuccess) const;
    void cartChanged() const;
    // One change of the server cart and its notice: a failure or refusal is logged after logPrefix
    // and shows errorText with the server's sentence where it sent one (a refusal without one
    // shows refusedText); a confirmed change reloads the lines, tells the opener and shows
    // doneText, beside the line of quietLine when one is given (the lines then stay on screen
    // while they reload). Texts are looked up when the answer is in.
    using CartText = QString (AppLocalizations::*)() const;
    // request sends the change through the store, which takes what the server took.
    QCoro::Task<void> applyCartChange(std::function<QCoro::Task<void>(CartStore&)> request, QString logPrefix,
                                      CartText errorText, CartText refusedText, CartText doneText,
                                      QString quietLine = {});

    // The screen, rebuilt from the state after each change.
    void build();
    // Drawn again in the language and display settings in force, quantities typed and not yet
    // sent kept as typed.
    void redrawKeepingTypedQuantities();
    QWidget* buildHeader(bool dark);
    QWidget* buildCartList(bool dark);
    QWidget* buildRow(const cart::CartLine& line, bool dark, int index);
    QWidget* buildCartItem(const cart::CartLine& line, bool dark, int index);
    QWidget* buildCartItemFallback(const cart::CartLine& line, bool dark);
    // The store told these lines changed: their rows and the subtotal are drawn again when the
    // rows shown are still the store's lines in its order, else the sheet is.
    void onLinesChanged(const QStringList& ids);
    void redrawRow(const QString& id, bool dark);
    void redrawCheckoutSection(bool dark);
    void focusAfterDraw();
    NuvexButton* buildQuantityButton(toolkit::Glyph icon, bool dark, bool enabled, std::function<void()> action,
                                     bool isDeleteButton = false);
    QWidget* buildEmptyCart(bool dark);
    // The failure and its retry: in place of the lines, or above the lines read before.
    QWidget* buildLoadFailure(bool dark, bool overLines);
    QWidget* buildDetailsNotice(bool dark);
    QWidget* buildCheckoutSection(bool dark);

    CartModal m_params;
    QPointer<CartStore> m_store;
    bool m_setUp = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_body = nullptr;
    NuvexButton* m_clearButton = nullptr;
    NuvexButton* m_proceedButton = nullptr;
    NuvexButton* m_retryButton = nullptr;
    QList<QPointer<NuvexButton>> m_minus, m_plus, m_delete;
    QVBoxLayout* m_column = nullptr;           // the sheet's column: header, body, checkout section
    QVBoxLayout* m_listColumn = nullptr;       // the rows, in the store's order
    QStringList m_shownIds;                    // the lines the rows show, in order; empty: no list
    QHash<QString, QPointer<QWidget>> m_rows;  // line id -> its row
    QPointer<QWidget> m_checkoutSection;
    bool m_noticeShown = false;
    int m_wholeDrawsPending = 0;               // loads after which the sheet is drawn whole
    bool m_rebuilding = false;
    QString m_pendingQuantityLine;      // a typed quantity of this line is on its way
    QString m_focusQuantityLine;        // its field had the focus when it was sent
    QPointer<QLineEdit> m_focusAfterBuild;
    QHash<QString, QPointer<QLabel>> m_notes;   // line key -> its note under the controls
    QString m_noteLine, m_noteText;
    bool m_noteIsError = false;
    QTimer* m_noteTimer = nullptr;
};
