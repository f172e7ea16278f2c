#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

// Which account the program is working for, and the end of it. Every place that keeps data of
// the signed-in account either keys it by the account (keyFor) or has it ended by the sign-out
// list (account/account_data.h), which calls end(); screens of other features that hold
// account data register a clearer here and are ended with it.
class AccountScope : public QObject {
    Q_OBJECT
public:
    static AccountScope* instance();

    // The signed-in account's user name in lower case; empty while signed out.
    static QString current();
    // Grows by one each time an account ends: a reply that started under an older generation
    // belongs to an account that is gone.
    static quint64 generation();
    // The session opened for the account (an empty name: signed out, nothing ends).
    static void setCurrent(const QString& username);

    // base + "_" + the account in lower case; none without an account.
    static std::optional<QString> keyFor(const QString& base);
    static std::optional<QString> keyFor(const QString& base, const QString& account);

    // Runs every registered clearer (in registration order), forgets the account and starts a
    // new generation. Clearers may register or remove clearers while they run.
    static void end();
    static int addClearer(std::function<void()> clearer);
    static void removeClearer(int id);

    static void resetForTesting();

signals:
    // The account ended (after the clearers ran).
    void ended();

private:
    using QObject::QObject;
};
