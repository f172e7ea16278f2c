/*
 * Shows the cart in a bottom sheet and turns its buttons and quantity fields into requests to the
 * cart store. A change is sent first, then the cart is reloaded, then the result is reported; the
 * store's signal or a whole redraw brings the new lines to the screen. A whole redraw discards the
 * content and draws it from the state fields, while a smaller one replaces a single line, so
 * pointers to widgets hold only until the next draw. Coroutines that touch the sheet after a wait
 * check a QPointer first, because the sheet may have been closed meanwhile.
 */
#include "cart/cart_modal.h"
#include "kit/kit_focus.h"
#include "kit/kit_accessibility.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "cart/cart_images.h"
#include "cart/values/cart_lines.h"
#include "cart/values/cart_store.h"
#include "cart/values/cart_quantity.h"
#include "kit/display_follow.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/display_settings.h"
#include "services/payments_api.h"
#include "toolkit/elided_label.h"
#include "toolkit/language_follow.h"
#include "toolkit/text_scale.h"

namespace {

// Factor on the sheet's timer delays. It is shared by the whole process, so a changed value also
// holds for sheets opened later.
double g_timeScale = 1.0;

// The fraction is cut off: 250 ms at a factor of 0.01 gives 2 ms.
int scaled(int ms) { return int(ms * g_timeScale); }

QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The names tell the theme, not the shade: kGreenDark is the lighter green, drawn on the dark
// theme.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kGreenDark(0x66, 0xBB, 0x6A);
const QColor kRed(0xE5, 0x39, 0x35);

}  // namespace

QCoro::Task<toolkit::PageResult> CartModal::open(QWidget* context, CartModal params) {
    auto* sheet = new CartModalState(std::move(params));
    NuvexSheetOptions options;
    QWidget* window = context ? context->window() : nullptr;
    // In a window 800 pixels high the sheet may take 720. Without a context the option keeps its
    // default.
    if (window)
        options.maxHeight = window->height() * 0.9;
    options.sheetTitle = AppLocalizations::of(context).cartTitle();
    options.recordKey = recordKey();
    return NuvexBottomSheet::show(sheet, context, options);
}

void CartModalState::setTimeScaleForTesting(double factor) { g_timeScale = factor; }

CartModalState::CartModalState(CartModal params, QWidget* parent) : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("cartModal"));
    m_store = CartStore::current();
    // Without a current store the sheet makes one for itself, so the connection below has an
    // object to connect to.
    if (!m_store)
        m_store = new CartStore(this);
    connect(m_store, &CartStore::linesChanged, this, &CartModalState::onLinesChanged);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 8, 0, 12);
    m_root->setSpacing(0);
    // Colours are fixed in the widgets as they are drawn, so a new theme needs a whole redraw.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
    // Drawn now; texts, the tab's title and amounts follow the language and the display settings
    // while the sheet is open.
    toolkit::followLanguage(this, [this] {
        setWindowTitle(AppLocalizations::of(this).cartTitle());
        redrawKeepingTypedQuantities();
    });
    followDisplaySettings(this, [this] {
        // Without settings, the currency, rate and number format handed in by the opener stay in
        // use.
        if (const DisplaySettings* settings = DisplaySettings::current()) {
            m_params.currency = settings->resolvedCurrency();
            m_params.exchangeRate = settings->exchangeRate();
            m_params.numberFormat = settings->resolvedNumberFormat();
        }
        redrawKeepingTypedQuantities();
    });
}

// Works in three steps: remember edited texts and the focused field by line id, rebuild, then put
// them into the new fields. The id is the link between the two sides because build() replaces
// every row widget. A "2.5" typed over a quantity of 1 thus survives a change of language.
void CartModalState::redrawKeepingTypedQuantities() {
    // A quantity typed but not yet sent stays as typed, and its field keeps the focus.
    QHash<QString, QString> typed;
    QString focused;
    int cursor = 0;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // A row whose product did not load has a plain label under this same object name; asking
        // for a QLineEdit leaves it out.
        const QLineEdit* field = it.value() ? it.value()->findChild<QLineEdit*>(QStringLiteral("cartLineQuantity")) : nullptr;
        if (!field)
            continue;
        // Qt sets this flag for edits by the user and clears it in setText, so text the program
        // wrote is not carried over and the new row shows the store's quantity.
        if (field->isModified())
            typed.insert(it.key(), field->text());
        if (field->hasFocus()) {
            focused = it.key();
            cursor = field->cursorPosition();
        }
    }
    build();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        QLineEdit* field = it.value() ? it.value()->findChild<QLineEdit*>(QStringLiteral("cartLineQuantity")) : nullptr;
        if (!field)
            continue;
        if (typed.contains(it.key())) {
            field->setText(typed.value(it.key()));
            // setText has just cleared the flag; without setting it again the next redraw would
            // drop the typed text.
            field->setModified(true);
        }
        if (it.key() == focused) {
            field->setFocus(Qt::OtherFocusReason);
            // Comes last because setText moves the cursor to the end.
            field->setCursorPosition(cursor);
        }
    }
}

CartModalState::~CartModalState() = default;

const cart::CartLines& CartModalState::lines() const {
    // Gives the returned reference something to refer to when there is no store.
    static const cart::CartLines none;
    return m_store ? m_store->lines() : none;
}

// False for an empty cart.
bool CartModalState::someDetailsNotLoaded() const {
    return std::any_of(lines().cbegin(), lines().cend(), [](const cart::CartLine& l) { return !l.detailsLoaded; });
}

void CartModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_setUp)
        return;
    // A widget can be shown more than once; the flag is set before the calls so that the data is
    // asked for once. Both coroutines then run side by side, and the cart does not wait for the
    // payment check.
    m_setUp = true;
    loadCartContents();
    checkPaymentMethods();
}

// ---------------------------------------------------------------------------------------------
// Data

QCoro::Task<void> CartModalState::loadCartContents() { co_await loadCart(false); }

// A load that is not quiet puts the loading view in place of the lines. Both kinds end in the same
// place, whether the store answered or threw, so the loading state is cleared either way.
QCoro::Task<void> CartModalState::loadCart(bool quiet) {
    QPointer<CartModalState> self(this);
    // A quiet reload keeps the lines on screen until the new ones are in.
    if (!quiet) {
        isLoading = true;
        build();
    }
    if (!m_store) {
        isLoading = false;
        build();
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // While the sheet shows no rows it is drawn whole once the store has the lines; otherwise the
    // store's signal redraws the rows that changed.
    const bool wholeSheet = isLoading || loadFailure.has_value() || m_shownIds.isEmpty();
    // A counter and not a flag, because loads can overlap. While it is above zero onLinesChanged
    // returns at once, and the lines are drawn once, by the build() at the end, instead of twice.
    if (wholeSheet)
        ++m_wholeDrawsPending;
    std::optional<failures::LoadFailure> failed;
    try {
        co_await m_store->load({l10n.unknownProduct(), l10n.unknownSeller()},
                               l10n.t(QStringLiteral("failure_cart_not_loaded")));
    } catch (const std::exception& e) {
        qDebug().noquote() << "🛒 Error loading cart: " + printableFailure(e);
        failed = failures::describe(e);
    }
    if (!self)
        co_return;
    // Runs after a failure too, since the exception was caught above; a missed decrement would
    // leave the store's signal ignored for as long as the sheet lives.
    if (wholeSheet)
        --m_wholeDrawsPending;
    // On a failure the lines shown before stay; it is said in their place with a retry.
    loadFailure = failed;
    // After a quiet load that succeeded over visible rows nothing is drawn here, as the store's
    // signal takes care of the changed rows. isLoading is read before it is cleared: another load
    // may have put up the loading view during the wait, and that must be replaced.
    const bool redraw = wholeSheet || isLoading || failed;
    isLoading = false;
    if (redraw)
        build();
}

// On failure paymentMethodsChecked is left as it was, so a sheet that has had no answer yet asks
// again when the buyer presses checkout. The failure is only kept as text here; proceedToCheckout
// shows it.
QCoro::Task<void> CartModalState::checkPaymentMethods() {
    QPointer<CartModalState> self(this);
    try {
        const QList<payments::SavedMethod> methods = co_await payments::fetchSavedMethods();
        if (!self)
            co_return;
        hasPaymentMethods = !methods.isEmpty();
        paymentMethodsChecked = true;
        paymentCheckFailure.clear();
        // Redraws the checkout section with or without the hint about a missing payment method.
        build();
    } catch (const std::exception& e) {
        qDebug().noquote() << "🛒 Payment methods not checked:" << printableFailure(e);
        if (self)
            paymentCheckFailure = failureNotice(AppLocalizations::of(this).errorLoadingPaymentMethods(), e);
    }
}

// The opener shows the message; without a callback it is dropped.
void CartModalState::notify(const QString& message, bool isError, bool isSuccess) const {
    if (m_params.onShowMessage)
        m_params.onShowMessage(message, isError, isSuccess);
}

// Both calls come after the reload that follows an accepted change, not right after the request.
void CartModalState::cartChanged() const {
    if (m_params.onCartChanged)
        m_params.onCartChanged();
}

void CartModalState::setNote(QLabel* note, const QString& text, bool isError, bool dark) {
    // A success gets a check mark in front, so the two kinds of note differ by more than their
    // colour.
    note->setText((isError ? QString() : QStringLiteral("\u2713 ")) + text);
    QPalette pal = note->palette();
    // A note is text: the darker red of the light theme reads at 4.5:1, as the greens do.
    pal.setColor(QPalette::WindowText, isError ? (dark ? QColor(0xEF, 0x53, 0x50) : QColor(0xC6, 0x28, 0x28))
                                               : (dark ? kGreenDark : kGreen));
    note->setPalette(pal);
    note->setVisible(true);
}

// The note is kept in fields as well as in the label, because a redraw replaces the label;
// buildCartItem writes the text into the new one while the fields still hold it.
void CartModalState::showLineNote(const QString& key, const QString& text, bool isError) {
    m_noteLine = key;
    m_noteText = text;
    m_noteIsError = isError;
    // No label exists for a line that has left the screen or is drawn as a fallback.
    if (QLabel* note = m_notes.value(key)) {
        setNote(note, text, isError, !NuvexTheme::isLight(this));
        NuvexAccessibility::announce(note);
    }
    // The note goes after a while; the timer hides the label, the sheet is not rebuilt.
    if (!m_noteTimer) {
        m_noteTimer = new QTimer(this);
        m_noteTimer->setSingleShot(true);
        connect(m_noteTimer, &QTimer::timeout, this, [this] {
            // The label is looked up when the time is over, not captured when the note is shown:
            // the row may have been redrawn in between.
            if (QLabel* shown = m_notes.value(m_noteLine))
                shown->setVisible(false);
            m_noteLine.clear();
            m_noteText.clear();
        });
    }
    // Starting a running timer starts it afresh, so a second note gets its full time.
    m_noteTimer->start(scaled(noteShownMs));
}

// Quantities travel as whole hundredths: 250 stands for 2.5 units. Zero or less becomes a removal,
// with that path's messages and full reload.
QCoro::Task<void> CartModalState::updateQuantity(qint64 productId, qint64 quantityHundredths, qint64 variantIdx) {
    if (quantityHundredths <= 0) {
        co_await removeItem(productId, variantIdx);
        co_return;
    }
    QPointer<CartModalState> self(this);
    const QString key = cart::CartLine::idOf(productId, variantIdx);
    // While this names the line, its field's editingFinished is ignored. Otherwise Enter followed
    // by leaving the field could send the same change twice.
    m_pendingQuantityLine = key;
    std::function<QCoro::Task<void>(CartStore&)> request = [productId, quantityHundredths, variantIdx](CartStore& store) {
        return store.sendQuantity(productId, quantityHundredths, variantIdx);
    };
    // Confirmed quietly beside the line, not with a banner over the window.
    co_await applyCartChange(std::move(request), QStringLiteral("Error updating quantity: "),
                             &AppLocalizations::errorUpdatingQuantity, &AppLocalizations::failedToUpdateQuantity,
                             &AppLocalizations::quantityUpdated, key);
    if (!self)
        co_return;
    // Compared first, because a change to another line may have begun during the wait and its mark
    // must stay.
    if (m_pendingQuantityLine == key)
        m_pendingQuantityLine.clear();
    // Kept until now so that the rows redrawn by the reload could still claim the focus.
    if (m_focusQuantityLine == key)
        m_focusQuantityLine.clear();
}

// No quiet line is named, so success brings a full reload with the loading view and a message
// through the opener; clearCart works the same way. Nothing of the sheet is touched after the
// wait, hence no guard.
QCoro::Task<void> CartModalState::removeItem(qint64 productId, qint64 variantIdx) {
    std::function<QCoro::Task<void>(CartStore&)> request = [productId, variantIdx](CartStore& store) {
        return store.sendRemoval(productId, variantIdx);
    };
    co_await applyCartChange(std::move(request), QStringLiteral("Error removing item: "),
                             &AppLocalizations::errorRemovingItem, &AppLocalizations::failedToRemoveItem,
                             &AppLocalizations::itemRemovedFromCart);
}

QCoro::Task<void> CartModalState::clearCart() {
    std::function<QCoro::Task<void>(CartStore&)> request = [](CartStore& store) { return store.sendClear(); };
    co_await applyCartChange(std::move(request), QStringLiteral("Error clearing cart: "),
                             &AppLocalizations::errorClearingCart, &AppLocalizations::failedToClearCart,
                             &AppLocalizations::cartCleared);
}

// The one path for changes to the cart. The texts come as pointers to AppLocalizations members and
// are called only after the wait, so the message is in the language in use at that moment. A
// quietLine id selects the reload that keeps the rows on screen and the note beside the line.
QCoro::Task<void> CartModalState::applyCartChange(std::function<QCoro::Task<void>(CartStore&)> request, QString logPrefix,
                                                  CartText errorText, CartText refusedText, CartText doneText,
                                                  QString quietLine) {
    QPointer<CartModalState> self(this);
    if (!m_store)
        co_return;
    bool refusedWithoutSentence = false;
    // Both handlers store the exception here, so it can be reported in one place, after the check
    // that the sheet still exists.
    std::exception_ptr failure;
    try {
        // The store takes what the server took.
        co_await request(*m_store);
    } catch (const cart::ChangeRefused& e) {
        qDebug().noquote() << logPrefix + printableFailure(e);
        // Only a refusal can tell that the server gave no sentence of its own; refusedText then
        // stands in for it.
        refusedWithoutSentence = e.withoutSentence();
        failure = std::current_exception();
    } catch (const std::exception& e) {
        qDebug().noquote() << logPrefix + printableFailure(e);
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The screen's words and the server's sentence, never the operation's own text.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        notify(failureNotice((l10n.*errorText)(), failure, refusedWithoutSentence ? (l10n.*refusedText)() : QString()),
               true, false);
        // A typed quantity the server did not take goes back to the line's own.
        if (!quietLine.isEmpty()) {
            if (m_rows.contains(quietLine))
                redrawRow(quietLine, !NuvexTheme::isLight(this));
            else
                build();
        }
        co_return;
    }
    // The reload then reads the cart as the server holds it.
    if (!quietLine.isEmpty()) {
        // The order matters: the reload may replace the row, so the note is set afterwards, on the
        // label that is then on screen.
        co_await loadCart(true);
        if (!self)
            co_return;
        cartChanged();
        showLineNote(quietLine, (AppLocalizations::of(this).*doneText)(), false);
    } else {
        co_await loadCartContents();
        if (!self)
            co_return;
        cartChanged();
        notify((AppLocalizations::of(this).*doneText)(), false, true);
    }
}

Money CartModalState::calculateSubtotal() const {
    // Each line is rounded to the cent once, as its order will be; the subtotal is their sum. A
    // line whose product could not be loaded counts at the price the cart holds, as its row shows.
    Money total;
    for (const cart::CartLine& line : lines())
        if (line.quantity)   // else refused at checkout, never counted as 1
            total += line.unitPrice.times(*line.quantity);
    return total;
}

// Units are not looked at: 2.5 kg and 3 lb give 5.5. A quantity that cannot be read adds 0.
double CartModalState::getTotalItemCount() const {
    double count = 0;
    for (const cart::CartLine& line : lines())
        count += line.quantity.value_or(0);
    return count;
}

// Empty text means checkout may go on. Products that did not load are reported before unreadable
// quantities, and of those the first line in cart order is named.
QString CartModalState::checkoutRefusal() const {
    if (someDetailsNotLoaded())
        return AppLocalizations::of(this).t(QStringLiteral("cart_products_not_loaded_checkout"));
    for (const cart::CartLine& line : lines())
        if (!line.quantity)
            return checkout::unreadableQuantityMessage(line.name);
    return {};
}

// The display currency exists only in the text; the amounts handed to checkout stay as the cart
// holds them.
QString CartModalState::formatCurrency(const Money& amount) const {
    return cart::formatMoney(amount, m_params.currency, m_params.exchangeRate, m_params.numberFormat);
}

QCoro::Task<void> CartModalState::proceedToCheckout() {
    // A second press while the first is still being handled does nothing.
    if (isProcessing)
        co_return;
    // Checked before the payment methods, so a cart that cannot be ordered is refused without
    // waiting for the network.
    if (const QString refusal = checkoutRefusal(); !refusal.isEmpty()) {
        notify(refusal, true, false);
        co_return;
    }
    if (!paymentMethodsChecked) {
        // A press before the check has answered waits for it instead of refusing a buyer who has a card.
        QPointer<CartModalState> self(this);
        isProcessing = true;
        // Draws the button without an action for as long as the check runs.
        build();
        co_await checkPaymentMethods();
        if (!self)
            co_return;
        // Cleared for both ways on: a refusal needs the button to work again, and a checkout sets
        // the flag anew below.
        isProcessing = false;
        // Still unset after the wait means the check failed; its stored sentence is shown, or the
        // general one if there is none.
        if (!paymentMethodsChecked) {
            build();
            notify(paymentCheckFailure.isEmpty() ? AppLocalizations::of(this).errorLoadingPaymentMethods()
                                                 : paymentCheckFailure,
                   true, false);
            co_return;
        }
    }
    if (!hasPaymentMethods) {
        // A refusal, not a success: it shows as an error.
        notify(AppLocalizations::of(this).t(QStringLiteral("add_payment_method_first")), true, false);
        co_return;
    }
    isProcessing = true;
    build();
    // Lines, subtotal, theme and callback are copied before the sheet is hidden, because the
    // delayed call runs when the sheet may no longer exist.
    const cart::CartLines handed = lines();
    const Money subtotal = calculateSubtotal();
    const bool dark = !NuvexTheme::isLight(this);
    const auto onCheckout = m_params.onCheckout;
    NuvexBottomSheet::hide(this);
    // The checkout opens in the cart's place once the cart has gone; the timer is not the sheet's.
    QTimer::singleShot(scaled(checkoutDelayMs), QCoreApplication::instance(), [onCheckout, dark, handed, subtotal] {
        if (onCheckout)
            onCheckout(dark, handed, subtotal);
    });
    // With the sheet as its context, this timer does not fire once the sheet is destroyed. If the
    // sheet is still there, the button is given back.
    QTimer::singleShot(scaled(processingResetMs), this, [this] {
        isProcessing = false;
        build();
    });
}

// ---------------------------------------------------------------------------------------------
// Screen

NuvexButton* CartModalState::minusButton(int line) const { return line < m_minus.size() ? m_minus[line].data() : nullptr; }
NuvexButton* CartModalState::plusButton(int line) const { return line < m_plus.size() ? m_plus[line].data() : nullptr; }
// Gives null for a line drawn as a fallback: that card has its own delete button, which is not
// entered in this list.
NuvexButton* CartModalState::deleteButton(int line) const {
    return line < m_delete.size() ? m_delete[line].data() : nullptr;
}

void CartModalState::build() {
    // The old screen may hold the button whose tap runs this: it goes once the tap has returned.
    // Hiding it takes the focus from a quantity field, which is no edit of the buyer's.
    m_rebuilding = true;
    // The fields cleared from here on point into the old content. They must be empty before the
    // new rows are built, since building a row fills the maps and lists again.
    m_notes.clear();
    m_focusAfterBuild = nullptr;
    if (m_content) {
        m_content->hide();
        // Taken out of the layout right away, because deleteLater leaves the widget alive until
        // control is back in the event loop.
        m_root->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_clearButton = nullptr;
    m_proceedButton = nullptr;
    m_retryButton = nullptr;
    m_body = nullptr;
    m_minus.clear();
    m_plus.clear();
    m_delete.clear();
    m_rows.clear();
    m_shownIds.clear();
    m_listColumn = nullptr;
    m_checkoutSection = nullptr;
    m_noticeShown = false;

    const bool dark = !NuvexTheme::isLight(this);
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader(dark));
    // The order of the cases matters: loading hides everything else, a failure without lines comes
    // next, then the lines. The empty view is left for a cart with neither lines nor a failure.
    if (isLoading) {
        auto* holder = new QWidget(m_content);
        auto* h = new QVBoxLayout(holder);
        h->addStretch(1);
        h->addWidget(new GranivoLoadingIndicator(80, holder), 0, Qt::AlignCenter);
        h->addStretch(1);
        m_body = holder;
        m_body->setObjectName(QStringLiteral("cartLoading"));
    } else if (loadFailure && lines().isEmpty()) {
        // Never "Your cart is empty" for a cart that did not load.
        m_body = buildLoadFailure(dark, false);
        m_body->setObjectName(QStringLiteral("cartLoadFailed"));
    } else if (!lines().isEmpty()) {
        if (loadFailure) {
            // A reload that failed: said above the lines read before, which stay.
            QWidget* failure = buildLoadFailure(dark, true);
            failure->setObjectName(QStringLiteral("cartLoadFailed"));
            column->addWidget(failure);
        }
        // Remembered so that onLinesChanged can tell when the notice has to appear or go.
        m_noticeShown = someDetailsNotLoaded();
        if (m_noticeShown)
            column->addWidget(buildDetailsNotice(dark));
        m_body = buildCartList(dark);
        m_body->setObjectName(QStringLiteral("cartList"));
    } else {
        m_body = buildEmptyCart(dark);
        m_body->setObjectName(QStringLiteral("cartEmpty"));
    }
    // The stretch gives the body the spare height and keeps the checkout section at the bottom.
    column->addWidget(m_body, 1);
    // After a failed reload the earlier lines stay visible but cannot be checked out until a load
    // succeeds.
    if (!isLoading && !loadFailure && !lines().isEmpty()) {
        m_checkoutSection = buildCheckoutSection(dark);
        column->addWidget(m_checkoutSection);
    }
    m_root->addWidget(m_content);
    m_content->show();
    m_rebuilding = false;
    focusAfterDraw();
    // The loading view has no fields, so the wish for focus is kept through it and used by the
    // draw that follows.
    if (!isLoading)
        m_focusQuantityLine.clear();
}

void CartModalState::focusAfterDraw() {
    // The field typed into keeps the focus across the redraw its change brought.
    if (m_focusAfterBuild) {
        m_focusAfterBuild->setFocus(Qt::OtherFocusReason);
        // With the whole text selected, the next digit typed replaces the old quantity.
        m_focusAfterBuild->selectAll();
    }
    m_focusAfterBuild = nullptr;
}

// Redraws as little as it can: the rows named in ids when the list keeps its shape, otherwise the
// whole sheet.
void CartModalState::onLinesChanged(const QStringList& ids) {
    // A load under way will draw the whole sheet when it ends, and these lines with it.
    if (m_wholeDrawsPending > 0)
        return;
    // The comparison below minds the order: the ids "a, b" against "b, a" count as a change and
    // lead to a whole redraw.
    QStringList now;
    for (const cart::CartLine& line : lines())
        now << line.id();
    // Lines that came, went or moved, or a notice to show or take away: the sheet is drawn again.
    if (isLoading || loadFailure || m_shownIds.isEmpty() || now != m_shownIds || someDetailsNotLoaded() != m_noticeShown) {
        build();
        return;
    }
    const bool dark = !NuvexTheme::isLight(this);
    for (const QString& id : ids)
        redrawRow(id, dark);
    // Redrawn for a change to any line, since the subtotal and the units sum over all of them.
    redrawCheckoutSection(dark);
}

// Replaces one row in its place, so the scroll position and the other rows' fields are left alone.
// It does nothing when the line is not on screen or no longer in the store.
void CartModalState::redrawRow(const QString& id, bool dark) {
    const int index = int(m_shownIds.indexOf(id));
    const cart::CartLine* line = m_store ? m_store->line(id) : nullptr;
    // Read before buildRow, which files the new row under the same id.
    QWidget* old = m_rows.value(id);
    if (index < 0 || !line || !old || !m_listColumn)
        return;
    // Hiding the old row takes the focus from its quantity field, which is no edit of the buyer's;
    // it goes once a tap it may be running has returned.
    m_rebuilding = true;
    m_focusAfterBuild = nullptr;
    // Removed here because a row drawn as a fallback enters no label, and the map would keep
    // pointing at the old one.
    m_notes.remove(id);
    QWidget* row = buildRow(*line, dark, index);
    // The layout hands back the old row's item; the new row takes its place among the children too,
    // so that the rows keep their order for whatever walks them.
    delete m_listColumn->replaceWidget(old, row);
    row->stackUnder(old);
    old->hide();
    old->deleteLater();
    row->show();
    m_rebuilding = false;
    focusAfterDraw();
}

// The same exchange as in redrawRow: build the new section, swap it in the layout, keep its place
// among the children, then hide the old one and delete it later.
void CartModalState::redrawCheckoutSection(bool dark) {
    QWidget* old = m_checkoutSection;
    if (!old || !m_column)
        return;
    m_proceedButton = nullptr;
    QWidget* section = buildCheckoutSection(dark);
    delete m_column->replaceWidget(old, section);
    section->stackUnder(old);
    old->hide();
    old->deleteLater();
    section->show();
    m_checkoutSection = section;
}

QWidget* CartModalState::buildHeader(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* header = new QWidget(m_content);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(10);
    row->addWidget(new NuvexIcon(toolkit::Glyph::Cart, 28, ink, header));
    auto* title = new toolkit::ElidedLabel(l10n.shoppingCart(), header);
    title->setObjectName(QStringLiteral("cartTitle"));
    NuvexAccessibility::markHeading(title);
    title->setStyle(toolkit::TextStyle{28, 800, {}}, ink);
    row->addWidget(title, 1);
    // Offered only for lines that were read without a failure.
    if (!lines().isEmpty() && !loadFailure) {
        // As wide as its label (the kit's own default is a fixed 200): the kit's label style plus
        // its side padding.
        const QString label = l10n.clearAll();
        // A label 60.3 wide gives 60.3 + 36 + 8 = 104.3, which is rounded up to 105 below so that
        // the text is not cut.
        const qreal width =
            QFontMetricsF(toolkit::scaledFont(this, toolkit::TextStyle{13, 600, -0.2})).horizontalAdvance(label) + 2 * 18 + 8;
        m_clearButton = new NuvexButton({.label = label,
                                         .onPressed = [this] { clearCart(); },
                                         .width = std::ceil(width),
                                         .height = 40},
                                        header);
        m_clearButton->setObjectName(QStringLiteral("cartClearAll"));
        row->addWidget(m_clearButton);
    }
    return header;
}

QWidget* CartModalState::buildCartList(bool dark) {
    auto* area = new QScrollArea(m_content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(area);
    auto* list = new QWidget(area);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(16);
    // Kept so that redrawRow can exchange a single row in this layout.
    m_listColumn = column;
    int index = 0;
    for (const cart::CartLine& line : lines()) {
        column->addWidget(buildRow(line, dark, index));
        // The ids stand in drawing order, so a position here is also the row's index in the button
        // lists.
        m_shownIds << line.id();
        ++index;
    }
    // Takes the spare height, so a few rows stay together at the top.
    column->addStretch(1);
    area->setWidget(list);
    // Must follow setWidget, which turns automatic filling on for the widget it is given; switched
    // off, the sheet's own background shows through.
    list->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// Shared by whole and single redraws. Filing the row under its id replaces the earlier entry, and
// a line can change between the full card and the fallback when its details load.
QWidget* CartModalState::buildRow(const cart::CartLine& line, bool dark, int index) {
    QWidget* row = line.detailsLoaded ? buildCartItem(line, dark, index) : buildCartItemFallback(line, dark);
    m_rows.insert(line.id(), row);
    return row;
}

QWidget* CartModalState::buildCartItem(const cart::CartLine& line, bool dark, int index) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    const QColor soft = NuvexTheme::withOpacity(ink, 0.6);
    // Copied out for the lambdas below: the line belongs to the store and may be replaced by a
    // reload while the buttons still exist.
    const qint64 productId = line.productId;
    const qint64 variantIdx = line.variantIdx;
    const std::optional<double> readQuantity = line.quantity;
    const double quantity = readQuantity.value_or(0);
    const Money price = line.unitPrice;

    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* tile = new CartImageTile(line.image,
                                   {.size = 60,
                                    .radius = 12,
                                    .emptyGlyph = cart_icons::bag(),
                                    .brokenGlyph = cart_icons::photo(),
                                    .payload = CartImageTile::DataUrlPayload::AfterFirstComma,
                                    .background = NuvexTheme::withOpacity(ink, 0.06)},
                                   inner);
    tile->setObjectName(QStringLiteral("cartImage"));
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QString name = line.name;
    // Two lines show no more than a few hundred characters; a wrapped label lays out all it holds,
    // on every paint (a name of pages took seconds).
    constexpr qsizetype kShownNameChars = 300;
    if (name.size() > kShownNameChars) {
        // One place is left for the ellipsis: 299 characters and the sign make 300.
        qsizetype kept = kShownNameChars - 1;
        // The last kept character may be the first half of a surrogate pair. Its other half would
        // be cut away, so it is dropped too and 298 characters stay.
        if (name.at(kept - 1).isHighSurrogate()) --kept;
        name = name.left(kept) + QChar(0x2026);
    }
    auto* nameLabel = textLabel(name, 16, 600, ink, inner);
    nameLabel->setObjectName(QStringLiteral("cartLineName"));
    nameLabel->setWordWrap(true);
    // Room for two lines of text; a longer name is cut off below them.
    nameLabel->setMaximumHeight(QFontMetrics(nameLabel->font()).lineSpacing() * 2 + 2);
    texts->addWidget(nameLabel);
    // A line without a unit is shown in kilograms, in the price, beside the field and in the
    // field's spoken name alike.
    const QString unitName = line.unit.isEmpty() ? QStringLiteral("kg") : line.unit;
    auto* unitPrice = textLabel(formatCurrency(price) + QStringLiteral(" / ") + unitName, 14, 400, soft, inner);
    unitPrice->setObjectName(QStringLiteral("cartLineUnitPrice"));
    texts->addWidget(unitPrice);
    auto* lineTotal = textLabel(readQuantity ? l10n.totalWithAmount(cart::formatLineTotal(price, quantity, m_params.currency, m_params.exchangeRate, m_params.numberFormat))
                                             : l10n.t(QStringLiteral("quantity_cannot_be_read")),
                                14, 700, readQuantity ? ink : kRed, inner);
    lineTotal->setObjectName(QStringLiteral("cartLineTotal"));
    texts->addWidget(lineTotal);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    // At 1 or less the minus button is disabled; taking the line out is left to the delete button.
    const bool canLower = readQuantity && quantity > 1;
    // The step starts from the quantity at the time of drawing. After an accepted change the
    // redrawn row brings a button that knows the new one.
    auto* minus = buildQuantityButton(toolkit::Glyph::Minus, dark, canLower, [this, productId, quantity, variantIdx] {
        updateQuantity(productId, cart::hundredthsAfterStep(quantity, -1), variantIdx);
    });
    minus->setObjectName(QStringLiteral("cartMinus"));
    minus->setAccessibleName(AppLocalizations::of(inner).a11yDecreaseQuantity());
    controls->addWidget(minus);
    // The quantity is typed in the line's unit; Enter or leaving the field sends it.
    auto* qty = new QLineEdit(readQuantity ? cart::quantityText(quantity, m_params.numberFormat) : QStringLiteral("?"), inner);
    qty->setObjectName(QStringLiteral("cartLineQuantity"));
    qty->setAlignment(Qt::AlignCenter);
    qty->setFont(toolkit::scaledFont(inner, toolkit::TextStyle{15, 700, {}}));
    // At least 72 wide, more for long numbers: a text of 60 gives 88.
    qty->setFixedWidth(std::max(72, QFontMetrics(qty->font()).horizontalAdvance(qty->text()) + 28));
    qty->setFixedHeight(36);
    qty->setEnabled(readQuantity.has_value());
    qty->setAccessibleName(l10n.quantity() + QStringLiteral(" (") + unitName + QLatin1Char(')'));
    {
        QPalette pal = qty->palette();
        pal.setColor(QPalette::Text, ink);
        pal.setColor(QPalette::Base, NuvexTheme::withOpacity(ink, dark ? 0.10 : 0.05));
        qty->setPalette(pal);
    }
    const QString key = line.id();
    // Enter and losing the focus both end here. Three cases are passed over: a redraw that is just
    // hiding the field, a field already hidden and waiting for deletion, and a line whose change
    // is still under way.
    connect(qty, &QLineEdit::editingFinished, this, [this, qty, productId, variantIdx, quantity, key] {
        if (m_rebuilding || !qty->isVisible() || m_pendingQuantityLine == key)
            return;
        const std::optional<qint64> typed = cart::typedQuantityHundredths(qty->text(), m_params.numberFormat);
        // The refused text stays in the field so that it can be corrected; nothing is sent.
        if (!typed) {
            showLineNote(key, AppLocalizations::of(this).invalidQuantity(), true);
            return;
        }
        // Compared in rounded hundredths because doubles are not exact: 0.29 * 100 is slightly
        // below 29, and llround makes it 29. An unchanged number is not sent; the field only goes
        // back to the usual way of writing it.
        if (*typed == qint64(std::llround(quantity * 100.0))) {
            qty->setText(cart::quantityText(quantity, m_params.numberFormat));
            return;
        }
        // After Enter the field still has the focus and its successor gets it back. After leaving
        // the field the id is cleared, so the redraw does not pull the focus away from where the
        // buyer went.
        m_focusQuantityLine = qty->hasFocus() ? key : QString();
        updateQuantity(productId, *typed, variantIdx);
    });
    controls->addWidget(qty);
    auto* unitLabel = textLabel(unitName, 14, 600, soft, inner);
    unitLabel->setObjectName(QStringLiteral("cartLineUnit"));
    controls->addWidget(unitLabel);
    // Available for every quantity that can be read, also below 1, where minus is not.
    auto* plus = buildQuantityButton(toolkit::Glyph::Plus, dark, readQuantity.has_value(), [this, productId, quantity, variantIdx] {
        updateQuantity(productId, cart::hundredthsAfterStep(quantity, 1), variantIdx);
    });
    plus->setObjectName(QStringLiteral("cartPlus"));
    plus->setAccessibleName(AppLocalizations::of(inner).a11yIncreaseQuantity());
    controls->addWidget(plus);
    controls->addStretch(1);
    // Enabled even when the quantity cannot be read, so such a line can still be taken out of the
    // cart.
    auto* del = buildQuantityButton(
        toolkit::Glyph::Trash, dark, true, [this, productId, variantIdx] { removeItem(productId, variantIdx); }, true);
    del->setObjectName(QStringLiteral("cartDelete"));
    del->setAccessibleName(l10n.remove());
    controls->addWidget(del);
    texts->addLayout(controls);
    // Where a change of this line is confirmed, or a typed quantity refused, in place.
    auto* note = textLabel(QString(), 13, 600, dark ? kGreenDark : kGreen, inner);
    note->setObjectName(QStringLiteral("cartLineNote"));
    note->setVisible(false);
    m_notes.insert(key, note);
    // A row redrawn while its note is still showing gets the note again.
    if (m_noteLine == key && !m_noteText.isEmpty())
        setNote(note, m_noteText, m_noteIsError, dark);
    texts->addWidget(note);
    row->addLayout(texts, 1);
    // Only noted here; focusAfterDraw gives the focus once the row is in place and shown, as a
    // hidden widget cannot hold it.
    if (m_focusQuantityLine == key)
        m_focusAfterBuild = qty;

    // The lists grow up to this row's index. With a fallback at 0 and this row at 1 they get two
    // entries, the first left null. A single redraw finds its place already there and overwrites
    // it.
    if (m_minus.size() <= index) {
        m_minus.resize(index + 1);
        m_plus.resize(index + 1);
        m_delete.resize(index + 1);
    }
    m_minus[index] = minus;
    m_plus[index] = plus;
    m_delete[index] = del;

    auto* card = new NuvexCard(inner, {.padding = QMarginsF(12, 12, 12, 12),
                                       .color = NuvexTheme::withOpacity(ink, dark ? 0.08 : 0.04),
                                       .borderRadius = NuvexBorderRadius::circular(16)});
    card->setObjectName(QStringLiteral("cartLine"));
    return card;
}

// There is no quantity field and there are no step buttons here, so deleting is the one change
// this row offers.
QWidget* CartModalState::buildCartItemFallback(const cart::CartLine& line, bool dark) {
    // The product could not be loaded: the line as the cart holds it, kept and removable.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    const qint64 productId = line.productId;
    const qint64 variantIdx = line.variantIdx;
    const std::optional<double> quantity = line.quantity;
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The empty source leaves the tile in its empty state, which draws the bag; the unset
    // background gives the theme's tint.
    row->addWidget(new CartImageTile({}, {.size = 60, .radius = 12, .emptyGlyph = cart_icons::bag(), .brokenGlyph = cart_icons::bag(),
                                          .payload = CartImageTile::DataUrlPayload::AfterFirstComma, .background = {}},
                                     inner));
    auto* texts = new QVBoxLayout;
    auto* name = textLabel(line.name.isEmpty() ? l10n.unknownProduct() : line.name, 16, 600, ink, inner);
    name->setObjectName(QStringLiteral("cartLineName"));
    texts->addWidget(name);
    const Money price = line.unitPrice;
    // A price of zero or less is left out altogether.
    if (price.isPositive()) {
        auto* unitPrice = textLabel(formatCurrency(price) + QStringLiteral(" / ") + line.unit,
                                    14, 400, NuvexTheme::withOpacity(ink, 0.6), inner);
        unitPrice->setObjectName(QStringLiteral("cartLineUnitPrice"));
        texts->addWidget(unitPrice);
    }
    auto* note = textLabel(l10n.t(QStringLiteral("details_not_loaded")), 13, 400, NuvexTheme::withOpacity(ink, 0.6), inner);
    note->setObjectName(QStringLiteral("cartLineNotLoaded"));
    texts->addWidget(note);
    row->addLayout(texts, 1);
    auto* qty = textLabel(l10n.qtyWithCount(quantity ? cart::formatQuantity(*quantity) : QStringLiteral("?")), 14, 600, ink, inner);
    qty->setObjectName(QStringLiteral("cartLineQuantity"));
    row->addWidget(qty);
    auto* del = buildQuantityButton(
        toolkit::Glyph::Trash, dark, true, [this, productId, variantIdx] { removeItem(productId, variantIdx); }, true);
    del->setObjectName(QStringLiteral("cartDelete"));
    del->setAccessibleName(l10n.remove());
    row->addWidget(del);
    auto* card = new NuvexCard(inner, {.padding = QMarginsF(12, 12, 12, 12),
                                       .color = NuvexTheme::withOpacity(ink, dark ? 0.08 : 0.04),
                                       .borderRadius = NuvexBorderRadius::circular(16)});
    card->setObjectName(QStringLiteral("cartLineFallback"));
    return card;
}

NuvexButton* CartModalState::buildQuantityButton(toolkit::Glyph icon, bool dark, bool enabled, std::function<void()> action,
                                                 bool isDeleteButton) {
    const QColor ink = dark ? Qt::white : Qt::black;
    QColor color = isDeleteButton ? NuvexTheme::withOpacity(kRed, 0.8) : ink;
    // Applied after the choice of colour, so a disabled delete button would lose its red as well.
    if (!enabled)
        color = NuvexTheme::withOpacity(ink, 0.25);
    // The kit draws a disabled box at a fixed opacity of its fill; the page colour keeps it faint.
    std::optional<QColor> fill;
    if (!enabled)
        fill = dark ? QColor(Qt::black) : QColor(Qt::white);
    // A disabled button is one with an empty function: the action is dropped, not merely ignored.
    return new NuvexButton({.onPressed = enabled ? std::move(action) : std::function<void()>{},
                            .backgroundColor = fill,
                            .foregroundColor = color,
                            .icon = icon,
                            .isSecondary = true,
                            .width = 36,
                            .height = 36,
                            .padding = QMarginsF(0, 0, 0, 0),
                            .borderRadius = NuvexBorderRadius::circular(12)});
}

QWidget* CartModalState::buildEmptyCart(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* view = new QWidget(m_content);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new NuvexIcon(toolkit::Glyph::Cart, 80, NuvexTheme::withOpacity(ink, 0.35), view), 0, Qt::AlignHCenter);
    auto* text = textLabel(l10n.yourCartIsEmpty(), 18, 500, NuvexTheme::withOpacity(ink, 0.7), view);
    text->setObjectName(QStringLiteral("cartEmptyText"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    return view;
}

// Has two shapes. Without lines it fills the body, centred between two stretches. Over lines it is
// a compact block above the list, and its text is announced, because it appears while the buyer is
// looking at something else.
QWidget* CartModalState::buildLoadFailure(bool dark, bool overLines) {
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* view = new QWidget(m_content);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(12);
    if (!overLines)
        column->addStretch(1);
    auto* text = textLabel(loadFailure ? loadFailure->sentence : QString(), 17, 600, ink, view);
    text->setObjectName(QStringLiteral("cartLoadFailedText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    m_retryButton = new NuvexButton({.label = AppLocalizations::of(this).tryAgain(),
                                     // Over lines, quietly: they stay on screen while the cart is read.
                                     .onPressed = [this, overLines] { loadCart(overLines); },
                                     .width = 160,
                                     .height = 44},
                                    view);
    m_retryButton->setObjectName(QStringLiteral("cartRetry"));
    column->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    if (!overLines)
        column->addStretch(1);
    else
        NuvexAccessibility::announce(text);
    return view;
}

QWidget* CartModalState::buildDetailsNotice(bool dark) {
    const QColor ink = dark ? Qt::white : Qt::black;
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* text = textLabel(AppLocalizations::of(this).t(QStringLiteral("cart_product_details_not_loaded")),
                           13, 500, ink, inner);
    text->setObjectName(QStringLiteral("cartDetailsNoticeText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // This retry is not quiet: the loading view replaces the lines until the products are read
    // again. When a failed reload is shown above, m_retryButton ends up naming this button, which
    // is built later.
    m_retryButton = new NuvexButton({.label = AppLocalizations::of(this).tryAgain(),
                                     .onPressed = [this] { loadCartContents(); },
                                     .width = 120,
                                     .height = 36},
                                    inner);
    m_retryButton->setObjectName(QStringLiteral("cartRetry"));
    row->addWidget(m_retryButton);
    auto* card = new NuvexCard(inner, {.padding = QMarginsF(12, 10, 12, 10),
                                       .margin = QMarginsF(20, 0, 20, 0),
                                       .color = NuvexTheme::withOpacity(kRed, dark ? 0.18 : 0.10),
                                       .borderRadius = NuvexBorderRadius::circular(14)});
    card->setObjectName(QStringLiteral("cartDetailsNotice"));
    return card;
}

// Everything here is worked out afresh from the lines, so the section has to be built after the
// store has taken a change.
QWidget* CartModalState::buildCheckoutSection(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = dark ? Qt::white : Qt::black;
    const Money subtotal = calculateSubtotal();
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* units = new QHBoxLayout;
    // What the subtotal buys in its units ("12.5 kg, 3 lb"); kilograms and pounds are not added up.
    const QString bought = cart::quantitiesByUnit(lines(), m_params.numberFormat);
    auto* unitsLabel = textLabel(bought.isEmpty() ? l10n.subtotal() : l10n.subtotal() + QStringLiteral(" (") + bought + QLatin1Char(')'),
                                 16, 400, NuvexTheme::withOpacity(ink, 0.7), inner);
    unitsLabel->setObjectName(QStringLiteral("cartUnits"));
    units->addWidget(unitsLabel, 1);
    auto* subtotalLabel = textLabel(formatCurrency(subtotal), 16, 500, ink, inner);
    subtotalLabel->setObjectName(QStringLiteral("cartSubtotal"));
    units->addWidget(subtotalLabel);
    column->addLayout(units);

    auto* total = new QHBoxLayout;
    total->addWidget(textLabel(l10n.total(), 18, 700, ink, inner), 1);
    // The same amount as the subtotal: the cart itself adds nothing to it.
    auto* totalLabel = textLabel(formatCurrency(subtotal), 24, 800, dark ? kGreenDark : kGreen, inner);
    totalLabel->setObjectName(QStringLiteral("cartTotal"));
    total->addWidget(totalLabel);
    column->addLayout(total);

    // Shown only once the check has answered that there is no payment method. While it is running,
    // or after it failed, nothing is claimed. The button below stays active, and a press is then
    // refused with a message.
    if (paymentMethodsChecked && !hasPaymentMethods) {
        auto* hint = new QWidget(inner);
        hint->setObjectName(QStringLiteral("cartPaymentHint"));
        auto* h = new QHBoxLayout(hint);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(new NuvexIcon(cart_icons::creditCard(), 16, NuvexTheme::withOpacity(ink, 0.6), hint), 0, Qt::AlignTop);
        auto* text = textLabel(l10n.noPaymentMethodDescription(), 12, 400,
                               NuvexTheme::withOpacity(ink, 0.6), hint);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        h->addWidget(text, 1);
        column->addWidget(hint);
    }

    // While a press is being handled the button gets an empty action; the redraw after it gives
    // the action back.
    m_proceedButton = new NuvexButton({.label = l10n.proceedToCheckout(),
                                       .onPressed = isProcessing ? std::function<void()>{} : [this] { proceedToCheckout(); },
                                       .width = NuvexButton::unboundedWidth,
                                       .height = 56},
                                      inner);
    m_proceedButton->setObjectName(QStringLiteral("cartProceed"));
    NuvexFocus::setFirstFocus(m_proceedButton);   // the sheet opens with the focus on its main action
    // Heard with the press: what the cart comes to.
    m_proceedButton->setAccessibleDescription(l10n.totalWithAmount(formatCurrency(subtotal)));
    column->addWidget(m_proceedButton);

    auto* card = new NuvexCard(inner, {.padding = QMarginsF(24, 24, 24, 24),
                                       .margin = QMarginsF(20, 0, 20, 0),
                                       .color = NuvexTheme::withOpacity(ink, dark ? 0.08 : 0.04),
                                       .borderRadius = NuvexBorderRadius::circular(20)});
    card->setObjectName(QStringLiteral("cartCheckoutSection"));
    return card;
}
