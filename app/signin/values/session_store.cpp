/*
 * Keeps the session and turns each write into at most one changed() signal: edit() goes through
 * replace(), and replace() lets differences() decide whether anything is stored and told.
 */
#include "signin/values/session_store.h"

SessionStore::SessionStore(QObject* parent) : QObject(parent) {}

SessionStore::~SessionStore() = default;

// Empty without a user record, and also when the record carries no id.
std::optional<qint64> SessionStore::userId() const {
    return m_value.currentUser ? m_value.currentUser->id : std::nullopt;
}

void SessionStore::replace(const SignInSession& next) {
    const QStringList fields = differences(m_value, next);
    if (fields.isEmpty())
        return;
    // Stored before the signal, so a slot that reads the store sees the new session.
    m_value = next;
    emit changed(fields);
}

// The function works on a copy; a write it makes to the store itself is overwritten by that copy.
void SessionStore::edit(const std::function<void(SignInSession&)>& change) {
    SignInSession next = m_value;
    change(next);
    replace(next);
}

// Has to cover every field of SignInSession: replace() drops a write whose only difference is in a
// field not compared here.
QStringList SessionStore::differences(const SignInSession& a, const SignInSession& b) {
    QStringList out;
    const auto note = [&out](bool differs, const char* name) {
        if (differs)
            out << QLatin1String(name);
    };
    note(a.isLoggedIn != b.isLoggedIn, "isLoggedIn");
    note(a.userEmail != b.userEmail, "userEmail");
    note(a.userName != b.userName, "userName");
    note(a.userUsername != b.userUsername, "userUsername");
    note(a.userPhone != b.userPhone, "userPhone");
    note(a.userBirthDate != b.userBirthDate, "userBirthDate");
    note(a.accessToken != b.accessToken, "accessToken");
    note(a.currentUser != b.currentUser, "currentUser");
    note(a.userProfileImage != b.userProfileImage, "userProfileImage");
    note(a.isBusiness != b.isBusiness, "isBusiness");
    note(a.twoFactorEnabled != b.twoFactorEnabled, "twoFactorEnabled");
    note(a.biometricEnabled != b.biometricEnabled, "biometricEnabled");
    note(a.userLastLogin != b.userLastLogin, "userLastLogin");
    note(a.userCreatedAt != b.userCreatedAt, "userCreatedAt");
    note(a.stripeCustomerId != b.stripeCustomerId, "stripeCustomerId");
    note(a.businessName != b.businessName, "businessName");
    note(a.isGoogleConnected != b.isGoogleConnected, "isGoogleConnected");
    return out;
}
