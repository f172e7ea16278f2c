/*
 * Picks the sentence shown for a sign-in failure, leaving the cleaning to shared helpers and
 * settling only which fallback applies.
 */
#include "signin/sign_in_failure.h"

#include "l10n/app_localizations.h"
#include "services/failure_text.h"

namespace signin {

QString failureSentence(const std::exception& failure, const AppLocalizations& l10n, const QString& fallback) {
    return userFailureText(failure, fallback, l10n);
}

QString replySentence(const QString& text, const QString& fallback, const AppLocalizations& l10n) {
    const QString clean = cleanFailureText(text, l10n);
    if (!clean.isEmpty()) return clean;
    // With both texts empty, the general sentence stands in.
    return fallback.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : fallback;
}

} // namespace signin
