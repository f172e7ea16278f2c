// The generator is the gate for the translators' files: each fault must fail with a message that
// names the language and the key, and a clean partial file must pass.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSourceL10n = QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n");
const QStringList kOtherLanguages{"de", "es", "fr", "ru", "it", "pt", "pl", "nl", "sv", "nb", "da", "fi",
                                  "el", "cs", "hu", "ro", "bg", "hr", "sk", "sl", "et", "lv", "lt"};

struct Run {
    int exitCode = -1;
    QString output;
};

class DataDir {
public:
    DataDir()
    {
        for (const char* name : {"en.json", "key_sets.json", "placeholder_methods.json"})
            QFile::copy(kSourceL10n + u'/' + QLatin1String(name), m_dir.filePath(QLatin1String(name)));
        for (const QString& code : kOtherLanguages)
            write(code, "{}");
    }
    void write(const QString& code, const QByteArray& json)
    {
        QFile f(m_dir.filePath(code + QStringLiteral(".json")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& code) const { return m_dir.filePath(code + QStringLiteral(".json")); }

private:
    QTemporaryDir m_dir;
};

Run runGenerator(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    p.start(python, QStringList{kSourceL10n + QStringLiteral("/gen/generate_l10n.py")} + args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

} // namespace

class TestL10nGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QFAIL("python3 is needed to run the generator");
    }

    void check_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("partial file passes")
            << "de" << QByteArray(R"j({"orders": "Bestellungen", "errorGeneric": "Fehler: {error}"})j") << 0
            << "OK, 2 of the 1067 keys of 'de' present";
        QTest::newRow("empty file passes") << "lt" << QByteArray("{}") << 0 << "OK, 0 of the 942 keys";
        QTest::newRow("placeholder moved passes")
            << "hu" << QByteArray(R"j({"variantNumber": "{number}. változat"})j") << 0 << "OK";
        QTest::newRow("key outside the set")
            << "es" << QByteArray(R"j({"registration_back": "Atrás"})j") << 1
            << "es: key 'registration_back' is outside the key set of 'es'";
        QTest::newRow("first-ten key in Latvian")
            << "lv" << QByteArray(R"j({"vehicle_capacity_check": "Pārbaude"})j") << 1
            << "lv: key 'vehicle_capacity_check' is outside the key set";
        QTest::newRow("English-only key in German")
            << "de" << QByteArray(R"j({"section_company": "Firma"})j") << 1 << "de: key 'section_company'";
        QTest::newRow("unknown key") << "fr" << QByteArray(R"j({"no_such_key": "x"})j") << 1
                                     << "fr: key 'no_such_key' is not an English key";
        QTest::newRow("missing placeholder") << "de" << QByteArray(R"j({"errorGeneric": "Fehler"})j") << 1
                                             << "de: key 'errorGeneric': placeholder {error} is missing";
        QTest::newRow("extra placeholder")
            << "pl" << QByteArray(R"j({"errorGeneric": "Błąd: {error} {code}"})j") << 1
            << "pl: key 'errorGeneric': extra placeholder {code}";
        QTest::newRow("placeholder twice")
            << "it" << QByteArray(R"j({"errorGeneric": "{error} {error}"})j") << 1 << "occurs 2x, English has it 1x";
        QTest::newRow("line breaks")
            << "nl"
            << QByteArray(R"j({"email_sending_may_fail_in_dev_modenuse_this_code_f": "E-mail kan mislukken. Gebruik deze code."})j")
            << 1 << "nl: key 'email_sending_may_fail_in_dev_modenuse_this_code_f': 0 line breaks";
        QTest::newRow("bold marks")
            << "sv"
            << QByteArray(R"j({"logistics_insurancenn_all_cargo_is_fully_insured_d": "Logistik:\n\n🚚 Last försäkrad\n📸 Skador inom 24 timmar\n🚛 Förare betalas inom 14 dagar\n📍 Leverans varierar\n\nSe AGB."})j")
            << 1 << "'**' marks";
        QTest::newRow("emoji dropped") << "fi" << QByteArray(R"j({"approved": "Hyväksytty"})j") << 1
                                       << "fi: key 'approved': emoji (none) differ";
        QTest::newRow("emoji changed") << "cs" << QByteArray(R"j({"approved": "Schváleno ✔"})j") << 1
                                       << "cs: key 'approved': emoji";
        QTest::newRow("bullet dropped")
            << "de" << QByteArray(R"j({"business_days_lower_fees": "1-3 Werktage, niedrigere Gebühren"})j") << 1
            << "de: key 'business_days_lower_fees': 0 '•' bullets";
        QTest::newRow("text that reads the same everywhere")
            << "fr" << QByteArray(R"j({"sepaEndingIn": "Prélèvement SEPA •••• {last4}"})j") << 1
            << "fr: key 'sepaEndingIn': this text reads the same in every language";
        QTest::newRow("currency symbol kept") << "pl" << QByteArray(R"j({"currency_pln": "Złoty polski (zl)"})j") << 1
                                              << "pl: key 'currency_pln': keep '(zł)'";
        QTest::newRow("currency translated") << "pl" << QByteArray(R"j({"currency_pln": "Złoty polski (zł)"})j") << 0
                                             << "OK";
        QTest::newRow("sample number kept") << "de" << QByteArray(R"j({"number_format_de": "Deutsch (1 234,56)"})j")
                                            << 1 << "keep '1.234,56'";
        QTest::newRow("empty text") << "da" << QByteArray(R"j({"orders": ""})j") << 1
                                    << "da: key 'orders': the text must be a non-empty string";
        QTest::newRow("not a string") << "da" << QByteArray(R"j({"orders": 3})j") << 1 << "da: key 'orders'";
        QTest::newRow("broken JSON") << "ro" << QByteArray(R"j({"orders": "Comenzi",})j") << 1 << "not valid JSON";
        QTest::newRow("duplicate key") << "bg" << QByteArray(R"j({"orders": "a", "orders": "b"})j") << 1
                                       << "key 'orders' appears twice";
    }
    void check()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, json);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        DataDir dir;
        dir.write(language, json);
        const Run run = runGenerator({QStringLiteral("--check"), dir.file(language)});
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
        QCOMPARE(run.exitCode, exitCode);
    }

    void generationFailsOnAFaultyFile()
    {
        DataDir dir;
        dir.write(QStringLiteral("ru"), R"j({"loggedInAs": "Вы вошли"})j");
        QTemporaryDir out;
        const Run run = runGenerator({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--out-dir"), out.path()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(QStringLiteral("ru: key 'loggedInAs': placeholder {name} is missing")),
                 qPrintable(run.output));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("translation_data.cpp"))));
    }

    void generationWritesTheTableAndAccessors()
    {
        DataDir dir;
        dir.write(QStringLiteral("de"), R"j({"delete": "Löschen"})j");
        QTemporaryDir out;
        const Run run = runGenerator({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--out-dir"), out.path()});
        QCOMPARE(run.exitCode, 0);
        QFile header(out.filePath(QStringLiteral("app_localizations_accessors.h")));
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(header.readAll());
        QVERIFY(text.contains(QStringLiteral("QString textDelete() const; // delete")));
        QVERIFY(text.contains(QStringLiteral("QString continueButton() const; // continue")));
        QVERIFY(text.contains(QStringLiteral("Rename rule")));
        QVERIFY(text.contains(QStringLiteral("QString viewDriversCount(qint64 count) const;")));
        QFile data(out.filePath(QStringLiteral("translation_data.cpp")));
        QVERIFY(data.open(QIODevice::ReadOnly));
        QVERIFY(data.readAll().contains("u\"L\\u00F6schen\""));
    }

    void englishFileIsConsistent()
    {
        const Run run = runGenerator({QStringLiteral("--check"), kSourceL10n + QStringLiteral("/en.json")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(QStringLiteral("OK, 1139 of the 1139 keys")), qPrintable(run.output));
    }
};

QTEST_GUILESS_MAIN(TestL10nGenerator)
#include "tst_l10n_generator.moc"
