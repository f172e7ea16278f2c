/*
 * Runs the credential store against three states of the session bus: a working Secret Service, no
 * reachable bus, and a service that never answers. Each state has its own test class, and main()
 * runs just one of them per process, chosen by an environment variable. The store's notice, its
 * call limit and its record of a missing store are static, so tests that depend on them set or
 * reset them first. Secrecy is checked by looking for one known secret in the preferences file, in
 * the log and, without a keyring, in all files under the home folder.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QTest>

#include <QCoro/QCoroTask>

#include "log_capture.h"
#include "task_wait.h"
#include "services/credential_store.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"

namespace {
const QString kSecret = QStringLiteral("keyring-secret-5f1e");

// A file that can't be opened reads as empty, so a preferences file that was never written counts
// as not holding the secret.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything written under the user's folders, so a test can prove a secret landed nowhere.
bool anyFileContains(const QString& root, const QByteArray& needle) {
    // Hidden entries have to be asked for: settings and data usually live in folders whose names
    // start with a dot, and the search would otherwise pass them by.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (fileBytes(it.next()).contains(needle))
            return true;
    }
    return false;
}
} // namespace

// The real Secret Service (run through run_with_keyring.sh).
class TstKeyringSecretService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failure here makes Qt Test skip the tests of this class, so a missing bus shows up once
    // with its reason and not as a series of failed calls.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "needs a session bus");
        SafePrefs::resetForTesting();
        CredentialStore::setInstanceForTesting(nullptr);
    }

    // Takes one entry through its whole life. The second write must replace the first value and
    // bring non-ASCII text back intact. Reading a removed entry gives an empty optional, not an
    // error.
    void writeReadRemove() {
        KeychainCredentialStore store;
        const QString key = QStringLiteral("tst_keyring_entry");
        test::wait(store.write(key, kSecret));
        QCOMPARE(test::wait(store.read(key)), std::optional<QString>(kSecret));
        test::wait(store.write(key, QStringLiteral("ünïcode ✓")));
        QCOMPARE(test::wait(store.read(key)), std::optional<QString>(QStringLiteral("ünïcode ✓")));
        test::wait(store.remove(key));
        QCOMPARE(test::wait(store.read(key)), std::optional<QString>());
        test::wait(store.remove(key));   // absent: no error
    }

    void deviceSecretLivesInTheKeyringOnly() {
        // The capture has to exist before the write, or lines logged while the secret is stored
        // would escape the check further down.
        LogCapture log;
        test::wait(DeviceStorage::setString(QStringLiteral("auth_token"), kSecret));
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("auth_token"))),
                 std::optional<QString>(kSecret));
        PrefsStore* prefs = test::wait(PrefsStore::shared());
        // The device's storage adds this suffix to a key it keeps in the preferences, so the
        // secret is looked for under the name it would have there, and then by its bytes in the
        // file.
        QVERIFY(!prefs->containsKey(QStringLiteral("auth_token_desktop_unknown")));
        QVERIFY(!fileBytes(prefs->filePath()).contains(kSecret.toUtf8()));
        QVERIFY(!log.joined().contains(kSecret));
        test::wait(DeviceStorage::clearAll());
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("auth_token"))),
                 std::optional<QString>());
    }

    // The login collection locked (and no prompt can be shown here): every call says "locked",
    // none answers "not found" or "removed" for an entry the lock only hides. Last: it leaves
    // the keyring locked.
    void lockedKeyringAnswersLocked() {
        KeychainCredentialStore store;
        const QString key = QStringLiteral("tst_keyring_locked_entry");
        // The entry is written while the keyring is still open, so it does exist later and "not
        // found" would be a wrong answer.
        test::wait(store.write(key, kSecret));
        QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        // Lock takes a list of object paths, so even a single collection is passed as a QList. The
        // call below blocks until the service replies, which means the collection has been dealt
        // with before the store is asked.
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        QCOMPARE(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
        // Clears what earlier calls recorded, so the report checked at the end can only come from
        // the calls below.
        CredentialStore::resetMissingStoreForTesting();
        // Gives the error's kind as a number, or -1 when the call succeeds, so a wrong success
        // shows up as a failed comparison. The call is passed as a function so that it starts
        // inside the try block.
        const auto kindOf = [](auto&& call) -> int {
            try {
                test::wait(call());
            } catch (const CredentialStoreError& e) {
                return int(e.kind());
            }
            return -1;
        };
        QCOMPARE(kindOf([&] { return store.remove(key); }), int(CredentialStoreError::Kind::locked));
        QCOMPARE(kindOf([&] { return store.write(key, QStringLiteral("other")); }), int(CredentialStoreError::Kind::locked));
        try {
            test::wait(store.read(key));
            QFAIL("a locked keyring answered a read");
        } catch (const CredentialStoreError& e) {
            QCOMPARE(int(e.kind()), int(CredentialStoreError::Kind::locked));
        }
        QVERIFY(CredentialStore::missingStoreReported());
        QCOMPARE(int(CredentialStore::reportedKind()), int(CredentialStoreError::Kind::locked));
    }
};

// The session bus points nowhere: QtKeychain cannot reach any credential store.
class TstKeyringNoBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        SafePrefs::resetForTesting();
        CredentialStore::setInstanceForTesting(nullptr);
    }

    // Without a bus even a read must throw. An empty optional would say that the entry doesn't
    // exist, which nobody can know here.
    void everyOperationFails() {
        KeychainCredentialStore store;
        const QString key = QStringLiteral("tst_keyring_entry");
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.write(key, kSecret)));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.read(key)));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.remove(key)));
    }

    // Keeping the sign-in fails without a store: the user is told once, not on every write.
    void missingStoreIsToldOnce() {
        // Qt Test runs the slots in the order they are declared, so everyOperationFails has
        // already met the missing store in this process. Without the reset, its failures could
        // count here.
        CredentialStore::resetMissingStoreForTesting();
        int told = 0;
        CredentialStore::setMissingStoreNotice([&told] { ++told; });
        KeychainCredentialStore store;
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.read(QStringLiteral("auth_token"))));
        QCOMPARE(told, 0);   // reading at start tells nothing: the user may not want to stay signed in
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError,
                                 test::wait(DeviceStorage::setString(QStringLiteral("auth_token"), kSecret)));
        QCOMPARE(told, 1);
        // These two go to the store directly and with another key, and still add nothing to the
        // count: the notice is given once for the store, not once per entry or per way of calling.
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.write(QStringLiteral("access_token"), kSecret)));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.remove(QStringLiteral("access_token"))));
        QCOMPARE(told, 1);
        QVERIFY(CredentialStore::missingStoreReported());
        // The notice refers to the local counter, which is gone when this test ends, so an empty
        // function takes its place.
        CredentialStore::setMissingStoreNotice({});
        QVERIFY(CredentialStore::missingStoreText(QStringLiteral("de")).contains(QStringLiteral("Schlüsselbund")));
        QVERIFY(CredentialStore::missingStoreText(QStringLiteral("en")).contains(QStringLiteral("keyring")));
    }

    void noSecretLandsInTheClear() {
        LogCapture log;
        QVERIFY_THROWS_EXCEPTION(
            CredentialStoreError,
            test::wait(DeviceStorage::setString(QStringLiteral("stored_password"), kSecret)));
        // The user name isn't treated as a secret and is stored without a keyring. It shows that
        // the preferences do work, and that the password is missing from them because its write
        // was refused. The exact key list below would also reveal a password stored under any
        // other key.
        test::wait(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("anna")));

        PrefsStore* prefs = test::wait(PrefsStore::shared());
        QCOMPARE(prefs->getKeys(), QStringList{QStringLiteral("stored_username_desktop_unknown")});
        QVERIFY(!fileBytes(prefs->filePath()).contains(kSecret.toUtf8()));
        // No plain-text fallback file either, anywhere under the user's home.
        QVERIFY(!anyFileContains(QDir::homePath(), kSecret.toUtf8()));
        QVERIFY(!log.joined().contains(kSecret));
    }
};

// A Secret Service that takes every call and never answers (a locked keyring whose unlock
// prompt stays open looks the same): each call ends after its time limit, the user is told once,
// and the calls right after fail at once instead of waiting again.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells QtDBus that the message has been dealt with, so it sends no error reply
    // of its own and the caller is left waiting. With false the caller would get an error at once
    // and no time limit would be tested.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }   // no reply, ever
};

class TstKeyringSilentService : public QObject {
    Q_OBJECT
    SilentSecretService m_service;
private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "needs a session bus");
        // SubPath sends calls for every path below this one to the same handler, so collections
        // and sessions stay silent as well. The bus keeps only a pointer to the handler, which is
        // why it's a member that lives as long as the test object.
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &m_service,
                                          QDBusConnection::SubPath));
        // Fails if another process already owns the name, so this mode needs a bus without a real
        // keyring on it.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        CredentialStore::setInstanceForTesting(nullptr);
        CredentialStore::setCallLimitForTesting(std::chrono::milliseconds(300));
    }

    void callsEndAfterTheirLimit() {
        CredentialStore::resetMissingStoreForTesting();
        int told = 0;
        CredentialStore::setMissingStoreNotice([&told] { ++told; });
        KeychainCredentialStore store;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.read(QStringLiteral("auth_token"))));
        // The bound lies far above the 300 ms limit, to allow for a slow machine, but below
        // QtDBus's usual 25 s, so only the store's own limit can have ended the call.
        QVERIFY2(clock.elapsed() < 20000, "the call waited for the bus's own time-out");
        // Here a read is enough to tell the user, whereas the failed read in
        // missingStoreIsToldOnce told nothing.
        QCOMPARE(told, 1);
        // Right after, the next calls fail at once and tell nothing more.
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.read(QStringLiteral("access_token"))));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, test::wait(store.write(QStringLiteral("access_token"), kSecret)));
        QCOMPARE(told, 1);
        CredentialStore::setMissingStoreNotice({});
        // The limit belongs to the class and not to this store object, so it would outlast the
        // test if it weren't set again.
        CredentialStore::setCallLimitForTesting(std::chrono::milliseconds(4000));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An unset variable reads as empty. That, like any unknown value, falls through to the tests
    // without a bus, so those run by default and the caller has to provide the matching bus for
    // each mode.
    const QByteArray mode = qgetenv("GRANIVO_KEYRING_MODE");
    if (mode == "silent_service") {
        TstKeyringSilentService t;
        return QTest::qExec(&t, argc, argv);
    }
    if (mode == "secret_service") {
        TstKeyringSecretService t;
        return QTest::qExec(&t, argc, argv);
    }
    TstKeyringNoBus t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_keyring.moc"
