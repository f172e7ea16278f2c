#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "payments/values/payment_records.h"
#include "services/action_answer.h"
#include "services/api_service.h"
#include "signin/values/sign_in_records.h"

// The sign-in's and the account page's requests, each answered with its records: the screens
// never hold a reply. Each fails as the ApiService request it makes.
namespace session_api {

QCoro::Task<signin::LoginResult> login(QString identifier, QString password);
QCoro::Task<signin::LoginResult> verifySecondFactor(QString username, QString code);
QCoro::Task<signin::LoginResult> verifyLoginEmailCode(QString username, QString code);
// The record a browser sign-in's short code stands for.
QCoro::Task<signin::CallbackAnswer> redeemSignInLink(QString code);

// The registration, the e-mail check that ends it, and the password reset.
QCoro::Task<signin::AccountAnswer> registerUser(ApiRegistration values);
QCoro::Task<signin::AccountAnswer> verifyEmail(QString email, QString code);
QCoro::Task<signin::AccountAnswer> resendVerificationCode(QString email);
QCoro::Task<signin::AccountAnswer> requestPasswordReset(QString email);
QCoro::Task<signin::AccountAnswer> resetPassword(QString email, QString code, QString newPassword);

// The signed-in account's saved methods and transactions as the sign-in keeps them.
QCoro::Task<QList<payments::SavedMethod>> fetchPaymentMethods();
QCoro::Task<QList<payments::WalletTransaction>> fetchTransactions();

QCoro::Task<ActionAnswer> saveSecondFactorCode(QString code);
QCoro::Task<ActionAnswer> disableSecondFactor();
QCoro::Task<ActionAnswer> deleteAccount(QString password);
// The account's biometric switch.
QCoro::Task<void> saveBiometricSetting(bool enabled);
// A new profile picture (a data URL); nothing else of the profile changes.
QCoro::Task<void> saveProfilePicture(QString dataUrl);

}  // namespace session_api
