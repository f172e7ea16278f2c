/*
 * Checks how SettingsService stores settings in the preferences file and passes changes on to the
 * account, with a fake account in place of the network. A change goes in through
 * updateAllSettings, which returns the merged settings once they are saved; the account update
 * runs on by itself and reports through the notifier's syncFinished signal. Before each case init
 * installs a new preferences file and a new fake, and afterwards cleanup drains the fake's calls,
 * so a case starts with no update still running from the one before.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include "services/safe_prefs.h"
#include "services/settings_service.h"

// Opens once for every call that waits on it.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Resumes the calls that are waiting at the moment of the emit; a call that starts to wait
    // later needs another emit.
    void opened();
};

namespace {

// The account side as a test double: records every body, answers as told.
struct FakeAccount {
    // Accept answers at once, Fail throws, and Hang waits for the gate and then answers like
    // Accept. The mode is read again after the wait, so it must not be switched to Fail while a
    // call hangs unless that call is meant to throw.
    enum class Mode { Accept, Fail, Hang };
    bool signedIn = true;
    Mode mode = Mode::Accept;
    // Filled before any wait or throw, so its size is the number of calls started, whatever their
    // outcome.
    QList<QVariantMap> bodies;
    // A hanging answer arrives only when the test lets it go.
    std::shared_ptr<Gate> hangGate = std::make_shared<Gate>();
    // Counts the calls that got past the gate. It is raised before the throw, so refused calls
    // count too and cleanup can compare it with the number of bodies.
    int finished = 0;

    // Both lambdas hold a pointer to this object and not a copy of its fields, so a test can
    // change signedIn or mode after init has installed the backend and the next call sees the new
    // value.
    SettingsService::Backend backend() {
        SettingsService::Backend b;
        b.isSignedIn = [this] { return signedIn; };
        b.updateUserSettings = [this](QVariantMap body) -> QCoro::Task<QVariantMap> {
            bodies.append(body);
            if (mode == Mode::Hang)
                co_await qCoro(hangGate.get(), &Gate::opened);
            ++finished;
            if (mode == Mode::Fail)
                throw std::runtime_error("Error updating settings");
            co_return QVariantMap{{"success", true}};
        };
        return b;
    }
};

} // namespace

class TestSettingsService : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    FakeAccount m_account;
    // Numbers the preferences files: the first init uses 1.json, the next 2.json. Each data row
    // runs init again and so gets its own file too.
    int m_count = 0;

    // waitFor runs an event loop until the task ends, so other pending work, such as an account
    // update, can advance during this call.
    PrefsStore* store() { return QCoro::waitFor(PrefsStore::shared()); }

private slots:
    void init() {
        SafePrefs::resetForTesting(m_dir.filePath(QString::number(++m_count) + ".json"));
        SafePrefs::setDelayFactorForTesting(0);
        // Replaces the fake in place, with an empty body list, a zero count and a new gate. A call
        // left over from the case before would count into the new fake, which is why cleanup waits
        // for them all.
        m_account = FakeAccount{};
        SettingsService::setBackendForTesting(m_account.backend());
        SettingsService::setSyncTimeoutForTesting(15000);
    }
    // A call that outlived the sync timeout can still be suspended at the gate. Opening it lets
    // that call finish, and the two waits then keep this case's updates from reaching into the
    // next one.
    void cleanup() {
        SettingsService::resetBackend();
        emit m_account.hangGate->opened();
        QTRY_COMPARE(m_account.finished, int(m_account.bodies.size()));
        QTRY_COMPARE(SettingsService::pendingSyncCount(), 0);
    }

    void emptyStoreGivesDefaults() {
        const LocalSettings s = QCoro::waitFor(SettingsService::loadLocalSettings());
        QCOMPARE(s.size(), 8);
        for (const char* key : {"theme", "textSize", "language", "numberFormat", "currency"})
            QCOMPARE(s.value(key).toString(), QStringLiteral("system"));
        // The value is 4287532691, above the largest signed 32-bit int, so it is read and compared
        // as a 64-bit number.
        QCOMPARE(s.value("accentColor").toLongLong(), qint64(0xFF8E8E93));
        QCOMPARE(s.value("syncWithBackend").toBool(), true);
        QCOMPARE(s.value("dockEnabled").toBool(), true);
    }

    void themeChangeSignedOutWritesAllEightAndSendsNothing() {
        m_account.signedIn = false;
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("dark")}));
        QVERIFY(merged.has_value());
        QCOMPARE(merged->value("theme").toString(), QStringLiteral("dark"));
        PrefsStore* p = store();
        // Two settings have other names in the store: theme is kept as theme_mode and textSize as
        // text_size. The remaining six keep their names.
        QCOMPARE(p->getString("theme_mode"), std::optional<QString>("dark"));
        for (const char* key : {"text_size", "language", "numberFormat", "currency"})
            QCOMPARE(p->getString(key), std::optional<QString>("system"));
        QCOMPARE(p->getInt("accentColor"), std::optional<qint64>(0xFF8E8E93));
        QCOMPARE(p->getBool("syncWithBackend"), std::optional<bool>(true));
        QCOMPARE(p->getBool("dockEnabled"), std::optional<bool>(true));
        QCOMPARE(p->getKeys().size(), 8);
        // Checked without waiting: signed out, no account update may even be started.
        QCOMPARE(SettingsService::pendingSyncCount(), 0);
        QVERIFY(m_account.bodies.isEmpty());
    }

    // One change replaces the preferences file once, however many keys it stores.
    void oneChangeIsOneFileWrite() {
        m_account.signedIn = false;
        PrefsStore* p = QCoro::waitFor(SafePrefs::getInstance());
        QVERIFY(p);
        // Only the difference counts, so writes made while the store was opened do not disturb the
        // check.
        const int writes = p->fileWriteCount();
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("dark")}));
        QVERIFY(merged.has_value());
        QCOMPARE(p->getKeys().size(), 8);
        QCOMPARE(p->fileWriteCount(), writes + 1);
    }

    void signedInChangeSendsOnlyTheChangedKey() {
        // The spy must exist before the change, because the update can finish while waitFor is
        // still running the event loop.
        QSignalSpy synced(SettingsService::notifier(), &SettingsNotifier::syncFinished);
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.textSize = QStringLiteral("large")}));
        QVERIFY(merged.has_value());
        QTRY_COMPARE(synced.size(), 1);
        QCOMPARE(synced.first().first().toBool(), true);
        QCOMPARE(m_account.bodies.size(), 1);
        // All eight settings are saved locally, but the body holds just the changed one, under its
        // setting name textSize and not the store key text_size.
        QCOMPARE(m_account.bodies.first(), (QVariantMap{{"textSize", "large"}}));
        QCOMPARE(store()->getString("text_size"), std::optional<QString>("large"));
    }

    void syncFlagOffSendsNothing() {
        // Written straight to the store, past the service, so the update has to read the flag from
        // there. The fake is signed in, which leaves the flag as the only thing that holds the
        // update back.
        QVERIFY(QCoro::waitFor(store()->setBool("syncWithBackend", false)));
        QVERIFY(QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("light")})));
        QCOMPARE(SettingsService::pendingSyncCount(), 0);
        QVERIFY(m_account.bodies.isEmpty());
    }

    // The change is saved and returned before the account answers; a failure is logged only.
    void backendFailureKeepsLocalChange_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("refused") << int(FakeAccount::Mode::Fail);
        QTest::newRow("no answer") << int(FakeAccount::Mode::Hang);
    }
    void backendFailureKeepsLocalChange() {
        QFETCH(int, mode);
        m_account.mode = FakeAccount::Mode(mode);
        // Ends the hanging row after 50 ms; the refused row fails through the exception without
        // needing the timeout.
        SettingsService::setSyncTimeoutForTesting(50);
        QSignalSpy synced(SettingsService::notifier(), &SettingsNotifier::syncFinished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Settings sync with the account failed"));
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.language = QStringLiteral("fr")}));
        QVERIFY(merged.has_value());
        QCOMPARE(merged->value("language").toString(), QStringLiteral("fr"));
        QCOMPARE(store()->getString("language"), std::optional<QString>("fr"));
        // Checked for the hanging row only, as a refusal may already have ended its update by now.
        if (m_account.mode == FakeAccount::Mode::Hang)
            QCOMPARE(SettingsService::pendingSyncCount(), 1);   // the account update runs on its own
        QTRY_COMPARE(synced.size(), 1);
        QCOMPARE(synced.first().first().toBool(), false);
        QCOMPARE(store()->getString("language"), std::optional<QString>("fr"));
        QTRY_COMPARE(SettingsService::pendingSyncCount(), 0);
    }

    // A value of another type reads as its default and the next save replaces it.
    void wrongTypedPreferenceReadsAsAbsentAndIsOverwritten() {
        QVERIFY(QCoro::waitFor(store()->setBool("theme_mode", true)));
        QVERIFY(QCoro::waitFor(store()->setString("accentColor", "red")));
        // Each ignoreMessage call stands for one warning, and the case fails if that warning does
        // not come. Two wrong-typed keys therefore take two calls.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        const LocalSettings s = QCoro::waitFor(SettingsService::loadLocalSettings());
        QCOMPARE(s.value("theme").toString(), QStringLiteral("system"));
        QCOMPARE(s.value("accentColor").toLongLong(), qint64(0xFF8E8E93));

        m_account.signedIn = false;
        // The update reads the same two bad values before it replaces them, so the two warnings
        // come again.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.textSize = QStringLiteral("small")}));
        QVERIFY(merged.has_value());
        // Only textSize was changed, yet theme_mode turns from a bool into a string, because the
        // save writes the merged value of every setting.
        QCOMPARE(store()->typeOf("theme_mode"), std::optional(PrefsStore::Type::String));
        QCOMPARE(store()->getString("theme_mode"), std::optional<QString>("system"));
        QCOMPARE(store()->getInt("accentColor"), std::optional<qint64>(0xFF8E8E93));
        QCOMPARE(store()->getString("text_size"), std::optional<QString>("small"));
    }

    // Two changes started together: each waits for the other's save, neither key is lost.
    void quickChangesKeepEachOthersKeys() {
        m_account.signedIn = false;
        // A task starts running when it is called, not when it is awaited, so the three changes
        // overlap. The first and third set the same key, and the later call must win.
        auto first = SettingsService::updateAllSettings({.theme = QStringLiteral("dark")});
        auto second = SettingsService::updateAllSettings({.currency = QStringLiteral("eur")});
        auto third = SettingsService::updateAllSettings({.theme = QStringLiteral("light")});
        QVERIFY(QCoro::waitFor(first));
        QVERIFY(QCoro::waitFor(second));
        const auto last = QCoro::waitFor(third);
        QVERIFY(last);
        // The third change names only the theme; it can return eur only if it read the store after
        // the second had saved.
        QCOMPARE(last->value("currency").toString(), QStringLiteral("eur"));
        QCOMPARE(store()->getString("theme_mode"), std::optional<QString>("light"));
        QCOMPARE(store()->getString("currency"), std::optional<QString>("eur"));
    }

    // A late answer from the account never writes an older value over a newer local change.
    void lateAcceptDoesNotUndoNewerChange() {
        QSignalSpy synced(SettingsService::notifier(), &SettingsNotifier::syncFinished);
        QVERIFY(QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("dark")})));
        // Signed out, the second change stays local, so the accepted dark is the only update and
        // the only signal to wait for.
        m_account.signedIn = false;
        QVERIFY(QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("light")})));
        QTRY_COMPARE(synced.size(), 1);
        QTRY_COMPARE(SettingsService::pendingSyncCount(), 0);
        QCOMPARE(store()->getString("theme_mode"), std::optional<QString>("light"));
    }

    // Unlike updateAllSettings, this adds no defaults: of the three keys given, unknown is dropped
    // and the other two are all the file holds.
    void saveWritesOnlyGivenKnownKeys() {
        QCoro::waitFor(SettingsService::saveLocalSettings({{"currency", "usd"}, {"unknown", "x"}, {"dockEnabled", false}}));
        QCOMPARE(store()->getKeys().size(), 2);
        QCOMPARE(store()->getBool("dockEnabled"), std::optional<bool>(false));
    }

    // The second argument, 1.3 here, is used for "system" alone. An unknown size such as "huge"
    // gives 1.0 and not the system factor.
    void textScaleFactors_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("factor");
        QTest::newRow("small") << "small" << 0.85;
        QTest::newRow("medium") << "medium" << 1.0;
        QTest::newRow("large") << "large" << 1.15;
        QTest::newRow("system") << "system" << 1.3;
        QTest::newRow("other") << "huge" << 1.0;
    }
    void textScaleFactors() {
        QFETCH(QString, size);
        QFETCH(double, factor);
        QCOMPARE(SettingsService::getTextScaleFactor(size, 1.3), factor);
    }
};

// Creates a QCoreApplication, whose event loop the waits need, but no GUI.
QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_app_settings_service.moc"
