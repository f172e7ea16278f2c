// The checkout sheet: its state, what it loads when it opens, and the frame of the two steps
// (header, step indicator, step pages, bottom bar, order summary and group card).

#include "checkout/checkout_modal.h"
#include "kit/kit_focus.h"
#include "kit/kit_accessibility.h"

#include <algorithm>
#include <utility>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "cart/values/cart_lines.h"
#include "cart/values/cart_store.h"
#include "checkout/card_widgets.h"
#include "cart/values/cart_quantity.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "services/payment_requests.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "utils/number_formatters.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/profile_api.h"
#include "services/record_readers.h"
#include "services/display_settings.h"
#include "kit/display_follow.h"
#include "toolkit/language_follow.h"
#include "toolkit/animation.h"

using namespace checkout_ui;
using checkout_ui::Icon;

// Creates the sheet's state from the parameters and hands it to the bottom sheet, whose task ends
// with the page's result. The height limit is 90 percent of the window, for example 900 px of
// 1000, and is left at its default when there is no context to take a window from.
QCoro::Task<toolkit::PageResult> CheckoutModal::open(QWidget* context, CheckoutModal params) {
    auto* sheet = new CheckoutModalState(std::move(params));
    NuvexSheetOptions options;
    QWidget* window = context ? context->window() : nullptr;
    if (window)
        options.maxHeight = window->height() * 0.9;
    options.sheetTitle = AppLocalizations::of(context).checkout();
    options.recordKey = recordKey();
    return NuvexBottomSheet::show(sheet, context, options);
}

// Prepares the controllers, the root layout and the subscriptions, but requests nothing from the
// server. The loading starts with the first showEvent(), so a state that is built and not shown
// makes no requests.
CheckoutModalState::CheckoutModalState(CheckoutModal params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("checkoutModal"));
    // The list holds the addresses of the member pointers, so that one loop can fill them. Each
    // controller gets the state as its parent and is destroyed with it. A new text field needs its
    // controller added here before anything reads it.
    for (NuvexTextController** c :
         {&cardNumberController, &expiryDateController, &cvvController, &cardholderNameController,
          &businessNameController, &taxIdController, &streetController, &houseNumberController,
          &postalCodeController, &cityController, &countryController, &phoneController, &emailController,
          &dunsNumberController})
        *c = new NuvexTextController(QString(), this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
    // There may be no current store. The sheet then keeps the lines it was opened with, and the
    // methods that use m_store test it first.
    m_store = CartStore::current();
    if (m_store) {
        connect(m_store, &CartStore::linesOrdered, this, &CheckoutModalState::onLinesOrdered);
        connect(m_store, &CartStore::linesChanged, this, [this] { followCart(); });
    }
    // The card picture and the charge line follow what is typed in the card sheet; queued, so a
    // rebuild never runs inside the field's own edit.
    for (NuvexTextController* c : {cardNumberController, expiryDateController})
        connect(c, &NuvexTextController::textChanged, this, [this] {
            // Only the payment step shows what is typed, so edits made elsewhere rebuild nothing.
            // The flag is shared with queueBuild(): several edits before the timer fires lead to
            // one rebuild.
            if (currentStep == 1 && !m_rebuildQueued) {
                m_rebuildQueued = true;
                QTimer::singleShot(0, this, [this] { m_rebuildQueued = false; build(); });
            }
        }, Qt::QueuedConnection);
    // Drawn now; texts, the tab's title and amounts follow the language and the display settings
    // while the sheet is open. The typed fields and the step are the state's and stay.
    toolkit::followLanguage(this, [this] {
        setWindowTitle(AppLocalizations::of(this).checkout());
        build();
    });
    followDisplaySettings(this, [this] {
        // The parameters hold their own copy of the number format, and formatCurrency() reads that
        // copy. It must be renewed before build(), or the amounts would be drawn in the old
        // format.
        if (const DisplaySettings* settings = DisplaySettings::current())
            m_params.numberFormat = settings->resolvedNumberFormat();
        build();
    });
}

// Marking the sheet as closed first keeps closeCheckout() from trying to hide a sheet that is
// already being destroyed. dispose() may have run before and then returns at once.
CheckoutModalState::~CheckoutModalState() {
    m_closed = true;
    dispose();
}

// A widget can be shown more than once, for example after being hidden. The loading and the
// defaults belong to the first time only, since a second run would reset the addresses, shipping
// types and certificates the buyer has chosen.
void CheckoutModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_setUp)
        return;
    m_setUp = true;
    // None of the loaders is awaited: each runs up to its first request and the next starts, so
    // every reply finds the per-line defaults in place.
    loadUserData();
    loadUserAddresses();
    loadSavedCards();
    loadProductPaymentDefault();
    loadProductDetails();
    // This sets the address of each line to none, so it has to run before control returns to the
    // event loop. Run after the address reply, it would wipe the main address that
    // loadUserAddresses() has just filled in.
    initializeItemSelections();
    loadWeeklyUsage();
    loadUserGroup();
    loadDeviceWalletAvailability();
    loadWalletBalance();
    build();
}

// Ends the sheet's work once, whether it is called early or from the destructor. After m_disposed
// is set, build() returns without touching a widget.
void CheckoutModalState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (paymentRun) {
        // A charge whose orders are still missing cannot be finished once the sheet is gone: what
        // it holds beyond its orders goes back (a request under way does this when it fails).
        paymentRun->ownerGone = true;
        // Three cases: a run that was not charged or has its orders complete needs nothing, an
        // idle one that was charged but lacks orders is refunded here, and a busy one is left to
        // its request, which can see ownerGone.
        if (!paymentRun->busy && paymentRun->charged && !paymentRun->isComplete())
            refundRun(paymentRun);
    }
    // The controllers are children of the state and go with it; the preview is kept apart.
    if (m_preview && m_preview->parent() != this)
        delete m_preview.data();
}

// ---------------------------------------------------------------------------------------------
// The cart it buys

CheckoutModalState::Press CheckoutModalState::press(const QString& route, const QDateTime& now) {
    // The first press on a route creates an id and records the time. While that entry stays in the
    // map, later calls for the route return the same id and the first time, and their own "now" is
    // ignored. A retry can thus be recognised as the same press.
    auto it = m_presses.find(route);
    if (it == m_presses.end())
        it = m_presses.insert(route, Press{QUuid::createUuid().toString(QUuid::WithoutBraces), now});
    return *it;
}

// Asks for one rebuild on the next turn of the event loop. Further calls before then are absorbed
// by m_rebuildQueued.
void CheckoutModalState::queueBuild() {
    // Queued: a store change may come from inside one of this sheet's own handlers.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before build(), so a change that arrives during the rebuild can
        // queue another one instead of being lost.
        m_rebuildQueued = false;
        if (isShown())
            build();
    });
}

// Takes over the store's lines while nothing is being bought, and carries the buyer's choices
// along. The choices are keyed by position, so they are moved by line id: if B leaves the lines A,
// B, C, then C moves from index 2 to index 1 and keeps its address, shipping type and certificate.
void CheckoutModalState::followCart() {
    // A purchase under way keeps the lines it pays for; an ordered cart keeps what it showed.
    if (!m_store || m_cartOrdered || m_ordering || isProcessing || !isShown() ||
        (paymentRun && paymentRun->charged && !paymentRun->refunded))
        return;
    const cart::CartLines& now = m_store->lines();
    // A store that has not read its cart yet says nothing about the lines, so its list must not
    // replace those on show. Equal lines end here too, which avoids a needless rebuild.
    if (!m_store->linesRead() || now == m_params.lines)
        return;
    QHash<QString, int> was;
    for (int i = 0; i < m_params.lines.size(); ++i)
        was.insert(m_params.lines.at(i).id(), i);
    QMap<int, std::optional<profile::Address>> addresses;
    QMap<int, QString> shipping;
    QMap<int, bool> cleaning;
    Money subtotal;
    for (int i = 0; i < now.size(); ++i) {
        const auto old = was.constFind(now.at(i).id());
        const bool known = old != was.constEnd();
        // A line that is new to the sheet gets the main address, which is empty until the
        // addresses have loaded. It also starts with the default shipping type and no certificate,
        // the same defaults that initializeItemSelections() gives.
        addresses[i] = known ? selectedAddresses.value(*old) : m_mainAddress;
        shipping[i] = known ? selectedShippingTypes.value(*old, QStringLiteral("movanta")) : QStringLiteral("movanta");
        cleaning[i] = known && selectedCleaningCertificates.value(*old);
        // A line with an unreadable quantity adds nothing to the subtotal. cartRefusal() has the
        // quantities checked again before paying.
        if (now.at(i).quantity)
            subtotal += now.at(i).unitPrice.times(*now.at(i).quantity);
    }
    // The three maps and the lines are swapped together, with nothing awaited in between. They
    // must agree before loadProductDetails() is called below, because that method rebuilds the
    // sheet straight away.
    selectedAddresses = std::move(addresses);
    selectedShippingTypes = std::move(shipping);
    selectedCleaningCertificates = std::move(cleaning);
    m_params.lines = now;
    m_params.totalAmount = subtotal;
    // Before the first show this is skipped, since showEvent() starts the same load.
    if (m_setUp)
        loadProductDetails();   // only the products it has not read yet
    queueBuild();
}

// Reacts to lines bought elsewhere. With A and B on show and only A ordered, B is still in the
// store, so the sheet goes on with B. If both were ordered, or B has left the store as well, the
// whole cart is marked as ordered. A purchase made by this sheet itself is kept out by the first
// test.
void CheckoutModalState::onLinesOrdered(const QStringList& ids) {
    if (m_cartOrdered || m_ordering || (paymentRun && paymentRun->charged && !paymentRun->refunded) || !isShown())
        return;
    // Lines this sheet shows were bought by another purchase: when none of its lines is left to
    // buy, the sheet says so and buys nothing; otherwise those lines leave it (followCart).
    const QSet<QString> ordered(ids.cbegin(), ids.cend());
    // "held" means that the order concerns at least one line shown here, and "othersLeft" that a
    // line which was not ordered can still be bought. Both are needed, since an order of unrelated
    // lines must not close this cart.
    bool held = false;
    bool othersLeft = false;
    for (const cart::CartLine& line : std::as_const(m_params.lines)) {
        if (ordered.contains(line.id()))
            held = true;
        else if (m_store && m_store->line(line.id()))
            othersLeft = true;
    }
    if (!held || othersLeft)
        return;
    m_cartOrdered = true;
    queueBuild();
}

// Decides whether the cart may still be bought. No value means go ahead, a text is the reason to
// refuse, and an empty text means that the sheet went away during the check, so the purchase stops
// with nothing to say. The local checks come first, as they need no request, and the comparison
// with the server's cart follows.
QCoro::Task<std::optional<QString>> CheckoutModalState::cartRefusal() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (m_cartOrdered)
        co_return l10n.cartHasBeenOrdered();
    if (cartLines().isEmpty())
        co_return l10n.yourCartIsEmpty();
    // Every route checks every line's quantity and minimum here, before any money moves.
    if (std::optional<QString> refusal = quantityRefusal())
        co_return refusal;
    if (!m_store)
        co_return std::nullopt;   // opened without a cart store: nothing else holds the lines
    QPointer<CheckoutModalState> self(this);
    // The lines are copied because followCart() may replace them while the reply is awaited. The
    // comparison below must use the lines the buyer saw when the check began.
    const cart::CartLines before = cartLines();
    const QString notRead = l10n.t(QStringLiteral("failure_cart_not_loaded"));
    const cart::LineTexts texts{l10n.unknownProduct(), l10n.unknownSeller()};
    QList<cart::CartEntry> entries;
    std::optional<QString> failure;
    try {
        // The cart reply alone: which lines the server holds and how much of each.
        entries = cart::readCartReply(co_await ApiService::getCart(), notRead);
    } catch (const std::exception& e) {
        // The failure is kept in a variable and not returned from here, so that the test for a
        // closed sheet comes first on both paths.
        qDebug().noquote() << "❌ The cart could not be read before paying: " + printableFailure(e);
        failure = userFailureText(e, notRead);
    }
    if (!self || !self->isShown())
        co_return QString();
    // Nothing is bought from a cart that could not be read; the press can be made again.
    if (failure)
        co_return failure;
    // The same lines with the same quantities, whatever their order.
    auto hundredths = [](const std::optional<double>& q) { return q ? qRound64(*q * 100) : qint64(-1); };
    QList<QPair<QString, qint64>> held, shown;
    for (const cart::CartEntry& entry : std::as_const(entries))
        held.append({cart::CartLine::idOf(entry.productId, entry.variantIdx), hundredths(entry.quantity)});
    for (const cart::CartLine& line : before)
        shown.append({line.id(), hundredths(line.quantity)});
    // Sorting both lists makes the comparison independent of order while still counting
    // duplicates: a line held twice does not equal the same line shown once.
    std::sort(held.begin(), held.end());
    std::sort(shown.begin(), shown.end());
    const bool same = held == shown;
    // Here only the ids count, not the quantities. With A × 2 on show and A × 3 on the server, the
    // carts differ but A is left, so the buyer is asked to check again. If neither A nor another
    // shown line is on the server, the cart counts as ordered.
    const bool anyLeft = std::any_of(before.cbegin(), before.cend(), [&entries](const cart::CartLine& line) {
        return std::any_of(entries.cbegin(), entries.cend(), [&line](const cart::CartEntry& e) {
            return cart::CartLine::idOf(e.productId, e.variantIdx) == line.id();
        });
    });
    if (same)
        co_return std::nullopt;
    if (!anyLeft && !m_cartOrdered) {
        // Every line is gone from the server's cart: another checkout of it bought them.
        m_cartOrdered = true;
        queueBuild();
    }
    // The store reads the cart anew; every view of it follows, this sheet too while it still buys.
    [](QPointer<CartStore> store, cart::LineTexts texts, QString refused) -> QCoro::Task<void> {
        // The reload runs on its own and the refusal does not wait for it. The store is passed as
        // a guarded pointer and the texts by value, so the coroutine does not depend on this
        // sheet. Its errors end here because there is no caller to receive them.
        try {
            if (store)
                co_await store->load(std::move(texts), std::move(refused));
        } catch (const std::exception& e) {
            qDebug().noquote() << "🛒 Error reloading the cart after it changed: " + printableFailure(e);
        }
    }(m_store, texts, notRead);
    // The texts are looked up again, as the language may have changed while the cart was being
    // read.
    const AppLocalizations& now = AppLocalizations::of(this);
    co_return m_cartOrdered ? now.cartHasBeenOrdered() : now.cartChangedCheckAgain();
}

// Hides the sheet once. The flag is set before hide(), so a call that comes back here while the
// sheet is closing does nothing.
void CheckoutModalState::closeCheckout() {
    if (m_closed)
        return;
    m_closed = true;
    NuvexBottomSheet::hide(this);
}

// ---------------------------------------------------------------------------------------------
// Loading

void CheckoutModalState::loadUserData() {
    // Without a user the card holder's name stays empty for the buyer to type.
    if (!m_params.user)
        return;
    cardholderNameController->setText(m_params.user->profile.name.trimmed());
}

// Reads the addresses and gives the main one to each cart line. It serves both the first load and
// the retry, and ends both success and failure in the same place: the loading flag is cleared, the
// sheet is rebuilt and a waiting Continue press is resumed. The guarded pointer is tested after
// the await, since the sheet may have been destroyed meanwhile.
QCoro::Task<void> CheckoutModalState::loadUserAddresses() {
    QPointer<CheckoutModalState> self(this);
    isLoadingAddresses = true;
    build();
    try {
        QList<profile::Address> addresses = co_await profile::fetchAddresses(true);
        if (!self || !self->isShown())
            co_return;
        userAddresses = std::move(addresses);
        addressesLoadFailure.reset();
        if (!userAddresses.isEmpty()) {
            // The first address is the fallback and the first marked one replaces it. For X and Y
            // with Y marked, Y is used; with neither marked, X is used.
            profile::Address main = userAddresses.first();
            for (const profile::Address& a : std::as_const(userAddresses)) {
                // Only the number 1 marks the main address; true does not.
                if (a.isMarkedOne()) {
                    main = a;
                    break;
                }
            }
            // Kept beside the per-line map so that followCart() can give the same address to lines
            // that join the cart later.
            m_mainAddress = main;
            for (int i = 0; i < cartLines().size(); ++i)
                selectedAddresses[i] = main;
        }
        build();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading addresses for checkout: " + printableFailure(e);
        if (!self || !self->isShown())
            co_return;
        // An earlier list is dropped as well, so old addresses are not offered beneath a failure
        // notice.
        userAddresses.clear();
        // Said where the addresses would be, with a retry: never "No addresses available" for a
        // list that did not load.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        addressesLoadFailure = l10n.errorLoadingAddresses(userFailureText(e, l10n.anErrorOccurredPleaseTryAgain(), l10n));
    }
    isLoadingAddresses = false;
    // A Continue pressed while they loaded goes on now; after a failed load the notice where the
    // addresses would be says why it cannot.
    const bool continuePressed = std::exchange(m_continueAfterAddresses, false);
    build();
    // The loading flag is already false at this point. Otherwise onMainButton() would only store
    // the press again. With an empty address list the resumed press ends in the message that asks
    // for an address.
    if (continuePressed && !addressesLoadFailure)
        onMainButton();
}

// Reads the details of the cart's products one after another and rebuilds once at the end. Until
// then the cards are drawn without a product.
QCoro::Task<void> CheckoutModalState::loadProductDetails() {
    QPointer<CheckoutModalState> self(this);
    build();
    // A copy, because followCart() may replace the lines during an await and would pull the list
    // from under the loop.
    const cart::CartLines lines = cartLines();
    for (const cart::CartLine& line : lines) {
        const qint64 id = line.productId;
        const QString key = QString::number(id);
        // Products are keyed by id alone, so two variants of product 42 share the key "42" and the
        // second line needs no request. This also makes repeated calls cheap after the cart has
        // changed.
        if (productDetails.contains(key))
            continue;
        // The try block sits inside the loop, so one product that fails does not stop the rest. It
        // is not stored either, and a later call will request it again.
        try {
            const std::optional<checkout::LineProduct> product = co_await checkout::fetchLineProduct(id);
            if (!self)
                co_return;
            if (product && self->isShown())
                productDetails.insert(key, *product);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("❌ Error loading product %1: %2").arg(id).arg(printableFailure(e));
            if (!self)
                co_return;
        }
    }
    // The state still exists here: inside the loop, both the normal path and the error path return
    // when the guarded pointer is empty.
    if (isShown())
        build();
}

// Gives each line its starting choices: the default shipping type, no address and no certificate.
// It overwrites what is there and is therefore meant for the first show only.
void CheckoutModalState::initializeItemSelections() {
    for (int i = 0; i < cartLines().size(); ++i) {
        selectedShippingTypes[i] = QStringLiteral("movanta");
        selectedAddresses[i] = std::nullopt;
        selectedCleaningCertificates[i] = false;
    }
}

// Reads the buyer's groups and keeps the first for the group card. A failed request is only
// logged, since the checkout works without the card, and a reply that did not succeed leaves the
// group as it was.
QCoro::Task<void> CheckoutModalState::loadUserGroup() {
    if (!isShown())
        co_return;
    QPointer<CheckoutModalState> self(this);
    try {
        const checkout::CheckoutGroups reply = co_await checkout::fetchCheckoutGroups();
        if (!self || !self->isShown())
            co_return;
        if (reply.succeeded) {
            const QList<profile::Group> groups = reply.groups();
            if (groups.isEmpty())
                userGroup.reset();
            else
                userGroup = groups.first();
            build();
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading user group for checkout: " + printableFailure(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Amounts

QString CheckoutModalState::formatCurrency(const Money& amount) const {
    return checkout::formatCurrency(amount, m_params.numberFormat);
}

Money CheckoutModalState::shippingCost() const {
    // Uses the same lines, product details and shipping choices as the item cards, so the result
    // changes as soon as one of them does.
    return checkout::shippingCost(cartLines(), productDetails, selectedShippingTypes);
}

QString CheckoutModalState::detectCardBrand(const QString& digits) { return checkout::detectCardBrand(digits); }

// ---------------------------------------------------------------------------------------------
// Screen

QWidget* CheckoutModalState::stepPage(int step) const { return m_pages ? m_pages->widget(step) : nullptr; }

// The rows are created anew on each build, so the pointer is good only until the next one. An
// unknown method gives null.
QWidget* CheckoutModalState::paymentOptionRow(const QString& method) const { return m_optionRows.value(method); }

// Replaces the whole content of the sheet with new widgets made from the current state. What must
// outlive the old widgets is saved first: the scroll positions, the card preview and, as members,
// the step and the typed texts. Code that holds a pointer to a widget inside the content must
// expect it to go away here.
void CheckoutModalState::build() {
    if (m_disposed)
        return;
    const bool dark = !NuvexTheme::isLight(this);
    // The positions are saved by index and put back by index further down, so the step pages must
    // add their scroll areas to m_scrolls in the same order on each build.
    for (int i = 0; i < m_scrolls.size() && i < m_scrollOffsets.size(); ++i)
        if (m_scrolls[i])
            m_scrollOffsets[i] = m_scrolls[i]->verticalScrollBar()->value();
    // The preview is taken out of the old content, which would otherwise delete it together with
    // its children and cut short an animation in progress. A page that shows the preview adopts it
    // again.
    if (m_preview)
        m_preview->setParent(nullptr);
    if (m_content) {
        m_content->hide();
        // Deletion is postponed because build() is often called from a handler of a button or
        // switch inside this very content. hide() takes the old widgets off the screen at once.
        m_content->deleteLater();
    }
    m_optionRows.clear();
    m_scrolls.clear();
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(dark));
    if (m_cartOrdered) {
        auto* ordered = label(AppLocalizations::of(this).cartHasBeenOrdered(), 15, 600, ink(dark), m_content);
        ordered->setObjectName(QStringLiteral("checkoutCartOrdered"));
        ordered->setWordWrap(true);
        ordered->setContentsMargins(20, 4, 20, 8);
        column->addWidget(ordered);
        // The flag lets the announcement happen once, although the notice itself is created again
        // on each rebuild.
        if (!std::exchange(m_orderedAnnounced, true))
            NuvexAccessibility::announce(ordered);
    }
    column->addWidget(buildStepIndicatorRow(dark));
    m_pages = new QStackedWidget(m_content);
    m_pages->setObjectName(QStringLiteral("checkoutPages"));
    m_pages->addWidget(buildStep1ProductInfo(dark));
    m_pages->addWidget(buildStep2PaymentMethod(dark));
    // Both pages are built each time, and the step only selects the visible one. The new stack
    // would otherwise start at its first page.
    m_pages->setCurrentIndex(currentStep);
    column->addWidget(m_pages, 1);
    column->addWidget(buildBottomBar(dark));
    m_root->addWidget(m_content);
    m_content->show();
    for (int i = 0; i < m_scrolls.size() && i < m_scrollOffsets.size(); ++i)
        if (m_scrolls[i])
            m_scrolls[i]->verticalScrollBar()->setValue(m_scrollOffsets[i]);
    if (m_preview && !m_preview->parent())
        delete m_preview.data();   // the method is no longer "card": the next preview plays anew
}

QWidget* CheckoutModalState::buildHeader(bool dark) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(20, 16, 20, 8);
    row->setSpacing(10);
    row->addWidget(new NuvexIcon(icon(Icon::Bag), 26, ink(dark), box));
    auto* title = elided(AppLocalizations::of(this).checkout(), 24, 700, ink(dark), box);
    title->setObjectName(QStringLiteral("checkoutTitle"));
    NuvexAccessibility::markHeading(title);
    row->addWidget(title, 1);
    return box;
}

QWidget* CheckoutModalState::buildStepIndicatorRow(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(20, 8, 20, 12);
    row->setSpacing(8);
    row->addWidget(buildStepIndicator(0, l10n.productInfo(), dark));
    auto* line = new QWidget(box);
    line->setObjectName(QStringLiteral("checkoutStepLine"));
    line->setFixedHeight(2);
    // Without this the widget would not paint its palette's window colour and the line would stay
    // invisible.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    // Faint until the second step is reached.
    pal.setColor(QPalette::Window, currentStep < 1 ? NuvexTheme::withOpacity(ink(dark), 0.2) : ink(dark));
    line->setPalette(pal);
    row->addWidget(line, 1);
    row->addWidget(buildStepIndicator(1, l10n.payment(), dark));
    return box;
}

namespace {
// The 32 × 32 circle of one step: a check mark when done, else its number.
class StepCircle : public QWidget {
public:
    // The circle keeps the step and the current step as fixed values. It needs no update method,
    // because a change of step rebuilds the indicator.
    StepCircle(int step, int current, bool dark, QWidget* parent) : QWidget(parent), m_step(step), m_current(current), m_dark(dark) {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor inkColor = m_dark ? Qt::white : Qt::black;
        QColor fill, border, text;
        // A step before the current one is green with a check mark, the current one is solid ink,
        // and a later one is faint. On the payment step, step 0 is done and step 1 is solid.
        if (m_step < m_current) {
            fill = border = QColor(0x4C, 0xAF, 0x50);
            text = Qt::white;
        } else if (m_step == m_current) {
            fill = border = inkColor;
            text = m_dark ? Qt::black : Qt::white;
        } else {
            fill = NuvexTheme::withOpacity(inkColor, 0.1);
            border = NuvexTheme::withOpacity(inkColor, 0.2);
            text = NuvexTheme::withOpacity(inkColor, 0.5);
        }
        // The 2 px pen is centred on the outline, so the circle is drawn 1 px inside the widget.
        // The 32 px square thus holds a 30 px ellipse with its full stroke, and nothing is cut off
        // at the edges.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(border, 2));
        p.setBrush(fill);
        p.drawEllipse(r);
        if (m_step < m_current) {
            toolkit::Glyph(toolkit::Glyph::Check).paint(p, r, 16, text);
            return;
        }
        QFont f = toolkit::scaledFont(this, toolkit::TextStyle{14, 700, {}});
        p.setFont(f);
        p.setPen(text);
        // Steps are counted from 0 in the code and from 1 on the screen.
        p.drawText(r, Qt::AlignCenter, QString::number(m_step + 1));
    }

private:
    int m_step, m_current;
    bool m_dark;
};
}  // namespace

// The parameter "label" hides the helper function of the same name inside this method, so the text
// is made with elided().
QWidget* CheckoutModalState::buildStepIndicator(int step, const QString& label, bool dark) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("checkoutStep%1").arg(step));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new StepCircle(step, currentStep, dark, box));
    const bool later = step > currentStep;
    auto* text = elided(label, 14, later ? 500 : 600, later ? NuvexTheme::withOpacity(ink(dark), 0.5) : ink(dark), box);
    text->setObjectName(QStringLiteral("checkoutStepLabel"));
    row->addWidget(text);
    return box;
}

QWidget* CheckoutModalState::buildStep1ProductInfo(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(0);
    column->addWidget(new NuvexSectionHeader(l10n.orderSummary(), {}, nullptr, nullptr));
    for (int i = 0; i < cartLines().size(); ++i) {
        // The gap goes between the cards, so there is none before the first.
        if (i > 0)
            column->addSpacing(24);
        column->addWidget(buildItemCheckoutSection(i));
    }
    column->addSpacing(24);
    column->addWidget(buildOrderSummary());
    // The group arrives after the sheet has opened, and the card appears with the rebuild that
    // follows its reply.
    if (userGroup) {
        column->addSpacing(24);
        column->addWidget(buildGroupCard(dark));
    }
    column->addStretch(1);
    QScrollArea* area = scrollArea(inner, QStringLiteral("checkoutStep1Scroll"));
    m_scrolls.append(area);
    return area;
}

// Adds up the order as the buyer will see it. With 3 × 10.00 and 2 × 4.00 the subtotal is 38.00,
// shipping of 12.00 makes the total 50.00, and an estimate of 7.00 is listed apart and leaves the
// total at 50.00.
QWidget* CheckoutModalState::buildOrderSummary() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("checkoutOrderSummary"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NuvexSectionHeader(l10n.orderSummary(), {}, nullptr, nullptr, QMarginsF(0, 0, 0, 4)));
    // The rows, the subtotal and the total are the figures the orders and the charge use.
    Money goods;
    for (const cart::CartLine& line : cartLines()) {
        const std::optional<double> quantity = line.quantity;
        const Money price = checkout::orderUnitPrice(line, checkout::productFor(line, productDetails));
        // An unreadable quantity shows "?" and a dash for the amount, and counts as 0 in the
        // subtotal. The row stays visible, so the buyer can see which line is the problem.
        const QString left = (quantity ? checkout::quantityWithUnit(numberLocaleOf(m_params.numberFormat), *quantity, line.unit)
                                       : QStringLiteral("?")) + QLatin1Char(' ') + line.name;
        const Money lineAmount = price.times(quantity.value_or(0));
        goods += lineAmount;
        column->addWidget(amountRow(left, quantity ? formatCurrency(lineAmount) : QStringLiteral("–"), 14, 400,
                                    ink(dark), QStringLiteral("checkoutSummaryLine"), inner));
    }
    column->addWidget(amountRow(l10n.subtotal(), formatCurrency(goods), 14, 400, ink(dark),
                                QStringLiteral("checkoutSummarySubtotal"), inner));
    const Money shipping = shippingCost();
    if (shipping.isPositive())
        column->addWidget(amountRow(l10n.shippingMethod(), formatCurrency(shipping), 14, 400, ink(dark),
                                    QStringLiteral("checkoutSummaryShipping"), inner));
    // The delivery service's estimate is shown apart and is not in the total.
    Money estimate;
    // This loop runs by index and not by line, because the shipping types are stored by position.
    for (int i = 0; i < cartLines().size(); ++i) {
        const cart::CartLine& line = cartLines().at(i);
        const QString type = checkout::shippingTypeOf(selectedShippingTypes, i);
        if (checkout::shippingChargedLater(type))
            estimate += checkout::lineShippingEstimate(line, checkout::productFor(line, productDetails), type);
    }
    if (estimate.isPositive()) {
        column->addWidget(amountRow(l10n.estimatedShipping(), formatCurrency(estimate), 14, 400, hint(dark),
                                    QStringLiteral("checkoutSummaryShippingEstimate"), inner));
        QLabel* note = label(l10n.shippingEstimateNote(), 12, 400, hint(dark), inner);
        note->setObjectName(QStringLiteral("checkoutSummaryShippingNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    column->addWidget(new NuvexDivider(QMarginsF(0, 4, 0, 4), inner));
    column->addWidget(amountRow(l10n.total(), formatCurrency(goods + shipping), 18, 700, ink(dark),
                                QStringLiteral("checkoutSummaryTotal"), inner));
    // Shown in euros, charged in dollars: the charge says so beside the total.
    const QString charge = checkout::chargeNote(l10n, goods + shipping, m_params.numberFormat);
    if (!charge.isEmpty()) {
        QLabel* note = label(charge, 12, 400, hint(dark), inner);
        note->setObjectName(QStringLiteral("checkoutSummaryCharged"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return new NuvexCard(inner, {.padding = QMarginsF(16, 16, 16, 16)});
}

QWidget* CheckoutModalState::buildGroupCard(bool dark) {
    if (!userGroup)
        return new QWidget;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const profile::Group& group = *userGroup;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("checkoutGroupCard"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NuvexSectionHeader(l10n.groups(), {}, nullptr, nullptr));
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QString name = group.name;
    // A group without a name is drawn with "G", so initial.at(0) below has a character to read.
    const QString initial = name.isEmpty() ? QStringLiteral("G") : name.left(1).toUpper();
    static const QRgb palette[] = {0xFF007AFF, 0xFF34C759, 0xFFFF9500, 0xFF5856D6, 0xFFFF2D55, 0xFF00C7BE};
    // The colour follows from the character code of the initial, so a group keeps its colour
    // between builds. "B" is 66, and 66 % 6 = 0 selects the first entry, while "G" is 71 and
    // selects the last, at index 5.
    const QColor colour = QColor::fromRgba(palette[initial.at(0).unicode() % 6]);
    auto* square = label(initial, 18, 700, colour, inner);
    square->setObjectName(QStringLiteral("checkoutGroupInitial"));
    square->setFixedSize(44, 44);
    square->setAlignment(Qt::AlignCenter);
    // The colour is written with its alpha value as #AARRGGBB. The plain name() would drop the
    // alpha and paint the square in the full colour of the letter.
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                              .arg(NuvexTheme::withOpacity(colour, 0.15).name(QColor::HexArgb)));
    row->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = elided(name, 15, 600, ink(dark), inner);
    nameLabel->setObjectName(QStringLiteral("checkoutGroupName"));
    texts->addWidget(nameLabel);
    // An unknown number of members is shown as 0.
    const qint64 members = group.memberCount.value_or(0);
    const QString role = group.isAdmin() ? l10n.admin() : l10n.member();
    auto* meta = elided(l10n.membersCount(members) + QStringLiteral(" · ") + role, 12,
                        400, hint(dark), inner);
    meta->setObjectName(QStringLiteral("checkoutGroupMeta"));
    texts->addWidget(meta);
    row->addLayout(texts, 1);
    if (group.requiresMyApproval) {
        auto* badge = label(l10n.approvalRequired(), 11, 600, QColor(0xF5, 0x7C, 0x00), inner);
        badge->setObjectName(QStringLiteral("checkoutGroupApproval"));
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 4px 8px;")
                                 .arg(QColor(0xF5, 0x7C, 0x00, 38).name(QColor::HexArgb)));
        row->addWidget(badge);
    }
    column->addWidget(new NuvexCard(inner, {.padding = QMarginsF(14, 14, 14, 14)}));
    return box;
}

QWidget* CheckoutModalState::buildBottomBar(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("checkoutBottomBar"));
    // The selector limits the border to the bar itself. A rule without it would also apply to the
    // labels and buttons inside.
    bar->setStyleSheet(QStringLiteral("#checkoutBottomBar { border-top: 1px solid %1; }")
                           .arg(NuvexTheme::withOpacity(ink(dark), 0.1).name(QColor::HexArgb)));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(20, 12, 20, 16);
    barColumn->setSpacing(10);
    // On the first step the bar has buttons only. From the payment step on, the method and the
    // total stand above them.
    if (currentStep > 0) {
        // What "Complete Order" will charge, and with what, before it is pressed.
        auto* chargeRow = new QHBoxLayout;
        chargeRow->setSpacing(12);
        auto* method = elided(chargeMethodText(), 13, 500, hint(dark), bar);
        method->setObjectName(QStringLiteral("checkoutChargeMethod"));
        chargeRow->addWidget(method, 1);
        QLabel* total = label(l10n.totalWithAmount(formatCurrency(checkoutTotal())), 17, 700, ink(dark), bar);
        total->setWordWrap(false);
        total->setObjectName(QStringLiteral("checkoutChargeTotal"));
        chargeRow->addWidget(total);
        barColumn->addLayout(chargeRow);
        const QString charge = checkout::chargeNote(l10n, checkoutTotal(), m_params.numberFormat);
        if (!charge.isEmpty()) {
            QLabel* note = label(charge, 12, 400, hint(dark), bar);
            note->setObjectName(QStringLiteral("checkoutChargedInDollars"));
            note->setWordWrap(true);
            barColumn->addWidget(note);
        }
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    barColumn->addLayout(row);
    // The old button belongs to content that is about to be deleted. Resetting the pointer keeps
    // it from dangling on the first step, where no new one is made.
    m_backButton = nullptr;
    if (currentStep > 0) {
        m_backButton = new NuvexButton({.label = l10n.back(), .onPressed = [this] { goToStep(currentStep - 1); },
                                        .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 52},
                                       bar);
        m_backButton->setObjectName(QStringLiteral("checkoutBackButton"));
        row->addWidget(m_backButton, 1);
    }
    // While the addresses load, Continue says what it waits for; a press waits with it.
    const QString mainLabel = currentStep != 0 ? l10n.completeOrder() : isLoadingAddresses ? l10n.loadingAddresses() : l10n.continueToPayment();
    m_mainButton = new NuvexButton({.label = mainLabel,
                                    // An ordered cart is bought: nothing here can place or charge it again.
                                    .onPressed = m_cartOrdered ? std::function<void()>{} : [this] { onMainButton(); },
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 52},
                                   bar);
    m_mainButton->setObjectName(QStringLiteral("checkoutMainButton"));
    NuvexFocus::setFirstFocus(m_mainButton);   // the sheet opens with the focus on its main action
    // Heard with the press: the sum, and on the payment step what pays it.
    m_mainButton->setAccessibleDescription(currentStep != 0 ? l10n.totalWithAmount(formatCurrency(checkoutTotal())) + QStringLiteral(", ") + chargeMethodText()
                                                            : l10n.totalWithAmount(formatCurrency(checkoutTotal())));
    // A rebuild creates a new button, so its busy look has to be derived again from the state: a
    // payment under way or a Continue press that waits for the addresses.
    m_mainButton->setLoading(isProcessing || m_continueAfterAddresses);
    row->addWidget(m_mainButton, 1);
    return bar;
}

// Describes in words what will pay, for the line above the buttons and for the main button's
// accessible description. The tests run from the specific to the general, and an unknown or
// missing method ends in the plain "payment method" text.
QString CheckoutModalState::chargeMethodText() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString& m = selectedPaymentMethod;
    auto last4 = [](const std::optional<checkout::SavedPayment>& record, std::optional<QString> checkout::SavedPayment::*field) {
        const QString v = record ? ((*record).*field).value_or(QString()) : QString();
        return v.isEmpty() ? QStringLiteral("????") : v;
    };
    // A saved card needs its record as well. Without one, this test fails and the method is
    // described below in the same way as a typed card.
    if (m == QLatin1String("saved_card") && selectedSavedCard) {
        const QString brand = selectedSavedCard->brand.value_or(l10n.cardWord());
        const QString digits = selectedSavedCard->last4.value_or(QStringLiteral("****"));
        // The l10n before "::" is the namespace, although a local variable has the same name: a
        // name in that position is not looked up among variables. The language is passed because
        // upper case depends on it, as with the Turkish i.
        return l10n::upperCase(brand, l10n.lang()) + QStringLiteral(" •••• ") + digits;
    }
    if (m == QLatin1String("wallet"))
        return l10n.walletPayment1();
    if (m == QLatin1String("card") || m == QLatin1String("saved_card")) {
        // The spaces are removed before counting, so "1234 5678" becomes 12345678 and shows 5678.
        // With fewer than four digits typed, the text names the method without a number.
        QString digits = cardNumberController->text();
        digits.remove(QLatin1Char(' '));
        return digits.size() >= 4 ? l10n.creditOrDebitCard() + QStringLiteral(" •••• ") + digits.right(4) : l10n.creditOrDebitCard();
    }
    if (m == QLatin1String("google_pay"))
        return l10n.googlePay();
    if (m == QLatin1String("sepa"))
        return l10n.sepaEndingIn(last4(selectedSepaAccount, &checkout::SavedPayment::ibanLast4));
    if (m == QLatin1String("ach"))
        return l10n.achEndingIn(last4(selectedAchAccount, &checkout::SavedPayment::accountNumberLast4));
    if (m == QLatin1String("wire"))
        return l10n.wireEndingIn(last4(selectedWireAccount, &checkout::SavedPayment::accountNumberLast4));
    return l10n.paymentMethod();
}

// Switches between the two steps and slides the pages if the old one was visible. A step out of
// range, the current step or a closed sheet is ignored. The state changes first and the movement
// is only a picture on top, so the sheet is usable even if the slide is cut short.
void CheckoutModalState::goToStep(int step) {
    if (step < 0 || step > 1 || !isShown() || step == currentStep)
        return;
    const bool forward = step > currentStep;
    QPixmap before;
    QRect area;
    if (m_pages && m_pages->isVisible()) {
        // The picture of the old page must be taken before build(), which hides and replaces the
        // stack.
        before = m_pages->grab();
        area = m_pages->geometry();
    }
    currentStep = step;
    build();
    if (before.isNull() || !m_pages || !m_content)
        return;
    // The pages slide sideways: pictures of the old and the new page move over the real one,
    // which is already in place underneath.
    m_root->activate();
    m_content->layout()->activate();
    const QPixmap after = m_pages->grab();
    auto* outgoing = new QLabel(m_content);
    auto* incoming = new QLabel(m_content);
    outgoing->setPixmap(before);
    incoming->setPixmap(after);
    for (QLabel* l : {outgoing, incoming}) {
        // The pictures let mouse presses through to the real page beneath them.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAutoFillBackground(true);
        l->setGeometry(area);
        l->show();
        l->raise();
    }
    const int w = area.width();
    const QPoint origin = area.topLeft();
    // A rebuild during the slide deletes the content together with both pictures, so each is
    // tested before it is moved.
    QPointer<QLabel> out(outgoing), in(incoming);
    auto place = [out, in, origin, w, forward](qreal t) {
        // With a width of 800 and t = 0.25 the shift is 200. Going forward, the old page stands at
        // -200 and the new one at 600. Going back, they stand at 200 and -600. The two edges touch
        // throughout, so no gap opens between the pages.
        const int shift = int(w * t);
        if (out)
            out->move(origin + QPoint(forward ? -shift : shift, 0));
        if (in)
            in->move(origin + QPoint(forward ? w - shift : shift - w, 0));
        if (t >= 1.0) {
            if (out)
                out->deleteLater();
            if (in)
                in->deleteLater();
        }
    };
    // Both pictures were placed over the page, with the new one on top. This moves the new one out
    // to the side before the first frame is drawn.
    place(0);
    toolkit::animate(outgoing, pageMoveMs, toolkit::curves::easeInOutCubic(), place);
}

// Handles the one main button of both steps. On the payment step it starts the payment. On the
// first step it waits for the addresses, requires one for each line, asks whether the group must
// approve and only then moves on.
void CheckoutModalState::onMainButton() {
    if (isProcessing)
        return;
    if (currentStep != 0) {
        processPayment();
        return;
    }
    if (isLoadingAddresses) {
        // The addresses are on their way: the press waits for them, the button busy meanwhile.
        m_continueAfterAddresses = true;
        if (m_mainButton)
            m_mainButton->setLoading(true);
        return;
    }
    for (int i = 0; i < cartLines().size(); ++i) {
        if (!selectedAddresses.value(i)) {
            TopNotification::error(this, AppLocalizations::of(this).pleaseSelectDeliveryAddressForAllItems());
            return;
        }
    }
    // The approval check awaits a reply, and a second press in that time must not start a second
    // check.
    if (m_mainActionRunning)
        return;
    m_mainActionRunning = true;
    // The state is passed as a guarded pointer parameter, which the coroutine keeps in its own
    // frame. A captured one would be lost with the temporary lambda at the first suspension.
    [](QPointer<CheckoutModalState> self) -> QCoro::Task<void> {
        const bool handled = co_await self->checkGroupApprovalRequired();
        if (!self)
            co_return;
        // Cleared before the tests below, so the button works again when the check has dealt with
        // the press and the sheet stays on this step.
        self->m_mainActionRunning = false;
        if (!self->isShown() || handled)
            co_return;
        self->goToStep(1);
    }(QPointer<CheckoutModalState>(this));
}
