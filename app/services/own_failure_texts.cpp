/*
 * Turns an English failure text into the sentence a user reads, in the language of the
 * AppLocalizations passed in. There are two separate routes: ownFailureSentence strips a text down
 * to its bare wording and looks it up in a fixed table, while tableSentence looks the text up in a
 * reverse index of the English translations. Both routes end in a translation key, which l10n.t
 * turns into the final sentence. The two tables are built on first use and shared by later calls.
 * A text without a match gives nullopt, which leaves the choice of what to show to the caller.
 */
#include "services/own_failure_texts.h"

#include <QHash>
#include <QRegularExpression>

#include "l10n/app_localizations.h"

namespace {

// Each text the operations of ApiService write for a failure, with the key of what the user is
// told. Several texts share one sentence: the user learns what failed, not which call.
const QHash<QString, QString>& sentenceKeys() {
    // Built at the first call and kept until the program ends, so the reference and the iterators
    // taken from it stay valid. Matching is exact, with case and punctuation: "Not logged in" is
    // found, "not logged in" is not. An entry must be written without a closing colon or a ":
    // Status 500" tail, because ownFailureSentence cuts those off before it looks; with them it
    // could not be found. Some texts are put together elsewhere, such as "orderId not received
    // from server" in requiredText of payment_requests.cpp, so a change of wording there has to be
    // made here too.
    static const QHash<QString, QString> keys{
        // no session
        {QStringLiteral("Not logged in"), QStringLiteral("please_login_first")},
        {QStringLiteral("Not authenticated"), QStringLiteral("please_login_first")},
        {QStringLiteral("User is not logged in"), QStringLiteral("please_login_first")},
        {QStringLiteral("Authentication failed"), QStringLiteral("please_login_first")},
        {QStringLiteral("Session changed - please retry"), QStringLiteral("failure_session_changed")},
        // why, when the client says so itself
        {QStringLiteral("Too many requests. Please wait a moment and try again."), QStringLiteral("feed_error_busy")},
        {QStringLiteral("Too many requests - please try again later"), QStringLiteral("feed_error_busy")},
        {QStringLiteral("Too many requests"), QStringLiteral("feed_error_busy")},
        {QStringLiteral("Rate limited"), QStringLiteral("feed_error_busy")},
        {QStringLiteral("Invalid response format"), QStringLiteral("feed_error_unreadable")},
        {QStringLiteral("Invalid response from server"), QStringLiteral("feed_error_unreadable")},
        {QStringLiteral("Invalid response format from server"), QStringLiteral("feed_error_unreadable")},
        {QStringLiteral("Request timeout"), QStringLiteral("feed_error_timeout")},
        {QStringLiteral("Timeout: Server not responding"), QStringLiteral("feed_error_timeout")},
        {QStringLiteral("Network error: No internet connection available"), QStringLiteral("feed_error_unreachable")},
        {QStringLiteral("Unknown network error"), QStringLiteral("feed_error_other")},
        // sign-in and account
        {QStringLiteral("Login error"), QStringLiteral("sign_in_failed")},
        {QStringLiteral("Sign-in failed"), QStringLiteral("sign_in_failed")},
        {QStringLiteral("2FA verification error"), QStringLiteral("verification_failed")},
        {QStringLiteral("Verification error"), QStringLiteral("verification_failed")},
        {QStringLiteral("Invalid login code"), QStringLiteral("invalid_code")},
        {QStringLiteral("Failed to send login code"), QStringLiteral("failure_code_not_sent")},
        {QStringLiteral("Failed to resend code"), QStringLiteral("failure_code_not_sent")},
        {QStringLiteral("Registration failed"), QStringLiteral("registration_failed")},
        {QStringLiteral("Username is required"), QStringLiteral("fill_all_fields")},
        {QStringLiteral("Username check failed"), QStringLiteral("username_check_failed")},
        {QStringLiteral("An error occurred. Please try again."), QStringLiteral("an_error_occurred_please_try_again")},
        {QStringLiteral("Failed to send reset link"), QStringLiteral("failed_to_send_reset_link")},
        {QStringLiteral("Failed to reset password"), QStringLiteral("failed_to_reset_password")},
        {QStringLiteral("Error changing password"), QStringLiteral("error_changing_password")},
        {QStringLiteral("Failed to delete account"), QStringLiteral("failed_to_delete_account")},
        {QStringLiteral("Error deleting account"), QStringLiteral("failed_to_delete_account")},
        {QStringLiteral("2FA disable error"), QStringLiteral("error_disabling_2fa")},
        {QStringLiteral("2FA save error"), QStringLiteral("error_saving_2fa_code")},
        // profile, settings and following
        {QStringLiteral("Error loading profile"), QStringLiteral("failure_profile_not_loaded")},
        {QStringLiteral("Error loading user"), QStringLiteral("failure_profile_not_loaded")},
        {QStringLiteral("Error loading followed users"), QStringLiteral("failure_profile_not_loaded")},
        {QStringLiteral("Error updating profile"), QStringLiteral("failure_profile_not_saved")},
        {QStringLiteral("Error updating settings"), QStringLiteral("failed_to_update_settings")},
        {QStringLiteral("Error following user"), QStringLiteral("failure_follow_not_changed")},
        {QStringLiteral("Error unfollowing user"), QStringLiteral("failure_follow_not_changed")},
        // addresses
        {QStringLiteral("Error loading addresses"), QStringLiteral("failure_addresses_not_loaded")},
        {QStringLiteral("Error adding address"), QStringLiteral("failure_address_not_saved")},
        {QStringLiteral("Error updating address"), QStringLiteral("failure_address_not_saved")},
        {QStringLiteral("Error setting main address"), QStringLiteral("failure_address_not_saved")},
        {QStringLiteral("Error deleting address"), QStringLiteral("failure_address_not_deleted")},
        // catalogue, cart and favourites
        {QStringLiteral("Error loading product"), QStringLiteral("failure_product_not_loaded")},
        {QStringLiteral("Error increasing views"), QStringLiteral("feed_error_other")},
        {QStringLiteral("Error loading cart"), QStringLiteral("failure_cart_not_loaded")},
        {QStringLiteral("Error loading cart summary"), QStringLiteral("failure_cart_not_loaded")},
        {QStringLiteral("Error adding to cart"), QStringLiteral("failure_cart_not_updated")},
        {QStringLiteral("Error updating quantity"), QStringLiteral("error_updating_quantity")},
        {QStringLiteral("Error removing from cart"), QStringLiteral("error_removing_item")},
        {QStringLiteral("Error clearing cart"), QStringLiteral("error_clearing_cart")},
        {QStringLiteral("Error loading favorites"), QStringLiteral("failure_favorites_not_loaded")},
        {QStringLiteral("Error adding to favorites"), QStringLiteral("error_updating_favorites")},
        {QStringLiteral("Error toggling favorite"), QStringLiteral("error_updating_favorites")},
        // the default of the favourite call's 409, written in German once
        {QStringLiteral("Produkt bereits in Favoriten"), QStringLiteral("failure_already_favorite")},
        {QStringLiteral("Failed to get review status"), QStringLiteral("failure_review_not_loaded")},
        {QStringLiteral("Failed to send message"), QStringLiteral("error_sending_message")},
        // orders and invoices
        {QStringLiteral("Error creating order"), QStringLiteral("failure_order_not_placed")},
        {QStringLiteral("Error loading order"), QStringLiteral("failed_to_load_order")},
        {QStringLiteral("Error loading orders"), QStringLiteral("error_loading_orders")},
        {QStringLiteral("Error marking order as received"), QStringLiteral("failure_order_not_updated")},
        {QStringLiteral("Error syncing order statuses"), QStringLiteral("order_statuses_not_synced")},
        {QStringLiteral("Error downloading invoice"), QStringLiteral("error_downloading_invoice")},
        {QStringLiteral("Failed to send invoice"), QStringLiteral("failure_invoice_not_sent")},
        // payments, delivery and net terms
        {QStringLiteral("Stripe payment creation failed"), QStringLiteral("failure_payment_not_completed")},
        {QStringLiteral("Payment creation failed"), QStringLiteral("failure_payment_not_completed")},
        {QStringLiteral("Error loading payment methods"), QStringLiteral("error_loading_payment_methods")},
        {QStringLiteral("Error loading driver location"), QStringLiteral("failure_driver_location_not_loaded")},
        {QStringLiteral("Failed to load payment terms usage"), QStringLiteral("usage_not_loaded")},
        {QStringLiteral("Virtual account generation failed"), QStringLiteral("transfer_account_not_created")},
        {QStringLiteral("Failed to check business eligibility"), QStringLiteral("failure_eligibility_not_checked")},
        {QStringLiteral("Failed to submit business verification"), QStringLiteral("failed_to_submit_verification")},
        // the screens' own failures of the same kinds
        {QStringLiteral("No auth token found"), QStringLiteral("please_login_first")},
        {QStringLiteral("Session invalid"), QStringLiteral("please_login_first")},
        {QStringLiteral("Failed to generate virtual account"), QStringLiteral("transfer_account_not_created")},
        {QStringLiteral("Please choose ACH or SEPA before creating Net terms order."), QStringLiteral("choose_ach_or_sepa_settlement")},
        {QStringLiteral("The server did not send a PDF document"), QStringLiteral("error_downloading_invoice")},
        {QStringLiteral("Invalid invoice file name"), QStringLiteral("error_downloading_invoice")},
        {QStringLiteral("No documents folder"), QStringLiteral("could_not_access_downloads_directory")},
        {QStringLiteral("Failed to upload file (server and Firebase)"), QStringLiteral("error_sending_message")},
        {QStringLiteral("Failed to save message"), QStringLiteral("error_sending_message")},
        {QStringLiteral("Failed to block user"), QStringLiteral("failed_to_block_user")},
        {QStringLiteral("Failed to unblock user"), QStringLiteral("failed_to_unblock_user")},
        {QStringLiteral("Login failed"), QStringLiteral("sign_in_failed")},
        {QStringLiteral("No access token in the callback"), QStringLiteral("sign_in_failed")},
        {QStringLiteral("Username not found in login result"), QStringLiteral("sign_in_failed")},
        {QStringLiteral("Invalid order ID"), QStringLiteral("invalid_order_id")},
        {QStringLiteral("Invalid transaction id"), QStringLiteral("receipt_transaction_invalid")},
        {QStringLiteral("Favourite state did not change"), QStringLiteral("error_updating_favorites")},
        {QStringLiteral("Invalid response from favorites API"), QStringLiteral("feed_error_unreadable")},
        {QStringLiteral("Wallet payment failed"), QStringLiteral("wallet_payment_failed")},
        {QStringLiteral("Client secret not received from server"), QStringLiteral("payment_client_secret_missing")},
        {QStringLiteral("orderId not received from server"), QStringLiteral("failure_order_not_placed")},
        {QStringLiteral("No account details returned from server"), QStringLiteral("transfer_account_not_created")},
        {QStringLiteral("No virtual wire account details returned"), QStringLiteral("transfer_account_not_created")},
        {QStringLiteral("No IBAN returned from server"), QStringLiteral("transfer_account_not_created")},
    };
    return keys;
}

// The keys of the English texts without placeholders, by text; of two keys with one text, the
// first in key order.
const QHash<QString, QString>& keysByEnglishText() {
    // The lambda runs once, at the first call. The index is a snapshot of the English table at
    // that moment and does not follow later changes to it.
    static const QHash<QString, QString> keys = [] {
        const QHash<QString, QString> english = AppLocalizations::translations().language(u"en");
        // A QHash has no dependable order, and it can differ from one run to the next. Sorting the
        // keys first makes the choice between two keys with the same text the same in each run.
        QStringList sorted = english.keys();
        sorted.sort();
        QHash<QString, QString> byText;
        for (const QString& key : sorted) {
            // On a const hash operator[] inserts nothing and returns the value by copy; the const
            // reference keeps that copy alive until the end of the loop body.
            const QString& text = english[key];
            // Three kinds of entry stay out. An empty text would let an empty input match a key. A
            // text with "{" is a template, and a finished sentence would not equal it word for
            // word. A text already in the index keeps its first key: if "a_retry" and "b_retry"
            // both read "Retry", the sorted loop meets "a_retry" first and the second is passed
            // over, where a plain insert would have replaced it.
            if (!text.isEmpty() && !text.contains(u'{') && !byText.contains(text))
                byText.insert(text, key);
        }
        return byText;
    }();
    return keys;
}

}  // namespace

// Reduces the text to the form used in the table, then translates the key found there. "Error
// loading cart: Status 500" loses ": Status 500", becomes "Error loading cart", gives the key
// failure_cart_not_loaded and returns that key's sentence from l10n. The steps depend on their
// order: closing colons go before the status tail, because the pattern for the tail is anchored to
// the end of the text, and "Error loading cart: Status 500:" would not match it otherwise.
std::optional<QString> ownFailureSentence(const QString& text, const AppLocalizations& l10n) {
    // A working copy, since the steps below cut it in place and the caller's text is const.
    // Trimming comes first so that a colon followed by spaces counts as the last character.
    QString own = text.trimmed();
    // A loop, so that several closing colons all go. It also ends for a text made of colons alone:
    // nothing is left, endsWith is false on an empty string, and the lookup then finds no entry.
    while (own.endsWith(u':'))
        own.chop(1);
    // "Error loading followed users: Status 500": the status is the log's, not the user's.
    static const QRegularExpression statusTail(QStringLiteral("\\s*:\\s*Status:?\\s*\\d{3}$"));
    // The tail needs a colon before "Status" and exactly three digits at the very end; a colon
    // after "Status" is optional. ": Status 500" and ": Status: 404" are both removed, while ":
    // Status 404 Not Found" stays, and such a text then finds no entry. Without a match the text
    // is left as it is.
    own.remove(statusTail);
    // Trimmed a second time because removing a colon can expose a space: "Error loading cart :"
    // has become "Error loading cart " by now, which the exact lookup would miss.
    const auto found = sentenceKeys().constFind(own.trimmed());
    // The iterator and the end come from two calls, and may be compared because both calls return
    // the same static hash.
    if (found == sentenceKeys().cend())
        return std::nullopt;
    // What was found is a key, not a sentence; the language is decided here, by the l10n of the
    // caller.
    return l10n.t(*found);
}

// Looks the text up as it stands, apart from spaces at its ends. Unlike ownFailureSentence it cuts
// no colon and no status, so "Invalid credentials:" is not found even when "Invalid credentials"
// is in the index. Case counts as well.
std::optional<QString> tableSentence(const QString& text, const AppLocalizations& l10n) {
    // An empty or blank text ends up as nullopt, because the index holds no empty text.
    const auto found = keysByEnglishText().constFind(text.trimmed());
    if (found == keysByEnglishText().cend())
        return std::nullopt;
    // The index gives the key of the English text; l10n then supplies the wording for that key in
    // its own language.
    return l10n.t(*found);
}
