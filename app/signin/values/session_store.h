#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "signin/values/sign_in_records.h"

// The signed-in user's session, read and written as one value: a write is one change.
struct SignInSession {
    bool isLoggedIn = false;
    QString userEmail;
    QString userName;
    QString userUsername;
    std::optional<QString> userPhone;
    std::optional<QDateTime> userBirthDate;
    QString accessToken;
    std::optional<signin::SessionUser> currentUser;
    std::optional<QString> userProfileImage;
    bool isBusiness = false;
    bool twoFactorEnabled = false;
    bool biometricEnabled = false;
    std::optional<QDateTime> userLastLogin;
    std::optional<QDateTime> userCreatedAt;
    std::optional<QString> stripeCustomerId;
    std::optional<QString> businessName;
    bool isGoogleConnected = false;

    bool operator==(const SignInSession&) const = default;
};

// The one owner of the session: who is signed in, the user's record and names, the token and the
// account's flags. Every change goes through replace() or edit() and says which fields it changed.
class SessionStore : public QObject {
    Q_OBJECT
public:
    explicit SessionStore(QObject* parent = nullptr);
    ~SessionStore() override;

    const SignInSession& value() const { return m_value; }
    const SignInSession* operator->() const { return &m_value; }
    bool isSignedIn() const { return m_value.isLoggedIn; }
    // The signed-in user's id; none without one.
    std::optional<qint64> userId() const;

    // Takes the whole session; tells the fields that differ, once (nothing when none does).
    void replace(const SignInSession& next);
    // Changes fields in place, told as replace() tells them.
    void edit(const std::function<void(SignInSession&)>& change);
    // Signed out: every field back to its empty value.
    void clear() { replace(SignInSession{}); }

    // The names of the fields that differ between two sessions, in the order they are declared.
    static QStringList differences(const SignInSession& before, const SignInSession& after);

signals:
    void changed(const QStringList& fields);

private:
    SignInSession m_value;
};
