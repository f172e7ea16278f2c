#pragma once

#include <optional>

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "auction/values/auction_records.h"
#include "net_terms/values/net_terms_values.h"

// The requests of paying an order's shipping (the bid acceptance's payment step and "Pay Driver
// Now"), each answered with its records: the sheets never hold a reply. A failure to reach the
// server is thrown as ApiService's requests throw it.
namespace shipping {

// The saved methods the payment step offers (the Stripe list) and those "Pay Driver Now" charges.
QCoro::Task<QList<auction::ShippingMethod>> fetchSavedMethods();
QCoro::Task<QList<auction::ShippingMethod>> fetchPaymentMethods();
// The user's default for shipping: a saved method's id or a kind (auction::shippingPreferenceOf).
QCoro::Task<QString> fetchShippingPreference();
// Whether the account may defer the shipping on net terms (enabled is the JSON value true).
QCoro::Task<bool> fetchTermsOffered();

// A new card or account saved for the charge: its id, or the server's sentence.
QCoro::Task<auction::SavedMethodReply> saveCard(QString number, QString holder, QString cvc, int expMonth, int expYear);
QCoro::Task<auction::SavedMethodReply> saveSepaAccount(QString holder, std::optional<QString> bankName, QString iban);
// kind: "ach" or "wire".
QCoro::Task<auction::SavedMethodReply> saveBankAccount(QString holder, QString accountNumber, QString routing, QString kind);

QCoro::Task<auction::ShippingPaymentReply> chargeShipping(qint64 orderId, QString paymentType,
                                                          std::optional<QString> sellerUsername,
                                                          std::optional<QString> paymentMethodId);
QCoro::Task<auction::ReplyOutcome> sendInvoiceEmail(qint64 orderId);

// This week's net-terms usage.
QCoro::Task<netterms::TermsUsage> fetchTermsUsage(QString token);

// The business check of the net terms: one already approved goes on, any other is verified.
struct BusinessDetails {
    QString name, taxId, email, phone, street, houseNumber, postalCode, city, countryCode, duns;
};
QCoro::Task<netterms::BusinessEligibility> checkBusinessEligibility(QString token, QString taxId, QString phone);
QCoro::Task<auction::BusinessVerificationReply> submitBusinessVerification(QString token, BusinessDetails business);

}  // namespace shipping
