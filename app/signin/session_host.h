#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QList>

#include <QCoro/QCoroTask>

#include "payments/values/payment_records.h"
#include "signin/values/session_store.h"

class QWidget;

// What the sign-in flows need of the home page. The home page implements it over its own state;
// tests implement it with a plain recorder.
class SignInHost {
public:
    virtual ~SignInHost() = default;

    // The widget sheets and banners are opened from; nullptr once the home page is gone.
    virtual QWidget* sheetContext() const = 0;
    bool shown() const { return sheetContext() != nullptr; }
    // Runs fn after the next frame of the home page, while it lives.
    virtual void runAfterNextFrame(std::function<void()> fn) = 0;
    virtual void showBanner(const QString& message, bool isError) = 0;

    virtual SignInSession session() const = 0;
    virtual void setSession(const SignInSession& session) = 0;
    virtual bool isAuthenticating() const = 0;
    virtual void setAuthenticating(bool busy) = 0;
    virtual bool biometricAvailable() const = 0;
    virtual void setBiometricAvailable(bool available) = 0;
    // The first page of the pager and of the sidebar, at once.
    virtual void goToFirstPage() = 0;

    // The sign-in form.
    virtual QString typedUsername() const = 0;
    virtual QString typedPassword() const = 0;
    virtual void setTypedUsername(const QString& name) = 0;
    virtual void clearForm() = 0;

    // Data of the signed-in user.
    virtual void setPaymentMethods(const QList<payments::SavedMethod>& methods) = 0;
    virtual void setTransactions(const QList<payments::WalletTransaction>& transactions) = 0;
    virtual void clearOrdersLoad() = 0;
    virtual void clearDismissedOrderIds() = 0;
    virtual QCoro::Task<void> loadDismissedOrderIds(std::optional<QString> username) = 0;
    virtual QCoro::Task<void> loadCartCount() = 0;
    virtual QCoro::Task<void> loadFavoritesFromServer() = 0;
    virtual QCoro::Task<void> loadFollowedUsersFromPrefs() = 0;
    virtual QCoro::Task<void> loadFollowedUsersFromServer() = 0;
    virtual bool isLoadingFollowedUsers() const = 0;
    virtual QCoro::Task<void> calculateUserProductCount() = 0;
    // The reload of the account's data failed (its sentence) or succeeded (none).
    virtual void setAccountReloadFailure(std::optional<QString> sentence) {}
    // Ends everything the program holds of the signed-in account (sheets, caches, lists).
    virtual QCoro::Task<void> endAccountData() { co_return; }
};
