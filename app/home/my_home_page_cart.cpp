// The home page's purchase sheets: the cart and the checkout it leads to.

#include <QTimer>

#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "sheet_openers.h"

void MyHomePageState::showCartModal() {
    if (!session->isLoggedIn) {
        showBottomMessage(AppLocalizations::of(m_page).pleaseLoginToViewCart(), true);
        return;
    }
    if (!mounted())
        return;
    // One cart sheet: an open one comes forward.
    if (GranivoDesktopSheetStackController::instance()->focusRecord(SheetOpeners::cartRecordKey()))
        return;
    QPointer<MyHomePageState> self(this);
    QTimer::singleShot(0, this, [this] {
        isSheetOpen = true;
        emit changed(Change::Shell);
    });
    SheetOpeners::CartSheet params{
        .onShowMessage = [self](const QString& message, bool isError,
                                bool isSuccess) { if (self) self->showBottomMessage(message, isError, isSuccess); },
        .onCartChanged = [self] { if (self) self->onCartChanged(); },
        .onCheckout = [self](bool dark, cart::CartLines lines,
                             Money subtotal) { if (self) self->showCheckoutModal(dark, std::move(lines), subtotal); },
        .currency = resolveCurrency(),
        .exchangeRate = display.exchangeRate(),
        .numberFormat = resolveNumberFormat(),
    };
    [](QPointer<MyHomePageState> self, QCoro::Task<toolkit::PageResult> sheet) -> QCoro::Task<void> {
        co_await std::move(sheet);
        if (!self || !self->mounted())
            co_return;
        QTimer::singleShot(0, self.data(), [self] {
            if (!self)
                return;
            self->isSheetOpen = false;
            emit self->changed(Change::Shell);
        });
        self->loadCartCount();
    }(self, SheetOpeners::standard().openCart(m_page, std::move(params)));
}

void MyHomePageState::showCheckoutModal(bool dark, cart::CartLines cartLines, Money subtotal) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    QPointer<MyHomePageState> self(this);
    SheetOpeners::CheckoutSheet params{
        .lines = std::move(cartLines),
        .totalAmount = subtotal,
        .accessToken = session->accessToken,
        .user = session->currentUser,
        .onOrderComplete =
            [self] {
                if (!self || !self->mounted())
                    return;
                self->loadCartCount();
                // The Orders page keeps its list until told: the new orders come with the next load.
                self->ordersPage->discardOrdersRequest();
                // No banner here: the way of paying says in its own what was bought, once.
            },
        .numberFormat = resolveNumberFormat(),
    };
    // One checkout per cart (CheckoutModal::open): an open one comes forward and shows the cart
    // store's lines, not these. Not awaited and not counted as an open sheet: the checkout
    // reports through its callback.
    [](QCoro::Task<toolkit::PageResult> sheet) -> QCoro::Task<void> { co_await std::move(sheet); }(
        SheetOpeners::standard().openCheckout(m_page, std::move(params)));
}
