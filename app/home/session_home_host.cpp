/*
 * Connects the sign-in to the home page: questions about the session are answered from the page's
 * state, and results are written back into it. The two form texts are kept here, while the
 * session, flags, payments and loads belong to the state. A new session goes through setSession,
 * which stores the record, then sets the account scope, then announces the change. The account's
 * loads are handed on to the state, its orders page or the account-ending code.
 */
#include "home/session_home_host.h"

#include "kit/nuvex_text_field.h"
#include "home/account_end.h"
#include "orders/values/orders_store.h"
#include "services/account_scope.h"
#include "home/my_home_page.h"
#include "sheet_openers.h"

HomeSignInHost::HomeSignInHost(MyHomePageState* state)
    : m_state(state), m_loginId(new NuvexTextController({}, state)), m_password(new NuvexTextController({}, state)) {}

// Null when the state is gone or not mounted, so a caller must be ready for having nowhere to open
// a sheet.
QWidget* HomeSignInHost::sheetContext() const {
    return m_state && m_state->mounted() ? m_state->page() : nullptr;
}

// The callback is dropped, not kept for later, when the page is not mounted.
void HomeSignInHost::runAfterNextFrame(std::function<void()> fn) {
    if (m_state && m_state->mounted()) m_state->page()->runAfterNextFrame(std::move(fn));
}

void HomeSignInHost::showBanner(const QString& message, bool isError) {
    if (m_state) m_state->showBottomMessage(message, isError);
}

SignInSession HomeSignInHost::session() const { return m_state ? m_state->session.value() : SignInSession{}; }

// Signing in goes in steps: the record is stored with the old flag still false, the scope gets the
// user name, and setSignedIn(true) flips the flag last.
void HomeSignInHost::setSession(const SignInSession& s) {
    if (!m_state) return;
    const bool wasSignedIn = m_state->session->isLoggedIn;
    // The sign-in flag is flipped by setSignedIn, with the pages it rebuilds.
    SignInSession next = s;
    next.isLoggedIn = wasSignedIn;
    // Compared with the flag already levelled, so a change of the flag alone does not count as a
    // difference.
    const bool differs = next != m_state->session.value();
    {
        MyHomePageState::HeldSession held(m_state);   // told below, once the account's scope is set
        m_state->session.replace(next);
    }
    // Set before anyone is told, because loadCartCount notes the scope's generation when it starts
    // and drops its answer if that has moved. Signed out, the scope gets an empty name.
    AccountScope::setCurrent(s.isLoggedIn ? s.userUsername : QString());
    // At most one of the two runs, and an identical session announces nothing.
    if (wasSignedIn != s.isLoggedIn)
        m_state->setSignedIn(s.isLoggedIn);   // one rebuild
    else if (differs)
        emit m_state->changed(MyHomePageState::Change::Session);
}

bool HomeSignInHost::isAuthenticating() const {
    return m_state && m_state->isSigningIn;
}

// Setting the value it already has sends no signal, so repeated calls cause no extra updates.
void HomeSignInHost::setAuthenticating(bool busy) {
    if (!m_state || m_state->isSigningIn == busy) return;
    m_state->isSigningIn = busy;
    emit m_state->changed(MyHomePageState::Change::Session);
}

bool HomeSignInHost::biometricAvailable() const {
    return m_state && m_state->biometricAvailable;
}

void HomeSignInHost::setBiometricAvailable(bool available) {
    if (!m_state) return;
    m_state->biometricAvailable = available;
    emit m_state->changed(MyHomePageState::Change::Session);
}

void HomeSignInHost::goToFirstPage() {
    if (m_state) m_state->selectSidebarEntry(0);
}

QString HomeSignInHost::typedUsername() const {
    return m_state ? m_loginId->text() : QString();
}

QString HomeSignInHost::typedPassword() const {
    return m_state ? m_password->text() : QString();
}

void HomeSignInHost::setTypedUsername(const QString& name) {
    if (m_state) m_loginId->setText(name);
}

void HomeSignInHost::clearForm() {
    if (!m_state) return;
    m_loginId->clear();
    m_password->clear();
}

void HomeSignInHost::setPaymentMethods(const QList<payments::SavedMethod>& methods) {
    if (!m_state) return;
    m_state->payments.setMethods(methods);
}

// No value clears the sentence; an equal one is ignored without a signal.
void HomeSignInHost::setAccountReloadFailure(std::optional<QString> sentence) {
    if (m_state->accountReloadFailure == sentence)
        return;
    m_state->accountReloadFailure = std::move(sentence);
    emit m_state->changed(MyHomePageState::Change::Session);
}

void HomeSignInHost::setTransactions(const QList<payments::WalletTransaction>& transactions) {
    if (!m_state) return;
    m_state->payments.setTransactions(transactions);
}

void HomeSignInHost::clearOrdersLoad() {
    // The orders page loads afresh, for the user now signed in, when it is next shown.
    if (m_state) m_state->ordersPage->discardOrdersRequest();
}

// The hidden orders live in the shared OrdersStore, not in the state, so the page's signal is sent
// by hand.
void HomeSignInHost::clearDismissedOrderIds() {
    if (!m_state) return;
    OrdersStore::instance()->setHidden({});
    emit m_state->changed(MyHomePageState::Change::Session);
}

QCoro::Task<void> HomeSignInHost::loadDismissedOrderIds(std::optional<QString> username) {
    if (m_state) co_await m_state->ordersPage->loadDismissedOrderIds(std::move(username));
}

// With no state the coroutine simply finishes, so it can be awaited either way. The forwarded
// loads below behave the same.
QCoro::Task<void> HomeSignInHost::loadCartCount() {
    if (m_state) co_await m_state->loadCartCount();
}

QCoro::Task<void> HomeSignInHost::loadFavoritesFromServer() {
    if (m_state) co_await m_state->loadFavoritesFromServer();
}

QCoro::Task<void> HomeSignInHost::loadFollowedUsersFromPrefs() {
    if (m_state) co_await m_state->loadFollowedUsersFromPrefs();
}

QCoro::Task<void> HomeSignInHost::loadFollowedUsersFromServer() {
    if (m_state) co_await m_state->loadFollowedUsersFromServer();
}

bool HomeSignInHost::isLoadingFollowedUsers() const {
    return m_state && m_state->isLoadingFollowedUsers;
}

// The state's method returns without fetching unless a current user and a user name are set, so
// the session has to be stored first.
QCoro::Task<void> HomeSignInHost::calculateUserProductCount() {
    if (m_state) co_await m_state->calculateUserProductCount();
}

QCoro::Task<void> HomeSignInHost::endAccountData() {
    if (m_state) co_await account_data::endAccount(m_state);
}
