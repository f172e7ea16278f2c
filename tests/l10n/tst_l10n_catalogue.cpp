// The shipped catalogue, language by language: each holds every key, placeholders fill completely,
// and the texts that must read the same do so.
#include <QTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "l10n/language_names.h"

namespace {
const AppLocalizations loc(const char* code) { return AppLocalizations(AppLocale::fromTag(QString::fromLatin1(code))); }

// Each entry lists the placeholders to fill under "fill" and names its text by "key" or, for
// plural forms, by the map "keys". An unreadable file gives an empty array, which the size check
// in placeholdersFillCompletely() rejects.
QJsonArray placeholderMethods() {
    QFile f(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/placeholder_methods.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

// The keys a language holds by key_sets.json: every key of a set the language belongs to.
int keysOfLanguage(const QString& code) {
    QFile f(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/key_sets.json"));
    // -1 cannot be mistaken for a language without keys, and it fails the lower bound in
    // keyCounts().
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject sets = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject members = sets.value(QStringLiteral("sets")).toObject();
    const QJsonObject keys = sets.value(QStringLiteral("keys")).toObject();
    int n = 0;
    // A key names one set, and the set lists its language codes: a key whose set holds "de" and
    // "lt" adds 1 for "de" and 0 for "ru". A set name missing from "sets" reads as an empty array
    // and adds nothing.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        n += members.value(it.value().toString()).toArray().contains(code) ? 1 : 0;
    return n;
}
} // namespace

// Qt Test runs a slot once for each row its namesake ending in _data adds, so a newly supported
// language enters the checks that share keyCounts_data() without a new row.
class TstL10nCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyCounts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        const int keys = AppLocalizations::translations().keyCount(u"en");
        // A failed QVERIFY returns at once, so no row is added from a table this short.
        QVERIFY(keys >= 1181);
        for (const QString& code : AppLocalizations::supportedLanguageCodes())
            QTest::newRow(qPrintable(code)) << code << keysOfLanguage(code);
        // English must match key_sets.json as well, which ties the table in use to the file the
        // expected counts come from.
        QCOMPARE(keysOfLanguage(QStringLiteral("en")), keys);
    }
    // Every language holds English's keys, but the plural forms its grammar does not use (the
    // generator checks each form against the language's rule): exactly the keys of its sets.
    void keyCounts() {
        QFETCH(QString, code);
        QFETCH(int, count);
        QVERIFY(count > 1181);
        QCOMPARE(AppLocalizations::translations().keyCount(code), count);
    }

    void placeholdersFillCompletely_data() { keyCounts_data(); }
    void placeholdersFillCompletely() {
        QFETCH(QString, code);
        const TranslationTable& table = AppLocalizations::translations();
        const QJsonArray methods = placeholderMethods();
        // Without this floor an unreadable file would leave the loop nothing to check, and the
        // loop would pass.
        QVERIFY(methods.size() >= 63);
        static const QRegularExpression brace(QStringLiteral("[{}]"));
        for (const QJsonValue& m : methods) {
            const QJsonObject method = m.toObject();
            // The list holds one entry even when "key" is missing, so it is cleared before the
            // plural keys go in; otherwise an empty key would be looked up.
            QStringList keys{method.value(QStringLiteral("key")).toString()};
            if (method.contains(QStringLiteral("keys"))) {
                keys.clear();
                for (const QJsonValue& k : method.value(QStringLiteral("keys")).toObject())
                    keys << k.toString();
            }
            for (const QString& key : keys) {
                const QString* stored = table.text(code, key);
                // A plural form the language's grammar does not use is not held.
                static const QRegularExpression pluralForm(QStringLiteral("_(zero|one|two|few|many)$"));
                // The _other form is absent from the pattern, so a language lacking it fails below
                // like one lacking an ordinary key.
                if (!stored && key.contains(pluralForm))
                    continue;
                QVERIFY2(stored, qPrintable(code + u' ' + key));
                QString text = *stored;
                // With "count" in the fill list, "{count} items" becomes "7 items", while a
                // misspelt "{cuont}" stays and trips the brace check. That check looks for single
                // braces, so an unpaired one is caught too.
                for (const QJsonValue& fill : method.value(QStringLiteral("fill")).toArray())
                    text.replace(u'{' + fill.toObject().value(QStringLiteral("placeholder")).toString() + u'}',
                                 QStringLiteral("7"));
                QVERIFY2(!text.contains(brace), qPrintable(code + u' ' + key + QStringLiteral(": ") + text));
            }
        }
        // The real methods, for a few representative shapes.
        const AppLocalizations l(AppLocale::fromTag(code));
        for (const QString& text : {l.registrationStepOfTotal(2, 4), l.viewDriversCount(1), l.viewDriversCount(3),
                                    l.errorGeneric(QStringLiteral("x")), l.sepaEndingIn(QStringLiteral("4321"))})
            QVERIFY2(!text.contains(brace), qPrintable(code + QStringLiteral(": ") + text));
    }

    void anchors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Keys that once showed English outside German or the first ten languages.
        QTest::newRow("es registration_back") << loc("es").registrationBack() << "Atrás";
        QTest::newRow("de section_company") << loc("de").sectionCompany() << "Firma";
        QTest::newRow("lv vehicle_capacity_check") << loc("lv").vehicleCapacityCheck()
                                                   << "Transportlīdzekļa ietilpības pārbaude";
        QTest::newRow("el auction_max_bid_price") << loc("el").auctionMaxBidPrice() << "Μέγιστη τιμή προσφοράς";
        // Texts that read the same everywhere.
        QTest::newRow("bg google_pay") << loc("bg").googlePay() << "Google Pay";
        QTest::newRow("el sepa ending") << loc("el").sepaEndingIn(QStringLiteral("1234")) << "SEPA \u2022\u2022\u2022\u2022 1234";
        // Language-specific rows.
        QTest::newRow("ru sort_az") << loc("ru").sortAZ() << "\u0410 \u2192 \u042F";
        QTest::newRow("el sort_za") << loc("el").sortZA() << "\u03A9 \u2192 \u0391";
        QTest::newRow("hu variantNumber") << loc("hu").variantNumber(2) << "2. v\u00E1ltozat";
    }
    void anchors() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Capitals by the language's own rules: Greek drops the tonos but keeps a dialytika.
    void upperCase_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upper");
        QTest::newRow("el tonos") << "el" << "Σύνοψη παραγγελίας" << "ΣΥΝΟΨΗ ΠΑΡΑΓΓΕΛΙΑΣ";
        QTest::newRow("el dialytika kept") << "el" << "Προϊόντα" << "ΠΡΟΪΟΝΤΑ";
        // ΐ is one character carrying both marks, and only the tonos may go: it becomes Ϊ, not Ι.
        QTest::newRow("el dialytika with tonos") << "el" << "Ταΐζω" << "ΤΑΪΖΩ";
        QTest::newRow("el final sigma") << "el" << "Παραδόσεις" << "ΠΑΡΑΔΟΣΕΙΣ";
        QTest::newRow("de sharp s") << "de" << "Straße" << "STRASSE";
        QTest::newRow("fr accents stay") << "fr" << "Détails" << "DÉTAILS";
        QTest::newRow("ru") << "ru" << "Сводка заказа" << "СВОДКА ЗАКАЗА";
        QTest::newRow("lt ogonek") << "lt" << "Įmonė" << "ĮMONĖ";
        QTest::newRow("en") << "en" << "Order summary" << "ORDER SUMMARY";
    }
    void upperCase() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QTEST(l10n::upperCase(text, language), "upper");
    }

    // Each language's own name, different from its English name but for English itself.
    void endonyms() {
        const QStringList codes = l10n::languagesByEndonym();
        QCOMPARE(codes.size(), AppLocalizations::supportedLanguageCodes().size());
        // Czech calls itself Čeština, and it leads only if Č sorts with C: by bare code point
        // (U+010C) it would follow the names that begin with a plain Latin letter. The Greek and
        // Cyrillic names close the list.
        QCOMPARE(codes.first(), QStringLiteral("cs"));
        QCOMPARE(codes.mid(codes.size() - 3), (QStringList{"el", "bg", "ru"}));
        QCOMPARE(l10n::languageEndonym(u"el"), QStringLiteral("Ελληνικά"));
        QCOMPARE(l10n::languageEndonym(u"xx"), QString());
        const AppLocalizations en(AppLocale::fromTag(QStringLiteral("en")));
        QCOMPARE(l10n::languageEndonym(u"de"), QStringLiteral("Deutsch"));
        QVERIFY(l10n::languageEndonym(u"de") != en.languageDe());
    }

    void everyLanguageTranslatesCommonTexts_data() { keyCounts_data(); }
    void everyLanguageTranslatesCommonTexts() {
        QFETCH(QString, code);
        if (code == QLatin1String("en"))
            QSKIP("English is the master");
        const AppLocalizations l(AppLocale::fromTag(code));
        const AppLocalizations en(AppLocale::fromTag(QStringLiteral("en")));
        // Equality would mean the language shows the English words. A text added here must differ
        // from English in every supported language, so a brand such as Google Pay would not do.
        QVERIFY(l.cancel() != en.cancel());
        QVERIFY(l.deliveryAddress() != en.deliveryAddress());
        QVERIFY(l.signIn() != en.signIn());
    }
};

// Runs on a QCoreApplication, without a display, so nothing tested here may need a GUI
// application.
QTEST_GUILESS_MAIN(TstL10nCatalogue)
#include "tst_l10n_catalogue.moc"
