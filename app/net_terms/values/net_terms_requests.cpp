/*
 * Wraps each ApiService call in a coroutine that awaits the reply and turns it into a typed record
 * through that record's own read function. Nothing is cached or retried, and an exception from the
 * call passes straight to the awaiting caller before read runs. Parameters are taken by value
 * because a coroutine can outlive its caller's arguments while suspended.
 */
#include "net_terms/values/net_terms_requests.h"

#include "services/api_service.h"

namespace netterms {

QCoro::Task<TermsUsage> fetchTermsUsage(QString token) {
    co_return TermsUsage::read(co_await ApiService::getMonthlyPaymentTermsUsage(std::move(token)));
}

QCoro::Task<GeneratedAccount> generateSettlementAccount(QString token, QString type, QString businessName, QString email,
                                                        QString countryCode) {
    co_return GeneratedAccount::read(co_await ApiService::generateVirtualAccount(std::move(token), std::move(type), std::move(businessName),
                                                                                 std::move(email), std::move(countryCode)));
}

QCoro::Task<RegisteredBusiness> fetchRegisteredBusiness() {
    co_return RegisteredBusiness::read(co_await ApiService::getPaymentTermsStatus());
}

// Six strings in a row: a swapped pair still compiles, so check the order at both ends when
// changing it.
QCoro::Task<RealtimeVerification> verifyBusinessRealtime(QString businessName, QString city, QString countryCode,
                                                         QString duns, QString postalCode, QString taxId) {
    co_return RealtimeVerification::read(co_await ApiService::verifyBusinessRealtime(std::move(businessName), std::move(city),
                                                                                     std::move(countryCode), std::move(duns),
                                                                                     std::move(postalCode), std::move(taxId)));
}

QCoro::Task<BusinessEligibility> checkBusinessEligibility(QString token, QString taxId, QString phone) {
    co_return BusinessEligibility::read(co_await ApiService::checkBusinessEligibility(std::move(token), std::move(taxId), std::move(phone)));
}

// The fields are passed on as typed except the DUNS number: " 123456789 " goes out as "123456789",
// and blanks alone become an empty string. The service takes the email before the business name
// and the house number before the street.
QCoro::Task<BusinessVerificationResult> submitBusinessVerification(QString token, BusinessFields typed, QString countryCode) {
    // The DUNS number as typed, without the blanks around it.
    const QString duns = typed.duns.trimmed();
    co_return BusinessVerificationResult::read(co_await ApiService::submitBusinessVerification(
        std::move(token), typed.email, typed.businessName, typed.phone, typed.city, std::move(countryCode), duns,
        typed.houseNumber, typed.postalCode, typed.street, typed.taxId));
}

}  // namespace netterms
