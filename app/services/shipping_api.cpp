// The shipping payment's replies, read once into their records, and the requests that bring them.
#include "services/shipping_api.h"

#include <QVariantMap>

#include "auction/values/auction_values.h"
#include "services/api_service.h"

namespace shipping {

// Both this list and the next one go through the same reader into the same record type. They
// differ in nothing but the request, so a mix-up of the two calls would still compile.
QCoro::Task<QList<auction::ShippingMethod>> fetchSavedMethods() {
    co_return auction::ShippingMethod::readAll(co_await ApiService::getUserPaymentMethods());
}

QCoro::Task<QList<auction::ShippingMethod>> fetchPaymentMethods() {
    co_return auction::ShippingMethod::readAll(co_await ApiService::getPaymentMethods());
}

QCoro::Task<QString> fetchShippingPreference() {
    co_return auction::shippingPreferenceOf(co_await ApiService::getPaymentDefaults());
}

QCoro::Task<bool> fetchTermsOffered() {
    const QVariantMap status = co_await ApiService::getPaymentTermsStatus();
    // A missing key gives an invalid QVariant here, which the type test below turns into false.
    const QVariant enabled = status.value(QStringLiteral("enabled"));
    // The type is tested first because toBool() converts: the string "true" or the number 1 would
    // also come out as true. With the test, those two replies give false, and so does a reply
    // without the key.
    co_return enabled.typeId() == QMetaType::Bool && enabled.toBool();
}

// The strings are taken by value so that they live in the coroutine's frame while the request is
// awaited. Each is used once, so it can be moved on into the request.
QCoro::Task<auction::SavedMethodReply> saveCard(QString number, QString holder, QString cvc, int expMonth, int expYear) {
    co_return auction::SavedMethodReply::read(
        co_await ApiService::saveCard(std::move(number), std::move(holder), std::move(cvc), expMonth, expYear));
}

QCoro::Task<auction::SavedMethodReply> saveSepaAccount(QString holder, std::optional<QString> bankName, QString iban) {
    co_return auction::SavedMethodReply::read(
        co_await ApiService::saveSepaAccount(std::move(holder), std::move(bankName), std::move(iban)));
}

QCoro::Task<auction::SavedMethodReply> saveBankAccount(QString holder, QString accountNumber, QString routing, QString kind) {
    co_return auction::SavedMethodReply::read(
        co_await ApiService::saveAchAccount(std::move(holder), std::move(accountNumber), std::move(routing), std::move(kind)));
}

// An empty sellerUsername or paymentMethodId is passed on as it is, with no default filled in
// here.
QCoro::Task<auction::ShippingPaymentReply> chargeShipping(qint64 orderId, QString paymentType,
                                                          std::optional<QString> sellerUsername,
                                                          std::optional<QString> paymentMethodId) {
    // The request takes the id as a QVariant; built from a qint64, it keeps the full 64-bit
    // integer.
    const QVariant id(orderId);
    co_return auction::ShippingPaymentReply::read(co_await ApiService::chargeShippingPayment(
        id, std::move(paymentType), std::move(sellerUsername), std::move(paymentMethodId)));
}

QCoro::Task<auction::ReplyOutcome> sendInvoiceEmail(qint64 orderId) {
    co_return auction::ReplyOutcome::read(co_await ApiService::sendInvoiceEmail(orderId));
}

// The caller hands in the login token here and in the two business requests below; the other
// functions of this file take none.
QCoro::Task<netterms::TermsUsage> fetchTermsUsage(QString token) {
    co_return netterms::TermsUsage::read(co_await ApiService::getMonthlyPaymentTermsUsage(std::move(token)));
}

QCoro::Task<netterms::BusinessEligibility> checkBusinessEligibility(QString token, QString taxId, QString phone) {
    co_return netterms::BusinessEligibility::read(
        co_await ApiService::checkBusinessEligibility(std::move(token), std::move(taxId), std::move(phone)));
}

QCoro::Task<auction::BusinessVerificationReply> submitBusinessVerification(QString token, BusinessDetails b) {
    // The arguments do not follow the field order of BusinessDetails: e-mail comes before name,
    // and the tax id comes last. As the fields are all QStrings, two swapped ones would compile
    // and send wrong details.
    co_return auction::BusinessVerificationReply::read(co_await ApiService::submitBusinessVerification(
        std::move(token), b.email, b.name, b.phone, b.city, b.countryCode, b.duns, b.houseNumber, b.postalCode, b.street,
        b.taxId));
}

}  // namespace shipping
