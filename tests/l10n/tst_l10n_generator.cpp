// The generator is the gate for the translators' files: each fault must fail with a message that
// names the language and the key, and the shipped files must pass. A row starts from the shipped
// tables and lays its own keys over one language (or writes the file as it stands).
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the generator script as a separate process and judges it only by its exit code and printed
// output. A test builds a DataDir, which is a temporary copy of the shipped tables, changes one
// language in it through overlay() or write(), and passes its path to runGenerator(). The Run that
// comes back is compared with the row's expected code and message fragment. The source tables are
// only read, so the tests leave them as they are, and the expected key counts are taken from them
// at run time.
const QString kSourceL10n = QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n");
// A language must be listed here for DataDir to copy its table; overlay() fails on a code that has
// no copy, because it opens the file for reading first.
const QStringList kOtherLanguages{"de", "es", "fr", "ru", "it", "pt", "pl", "nl", "sv", "nb", "da", "fi",
                                  "el", "cs", "hu", "ro", "bg", "hr", "sk", "sl", "et", "lv", "lt"};

// The defaults describe a run that gave no result: -1 matches neither the 0 nor the 1 that the
// tests expect.
struct Run {
    int exitCode = -1;
    QString output;
};

// The directory and its files are removed with the object, so it must stay alive until the
// generator has finished reading them.
class DataDir {
public:
    DataDir()
    {
        for (const char* name : {"en.json", "key_sets.json", "placeholder_methods.json"})
            QFile::copy(kSourceL10n + u'/' + QLatin1String(name), m_dir.filePath(QLatin1String(name)));
        // Each table is copied under its own code, which is the name that overlay(), write() and
        // file() work out again later.
        for (const QString& code : kOtherLanguages)
            QFile::copy(kSourceL10n + u'/' + code + QStringLiteral(".json"), file(code));
    }
    // The shipped table of `code` with the keys of `json` set over it; a key given as null is removed.
    void overlay(const QString& code, const QByteArray& json)
    {
        QFile in(file(code));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QJsonObject table = QJsonDocument::fromJson(in.readAll()).object();
        // Closed before write() opens the same path again and truncates it.
        in.close();
        const QJsonObject patch = QJsonDocument::fromJson(json).object();
        // Text that does not parse gives an empty object, so a typing error in a row's JSON stops
        // here instead of testing the unchanged table.
        QVERIFY2(!patch.isEmpty(), json.constData());
        // {"registration_back": null} takes that key out, while {"orders": 3} goes in as a number,
        // since the value keeps its JSON type.
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            if (it.value().isNull())
                table.remove(it.key());
            else
                table.insert(it.key(), it.value());
        }
        // The table is written out from a parsed object, so this path cannot produce a syntax
        // error or a duplicate key. Rows that need one use write().
        write(code, QJsonDocument(table).toJson());
    }
    // The bytes go to disk unchanged, valid or not. The file is closed when f leaves scope, so the
    // content is complete before the generator starts.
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

// A language holds English's keys but the plural forms it does not use.
int keyCount(const QString& language)
{
    // Counts the source table, not the temporary copy. On a file that cannot be opened the -1 ends
    // up in the expected message, which then matches no output.
    QFile f(kSourceL10n + u'/' + language + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(QJsonDocument::fromJson(f.readAll()).object().size());
}

int englishKeyCount()
{
    QFile f(kSourceL10n + QStringLiteral("/en.json"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(QJsonDocument::fromJson(f.readAll()).object().size());
}

Run runGenerator(const QStringList& args)
{
    QProcess p;
    // Standard output and standard error are read as one text, so a message is found whichever of
    // the two it is printed to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The arguments go as a list without a shell, so paths with spaces need no quoting.
    p.start(python, QStringList{kSourceL10n + QStringLiteral("/gen/generate_l10n.py")} + args);
    // False both when python3 does not start and when it runs longer than 30 seconds; the caller
    // then gets exit code -1 and an empty output.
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
        // A failure in initTestCase() keeps Qt Test from running the other test functions, so a
        // machine without python3 reports one clear cause.
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QFAIL("python3 is needed to run the generator");
    }

    void check_data()
    {
        // The names and types must agree with the QFETCH lines in check(), and each row gives its
        // values in this order.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("raw"); // write the file as given instead of laying it over the table
        // The %n marks are filled in by check() with the language's key count, so adding a key to
        // the tables does not break this row.
        QTest::newRow("shipped file passes") << "de" << QByteArray(R"j({"orders": "Bestellungen"})j") << 0
                                             << "OK, %n of the %n keys of 'de' present" << false;
        QTest::newRow("missing key")
            << "es" << QByteArray(R"j({"registration_back": null})j") << 1
            << "es: key 'registration_back' is missing: every language holds every key" << false;
        // Written raw, because overlay() refuses an empty patch and would keep the shipped keys
        // anyway.
        QTest::newRow("empty file names every key")
            << "lt" << QByteArray("{}") << 1 << "lt: key 'vehicle_capacity_check' is missing" << true;
        QTest::newRow("English left in a sentence")
            << "el" << QByteArray(R"j({"auction_max_bid_price": "Max Bid Price"})j") << 1
            << "el: key 'auction_max_bid_price': reads as in English" << false;
        QTest::newRow("English word the language does not share")
            << "fr" << QByteArray(R"j({"back": "Back"})j") << 1 << "fr: key 'back': reads as in English" << false;
        QTest::newRow("word the language shares with English")
            << "fr" << QByteArray(R"j({"section_contact": "Contact"})j") << 0 << "OK" << false;
        // The counterpart of the row above: the same "Contact" passes in French and fails in
        // Greek, so the exemption has to depend on the language.
        QTest::newRow("shared word is the language's own")
            << "el" << QByteArray(R"j({"section_contact": "Contact"})j") << 1 << "el: key 'section_contact'" << false;
        QTest::newRow("brand name reads the same everywhere")
            << "bg" << QByteArray(R"j({"ok": "OK"})j") << 0 << "OK" << false;
        // "Incoterms" is the trade's own name in every language; "ETA" is an English abbreviation.
        QTest::newRow("trade term reads the same everywhere")
            << "nl" << QByteArray(R"j({"incoterms_title": "Incoterms"})j") << 0 << "OK" << false;
        QTest::newRow("English abbreviation left")
            << "de" << QByteArray(R"j({"eta_label": "ETA"})j") << 1 << "de: key 'eta_label': reads as in English" << false;
        // Only the position of {number} in the sentence is free; the rows below fail on one that
        // is absent, added or repeated.
        QTest::newRow("placeholder moved passes")
            << "hu" << QByteArray(R"j({"variantNumber": "{number}. változat"})j") << 0 << "OK" << false;
        QTest::newRow("unknown key") << "fr" << QByteArray(R"j({"no_such_key": "x"})j") << 1
                                     << "fr: key 'no_such_key' is not an English key" << false;
        QTest::newRow("missing placeholder") << "de" << QByteArray(R"j({"errorGeneric": "Fehler"})j") << 1
                                             << "de: key 'errorGeneric': placeholder {error} is missing" << false;
        // {error} is kept, so the added {code} is the only placeholder fault in the text.
        QTest::newRow("extra placeholder")
            << "pl" << QByteArray(R"j({"errorGeneric": "Błąd: {error} {code}"})j") << 1
            << "pl: key 'errorGeneric': extra placeholder {code}" << false;
        QTest::newRow("placeholder twice")
            << "it" << QByteArray(R"j({"errorGeneric": "{error} {error}"})j") << 1 << "occurs 2x, English has it 1x" << false;
        QTest::newRow("line breaks")
            << "nl"
            << QByteArray(R"j({"email_sending_may_fail_in_dev_modenuse_this_code_f": "E-mail kan mislukken. Gebruik deze code."})j")
            << 1 << "nl: key 'email_sending_may_fail_in_dev_modenuse_this_code_f': 0 line breaks" << false;
        // In the raw string \n is a backslash and an n, which the JSON parser turns into a line
        // break. The line breaks and emoji stay in the text so that the fault looked for is the
        // lost '**'.
        QTest::newRow("bold marks")
            << "sv"
            << QByteArray(R"j({"logistics_insurancenn_all_cargo_is_fully_insured_d": "Logistik:\n\n🚚 Last försäkrad\n📸 Skador inom 24 timmar\n🚛 Förare betalas inom 14 dagar\n📍 Leverans varierar\n\nSe AGB."})j")
            << 1 << "'**' marks" << false;
        QTest::newRow("emoji dropped") << "fi" << QByteArray(R"j({"approved": "Hyväksytty"})j") << 1
                                       << "fi: key 'approved': emoji (none) differ" << false;
        // An emoji is present but is another one, so a check that merely looked for some emoji
        // would let this through.
        QTest::newRow("emoji changed") << "cs" << QByteArray(R"j({"approved": "Schváleno ✔"})j") << 1
                                       << "cs: key 'approved': emoji" << false;
        QTest::newRow("bullet dropped")
            << "de" << QByteArray(R"j({"business_days_lower_fees": "1-3 Werktage, niedrigere Gebühren"})j") << 1
            << "de: key 'business_days_lower_fees': 0 '•' bullets" << false;
        QTest::newRow("text that reads the same everywhere")
            << "fr" << QByteArray(R"j({"sepaEndingIn": "Prélèvement SEPA •••• {last4}"})j") << 1
            << "fr: key 'sepaEndingIn': this text reads the same in every language" << false;
        // This row and the next differ in one letter, (zl) against (zł): the name may be
        // translated, the symbol in brackets may not.
        QTest::newRow("currency symbol kept") << "pl" << QByteArray(R"j({"currency_pln": "Złoty polski (zl)"})j") << 1
                                              << "pl: key 'currency_pln': keep '(zł)'" << false;
        QTest::newRow("currency translated") << "pl" << QByteArray(R"j({"currency_pln": "Złoty polski (zł)"})j") << 0
                                             << "OK" << false;
        // The space in 1 234,56 replaces the dot of 1.234,56; the sample shows a number format, so
        // its separators have to survive.
        QTest::newRow("sample number kept") << "de" << QByteArray(R"j({"number_format_de": "Deutsch (1 234,56)"})j")
                                            << 1 << "keep '1.234,56'" << false;
        QTest::newRow("empty text") << "da" << QByteArray(R"j({"orders": ""})j") << 1
                                    << "da: key 'orders': the text must be a non-empty string" << false;
        QTest::newRow("not a string") << "da" << QByteArray(R"j({"orders": 3})j") << 1 << "da: key 'orders'" << false;
        // The comma before the closing brace is the fault. It needs the raw path, as overlay()
        // could not parse it.
        QTest::newRow("broken JSON") << "ro" << QByteArray(R"j({"orders": "Comenzi",})j") << 1 << "not valid JSON" << true;
        // Also raw: a QJsonObject holds one value per key, so the second "orders" would be lost
        // before the generator saw it.
        QTest::newRow("duplicate key") << "bg" << QByteArray(R"j({"orders": "a", "orders": "b"})j") << 1
                                       << "key 'orders' appears twice" << true;
    }
    void check()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, json);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(bool, raw);
        // Replaces both marks: with 500 keys the text becomes "OK, 500 of the 500 keys of 'de'
        // present". Messages without %n stay as they are.
        message.replace(QStringLiteral("%n"), QString::number(keyCount(language)));
        DataDir dir;
        if (raw)
            dir.write(language, json);
        else
            dir.overlay(language, json);
        const Run run = runGenerator({QStringLiteral("--check"), dir.file(language)});
        // Compared before the exit code, so that a failing row prints what the generator said.
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
        QCOMPARE(run.exitCode, exitCode);
    }

    void generationFailsOnAFaultyFile()
    {
        DataDir dir;
        dir.overlay(QStringLiteral("ru"), R"j({"loggedInAs": "Вы вошли"})j");
        QTemporaryDir out;
        const Run run = runGenerator({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--out-dir"), out.path()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(QStringLiteral("ru: key 'loggedInAs': placeholder {name} is missing")),
                 qPrintable(run.output));
        // A faulty table must stop the run before the data file is written, so a build cannot pick
        // up a half-checked one.
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("translation_data.cpp"))));
    }

    void generationWritesTheTableAndAccessors()
    {
        DataDir dir;
        // A known word is laid over the table so that the last check can find it in the generated
        // source.
        dir.overlay(QStringLiteral("de"), R"j({"delete": "Entfernen"})j");
        QTemporaryDir out;
        const Run run = runGenerator({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--out-dir"), out.path()});
        QCOMPARE(run.exitCode, 0);
        QFile header(out.filePath(QStringLiteral("app_localizations_accessors.h")));
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(header.readAll());
        // "delete" and "continue" are C++ keywords and cannot name a method, so the accessors get
        // other names and the trailing comment keeps the key.
        QVERIFY(text.contains(QStringLiteral("QString textDelete() const; // delete")));
        QVERIFY(text.contains(QStringLiteral("QString continueButton() const; // continue")));
        QVERIFY(text.contains(QStringLiteral("Rename rule")));
        QVERIFY(text.contains(QStringLiteral("QString viewDriversCount(qint64 count) const;")));
        QFile data(out.filePath(QStringLiteral("translation_data.cpp")));
        QVERIFY(data.open(QIODevice::ReadOnly));
        // The text must be in the source as a UTF-16 literal, readable and not escaped for plain
        // letters.
        QVERIFY(data.readAll().contains("u\"Entfernen\""));
    }

    void englishFileIsConsistent()
    {
        // Reads the source file directly; nothing is changed here, so no DataDir is needed.
        const Run run = runGenerator({QStringLiteral("--check"), kSourceL10n + QStringLiteral("/en.json")});
        QCOMPARE(run.exitCode, 0);
        const QString n = QString::number(englishKeyCount());
        QVERIFY2(run.output.contains(QStringLiteral("OK, ") + n + QStringLiteral(" of the ") + n + QStringLiteral(" keys")),
                 qPrintable(run.output));
    }
};

// The tests use files and a process only, so the application object is made without a GUI and
// needs no display.
QTEST_GUILESS_MAIN(TestL10nGenerator)
#include "tst_l10n_generator.moc"
