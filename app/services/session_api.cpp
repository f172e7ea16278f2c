// The sign-in's and the account page's replies, read once into their records.
#include "services/session_api.h"

#include <QVariantMap>

#include "services/api_service.h"

// Each request is made before its co_await: GCC 12 mishandles one made inside a call's argument.
namespace session_api {

// The parameters are taken by value and live in the coroutine's frame, so the caller's strings
// need not outlive the call. The task started here is moved into the co_await, and read() then
// turns its map into the record.
QCoro::Task<signin::LoginResult> login(QString identifier, QString password) {
    QCoro::Task<QVariantMap> request = ApiService::login(std::move(identifier), std::move(password));
    co_return signin::LoginResult::read(co_await std::move(request));
}

// Answers with the same record type as login, so a caller can treat the reply to this second step
// like the reply to the first.
QCoro::Task<signin::LoginResult> verifySecondFactor(QString username, QString code) {
    QCoro::Task<QVariantMap> request = ApiService::verify2FA(std::move(username), std::move(code));
    co_return signin::LoginResult::read(co_await std::move(request));
}

QCoro::Task<signin::LoginResult> verifyLoginEmailCode(QString username, QString code) {
    QCoro::Task<QVariantMap> request = ApiService::verifyLoginEmailCode(std::move(username), std::move(code));
    co_return signin::LoginResult::read(co_await std::move(request));
}

// The short code is the sole input, and the reply is read as a CallbackAnswer, not the LoginResult
// of the password and code steps.
QCoro::Task<signin::CallbackAnswer> redeemSignInLink(QString code) {
    QCoro::Task<QVariantMap> request = ApiService::redeemSignInLink(std::move(code));
    co_return signin::CallbackAnswer::read(co_await std::move(request));
}

// Registration, e-mail check, resend and both reset steps share AccountAnswer, so one handler can
// serve them all.
QCoro::Task<signin::AccountAnswer> registerUser(ApiRegistration values) {
    QCoro::Task<QVariantMap> request = ApiService::registerUser(std::move(values));
    co_return signin::AccountAnswer::read(co_await std::move(request));
}

QCoro::Task<signin::AccountAnswer> verifyEmail(QString email, QString code) {
    QCoro::Task<QVariantMap> request = ApiService::verifyEmail(std::move(email), std::move(code));
    co_return signin::AccountAnswer::read(co_await std::move(request));
}

QCoro::Task<signin::AccountAnswer> resendVerificationCode(QString email) {
    QCoro::Task<QVariantMap> request = ApiService::resendVerificationCode(std::move(email));
    co_return signin::AccountAnswer::read(co_await std::move(request));
}

QCoro::Task<signin::AccountAnswer> requestPasswordReset(QString email) {
    QCoro::Task<QVariantMap> request = ApiService::requestPasswordReset(std::move(email));
    co_return signin::AccountAnswer::read(co_await std::move(request));
}

// Nothing is kept here from requestPasswordReset, so the caller passes the e-mail again along with
// the code and the new password. All three go out in one request.
QCoro::Task<signin::AccountAnswer> resetPassword(QString email, QString code, QString newPassword) {
    QCoro::Task<QVariantMap> request =
        ApiService::resetPassword(std::move(email), std::move(code), std::move(newPassword));
    co_return signin::AccountAnswer::read(co_await std::move(request));
}

// The reply is a list, not a map, so readAll turns it into a list of records in one step.
QCoro::Task<QList<payments::SavedMethod>> fetchPaymentMethods() {
    QCoro::Task<QVariantList> request = ApiService::getPaymentMethods();
    co_return payments::SavedMethod::readAll(co_await std::move(request));
}

QCoro::Task<QList<payments::WalletTransaction>> fetchTransactions() {
    QCoro::Task<QVariantList> request = ApiService::getTransactions();
    co_return payments::WalletTransaction::readAll(co_await std::move(request));
}

QCoro::Task<ActionAnswer> saveSecondFactorCode(QString code) {
    QCoro::Task<QVariantMap> request = ApiService::save2FACode(std::move(code));
    co_return ActionAnswer::read(co_await std::move(request));
}

QCoro::Task<ActionAnswer> disableSecondFactor() {
    QCoro::Task<QVariantMap> request = ApiService::disable2FA();
    co_return ActionAnswer::read(co_await std::move(request));
}

// The password travels with the request itself; this function makes no check of its own before
// sending it.
QCoro::Task<ActionAnswer> deleteAccount(QString password) {
    QCoro::Task<QVariantMap> request = ApiService::deleteAccount(std::move(password));
    co_return ActionAnswer::read(co_await std::move(request));
}

// The map sent holds the one key, so no other setting is part of the request. The reply is awaited
// and then dropped: a caller learns of a failure through an exception, not a return value.
QCoro::Task<void> saveBiometricSetting(bool enabled) {
    QCoro::Task<QVariantMap> request =
        ApiService::updateUserSettings(QVariantMap{{QStringLiteral("biometric_enabled"), enabled}});
    co_await std::move(request);
}

QCoro::Task<void> saveProfilePicture(QString dataUrl) {
    // Stays in the coroutine's frame until the request has ended, so it remains valid even if the
    // call keeps a reference to it.
    const ApiProfileUpdate nothingElse;
    QCoro::Task<QVariantMap> request = ApiService::updateUserProfile(std::move(dataUrl), nothingElse);
    co_await std::move(request);
}

}  // namespace session_api
