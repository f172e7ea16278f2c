/*
 * Gives the sign-in flows one object through which they read and change the home page state. The
 * account form's two text controllers and its password visibility flag are reached here too, while
 * everything else goes through the SignInHost overrides. The loading calls are coroutines, so a
 * flow has to co_await them before relying on their effect.
 */
#pragma once

#include <QPointer>

#include "signin/session_host.h"

class MyHomePageState;
class NuvexTextController;

// The sign-in flows' view of the home page state.
class HomeSignInHost : public SignInHost {
public:
    explicit HomeSignInHost(MyHomePageState* state);

    // The account page's sign-in form, kept here so that what was typed outlives a redraw.
    NuvexTextController* loginIdInput() const { return m_loginId; }
    NuvexTextController* passwordInput() const { return m_password; }
    bool passwordVisible() const { return m_passwordVisible; }
    // Only stores the flag and notifies nobody, so the caller has to refresh the password field
    // itself.
    void setPasswordVisible(bool visible) { m_passwordVisible = visible; }

    QWidget* sheetContext() const override;
    void runAfterNextFrame(std::function<void()> fn) override;
    void showBanner(const QString& message, bool isError) override;
    SignInSession session() const override;
    void setSession(const SignInSession& session) override;
    bool isAuthenticating() const override;
    void setAuthenticating(bool busy) override;
    bool biometricAvailable() const override;
    void setBiometricAvailable(bool available) override;
    void goToFirstPage() override;
    QString typedUsername() const override;
    QString typedPassword() const override;
    void setTypedUsername(const QString& name) override;
    void clearForm() override;
    void setPaymentMethods(const QList<payments::SavedMethod>& methods) override;
    void setTransactions(const QList<payments::WalletTransaction>& transactions) override;
    void setAccountReloadFailure(std::optional<QString> sentence) override;
    void clearOrdersLoad() override;
    void clearDismissedOrderIds() override;
    // Taken by value because a coroutine keeps its parameters in its own frame: the name stays
    // valid after a suspension.
    QCoro::Task<void> loadDismissedOrderIds(std::optional<QString> username) override;
    QCoro::Task<void> loadCartCount() override;
    QCoro::Task<void> loadFavoritesFromServer() override;
    QCoro::Task<void> loadFollowedUsersFromPrefs() override;
    QCoro::Task<void> loadFollowedUsersFromServer() override;
    bool isLoadingFollowedUsers() const override;
    QCoro::Task<void> calculateUserProductCount() override;
    QCoro::Task<void> endAccountData() override;

private:
    // Turns null when the state is destroyed, so check it again after each co_await.
    QPointer<MyHomePageState> m_state;
    // Not owned here, and unlike m_state these raw pointers do not turn null when the state
    // deletes them.
    NuvexTextController* m_loginId = nullptr;    // children of the state: they outlive this host
    NuvexTextController* m_password = nullptr;
    bool m_passwordVisible = false;
};
