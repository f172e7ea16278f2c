/*
 * Checks where DeviceStorage puts a value and what it logs on the way: secrets belong in the
 * credential store, other values in the preferences file, both under a key that ends in the device
 * suffix. init() gives each test an empty preferences file and an in-memory credential store. A
 * test then acts through DeviceStorage and looks at the result from behind, through prefs(),
 * m_credentials, the raw file bytes and LogCapture. Where old or conflicting data is needed, it is
 * written straight into a store, past DeviceStorage.
 */
#include <QTest>

#include <QCoro/QCoroTask>

#include "log_capture.h"
#include "task_wait.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "support/in_memory_credential_store.h"

namespace {
// An underscore plus the device ID that the first test expects, so "auth_token" is stored as
// "auth_token_desktop_unknown". Direct store access must add it by hand; DeviceStorage calls take
// the bare key.
const QString kSuffix = QStringLiteral("_desktop_unknown");
// Has no character that JSON would escape, so a plain byte search of the preferences file would
// find it if it leaked.
const QString kSecret = QStringLiteral("s3cr3t-t0ken-value");

// A file that can't be opened gives empty bytes, so a "does not contain" check also passes when
// nothing was ever written.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstDeviceStorage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_path;
    // Set again by init() before each test, so a pointer kept from an earlier test must not be
    // used.
    InMemoryCredentialStore* m_credentials = nullptr;

    PrefsStore* prefs() { return test::wait(PrefsStore::shared()); }

private Q_SLOTS:
    void init() {
        // The function name keeps tests apart, as in absentValues/prefs.json. Rows of a
        // data-driven test share one name and so one path, which is why the file is removed as
        // well, before the store is pointed at it.
        m_path = m_dir.filePath(QStringLiteral("%1/prefs.json").arg(QTest::currentTestFunction()));
        QFile::remove(m_path);
        SafePrefs::resetForTesting(m_path);
        m_credentials = InMemoryCredentialStore::install();
    }
    void cleanupTestCase() { CredentialStore::setInstanceForTesting(nullptr); }

    // Has to stay ahead of the other tests that use DeviceStorage: Qt Test runs slots in
    // declaration order, and an earlier use would already have logged the ID line that is compared
    // here.
    void deviceIdAndPerDeviceKey() {
        LogCapture log;   // first use in this process: logged once
        QCOMPARE(test::wait(DeviceStorage::getDeviceId()), QStringLiteral("desktop_unknown"));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("📱 Device ID: desktop_unknown")});
        QCOMPARE(test::wait(DeviceStorage::getDeviceId()), QStringLiteral("desktop_unknown"));
        QCOMPARE(test::wait(DeviceStorage::getKey(QStringLiteral("auth_token"))),
                 QStringLiteral("auth_token_desktop_unknown"));
    }

    void plainTextGoesToPreferencesAndTheValueIsNotLogged() {
        LogCapture log;
        test::wait(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("anna")));
        QCOMPARE(prefs()->getString(QStringLiteral("stored_username") + kSuffix),
                 std::optional<QString>(QStringLiteral("anna")));
        QVERIFY(log.lines().contains(QStringLiteral("💾 Saved: stored_username_desktop_unknown")));
        QVERIFY(!log.joined().contains(QStringLiteral("anna")));
        // The other half of the split: a non-secret value leaves no entry in the credential store.
        QVERIFY(m_credentials->keys().isEmpty());
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("stored_username"))),
                 std::optional<QString>(QStringLiteral("anna")));
    }

    // One row per entry of secretKeys, so a key added there is covered without touching this test.
    // init() runs before each row, which lets the test expect exactly one stored credential.
    void secretsGoToTheCredentialStoreOnly_data() {
        QTest::addColumn<QString>("key");
        for (const QString& key : DeviceStorage::secretKeys)
            QTest::newRow(qPrintable(key)) << key;
    }
    void secretsGoToTheCredentialStoreOnly() {
        QFETCH(QString, key);
        LogCapture log;
        test::wait(DeviceStorage::setString(key, kSecret));
        QCOMPARE(m_credentials->keys(), QStringList{key + kSuffix});
        QCOMPARE(m_credentials->value(key + kSuffix), kSecret);
        QVERIFY(prefs()->getKeys().isEmpty());
        QVERIFY(!fileBytes(m_path).contains(kSecret.toUtf8()));
        QVERIFY(log.contains(QStringLiteral("💾 Saved: ") + key + kSuffix));
        QCOMPARE(test::wait(DeviceStorage::getString(key)), std::optional<QString>(kSecret));
        // Checked after the read, so it covers the log lines of both writing and reading.
        QVERIFY(!log.joined().contains(kSecret));
    }

    void absentValues() {
        QVERIFY(!test::wait(DeviceStorage::getString(QStringLiteral("auth_token"))));
        QVERIFY(!test::wait(DeviceStorage::getString(QStringLiteral("username"))));
        QCOMPARE(test::wait(DeviceStorage::getBool(QStringLiteral("auto_login_enabled"))), false);
    }

    void flagsRoundTripAndLogTheirValue() {
        LogCapture log;
        test::wait(DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), true));
        QVERIFY(log.lines().contains(QStringLiteral("💾 Saved: auto_login_enabled_desktop_unknown = true")));
        QCOMPARE(test::wait(DeviceStorage::getBool(QStringLiteral("auto_login_enabled"))), true);
        test::wait(DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), false));
        // getBool() also gives false for a missing key, so this shows that the earlier true is
        // gone, not that a false was stored.
        QCOMPARE(test::wait(DeviceStorage::getBool(QStringLiteral("auto_login_enabled"))), false);
    }

    void wrongTypeReadsAsAbsent() {
        test::wait(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
        test::wait(DeviceStorage::setString(QStringLiteral("username"), QStringLiteral("anna")));
        // Starts after the two writes so that just the reads are captured.
        LogCapture log;
        QVERIFY(!test::wait(DeviceStorage::getString(QStringLiteral("biometric_enabled"))));
        QCOMPARE(test::wait(DeviceStorage::getBool(QStringLiteral("username"))), false);
        // One line per mismatched read. For getBool() this count is the real evidence, since its
        // false looks the same as an ordinary absent flag.
        QCOMPARE(log.lines().filter(QStringLiteral("read as absent")).size(), 2);
    }

    void removeTakesASecretFromBothStores() {
        const QString perDevice = QStringLiteral("auth_token") + kSuffix;
        test::wait(DeviceStorage::setString(QStringLiteral("auth_token"), kSecret));
        // Written directly because DeviceStorage::setString() would send this key to the
        // credential store and drop the plain copy.
        QVERIFY(test::wait(prefs()->setString(perDevice, QStringLiteral("old-plain"))));
        LogCapture log;
        test::wait(DeviceStorage::remove(QStringLiteral("auth_token")));
        QVERIFY(!m_credentials->contains(perDevice));
        QVERIFY(!prefs()->containsKey(perDevice));
        QVERIFY(log.lines().contains(QStringLiteral("🗑️ Removed: auth_token_desktop_unknown")));
        test::wait(DeviceStorage::remove(QStringLiteral("never_written")));   // no error
    }

    // An earlier version kept the secret in the preferences store.
    void plainCopyMovesToTheCredentialStore() {
        const QString perDevice = QStringLiteral("stored_password") + kSuffix;
        QVERIFY(test::wait(prefs()->setString(perDevice, kSecret)));
        // The read itself performs the move: it returns the old value, and the checks below find
        // it in the credential store and gone from the preferences.
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("stored_password"))),
                 std::optional<QString>(kSecret));
        QCOMPARE(m_credentials->value(perDevice), kSecret);
        QVERIFY(!prefs()->containsKey(perDevice));
        // Looks at the file too, because a key dropped from memory alone would still leave the
        // secret on disk.
        QVERIFY(!fileBytes(m_path).contains(kSecret.toUtf8()));
    }

    void plainCopyNextToTheCredentialIsDropped() {
        const QString perDevice = QStringLiteral("auth_token") + kSuffix;
        test::wait(m_credentials->write(perDevice, kSecret));
        // The two stores hold different values, so the result of the read tells which one was
        // used.
        QVERIFY(test::wait(prefs()->setString(perDevice, QStringLiteral("older-plain"))));
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("auth_token"))),
                 std::optional<QString>(kSecret));   // the credential store wins
        QVERIFY(!prefs()->containsKey(perDevice));
        QVERIFY(!fileBytes(m_path).contains("older-plain"));
    }

    void plainCopyStaysWhenTheCredentialStoreIsUnreachable() {
        const QString perDevice = QStringLiteral("access_token") + kSuffix;
        QVERIFY(test::wait(prefs()->setString(perDevice, kSecret)));
        m_credentials->setUnreachable(true);
        // Works because test::wait() rethrows what the task threw; the plain copy may be removed
        // only after the credential store has taken the secret.
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError,
                                 test::wait(DeviceStorage::getString(QStringLiteral("access_token"))));
        QCOMPARE(prefs()->getString(perDevice), std::optional<QString>(kSecret));   // not lost
        m_credentials->setUnreachable(false);
        // With the store reachable again, the same read completes the move that failed before.
        QCOMPARE(test::wait(DeviceStorage::getString(QStringLiteral("access_token"))),
                 std::optional<QString>(kSecret));
        QVERIFY(!prefs()->containsKey(perDevice));
    }

    void writingASecretDropsAStalePlainCopy() {
        const QString perDevice = QStringLiteral("refresh_token") + kSuffix;
        QVERIFY(test::wait(prefs()->setString(perDevice, QStringLiteral("stale"))));
        test::wait(DeviceStorage::setString(QStringLiteral("refresh_token"), kSecret));
        QVERIFY(!prefs()->containsKey(perDevice));
        QCOMPARE(m_credentials->value(perDevice), kSecret);
    }

    // No credential store: the failure reaches the caller and the secret lands nowhere.
    void unreachableCredentialStoreWritesNothingInTheClear() {
        // Stays set to the end of the test; the next test relies on init() to provide a reachable
        // store.
        m_credentials->setUnreachable(true);
        LogCapture log;
        QVERIFY_THROWS_EXCEPTION(
            CredentialStoreError,
            test::wait(DeviceStorage::setString(QStringLiteral("auth_token"), kSecret)));
        QVERIFY(prefs()->getKeys().isEmpty());
        QVERIFY(!fileBytes(m_path).contains(kSecret.toUtf8()));
        QVERIFY(!log.contains(QStringLiteral("💾 Saved")));
        QVERIFY(!log.joined().contains(kSecret));
        // Non-secret keys still work.
        test::wait(DeviceStorage::setBool(QStringLiteral("is_google_login"), true));
        QCOMPARE(test::wait(DeviceStorage::getBool(QStringLiteral("is_google_login"))), true);
    }

    void clearAllForgetsThisDeviceOnly() {
        PrefsStore* store = prefs();
        test::wait(DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), true));
        test::wait(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("anna")));
        test::wait(DeviceStorage::setString(QStringLiteral("auth_token"), kSecret));
        test::wait(DeviceStorage::setString(QStringLiteral("access_token"), kSecret));
        QVERIFY(test::wait(store->setString(QStringLiteral("theme_mode"), QStringLiteral("dark"))));
        QVERIFY(test::wait(store->setStringList(QStringLiteral("favorite_products"), {QStringLiteral("1")})));
        // Not a key DeviceStorage wrote, but it carries the suffix, so it shows that preferences
        // are cleared by suffix and not from a list of known names.
        QVERIFY(test::wait(store->setInt(QStringLiteral("unrelated") + kSuffix, 7)));
        test::wait(m_credentials->write(QStringLiteral("other_credential"), QStringLiteral("x")));

        LogCapture log;
        test::wait(DeviceStorage::clearAll());
        // Sorted so that the comparison doesn't depend on the order in which the store returns its
        // keys.
        QStringList keys = store->getKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("favorite_products"), QStringLiteral("theme_mode")}));
        QCOMPARE(m_credentials->keys(), QStringList{QStringLiteral("other_credential")});
        // The 3 are the suffixed preferences: auto_login_enabled, stored_username and unrelated.
        // The two tokens are removed as well but not counted.
        QVERIFY(log.lines().contains(
            QStringLiteral("🗑️ Cleared 3 device-specific keys for device: desktop_unknown")));
    }
};

// Needs no GUI, but does create the QCoreApplication whose event loop test::wait() runs on.
QTEST_GUILESS_MAIN(TstDeviceStorage)
#include "tst_device_storage.moc"
