#pragma once

// The net-terms screens' requests, each answered with its record as net_terms_values reads it: the
// screens never hold a reply. A failure to reach the server is thrown as ApiService throws it.

#include <QString>

#include <QCoro/QCoroTask>

#include "net_terms/values/net_terms_values.h"

namespace netterms {

QCoro::Task<TermsUsage> fetchTermsUsage(QString token);
// The settlement account of a terms purchase ("ach" or "sepa").
QCoro::Task<GeneratedAccount> generateSettlementAccount(QString token, QString type, QString businessName, QString email,
                                                        QString countryCode);
// The business the account is known under; empty when the status names none.
QCoro::Task<RegisteredBusiness> fetchRegisteredBusiness();
QCoro::Task<RealtimeVerification> verifyBusinessRealtime(QString businessName, QString city, QString countryCode,
                                                         QString duns, QString postalCode, QString taxId);
QCoro::Task<BusinessEligibility> checkBusinessEligibility(QString token, QString taxId, QString phone);
QCoro::Task<BusinessVerificationResult> submitBusinessVerification(QString token, BusinessFields typed, QString countryCode);

}  // namespace netterms
