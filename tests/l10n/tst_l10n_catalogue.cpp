// The shipped catalogue, language by language: each holds exactly its key set, placeholders fill
// completely, and the texts that must read the same or fall back do so.
#include <QtTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "l10n/app_localizations.h"

namespace {
const AppLocalizations loc(const char* code) { return AppLocalizations(AppLocale::fromTag(QString::fromLatin1(code))); }

QJsonArray placeholderMethods() {
    QFile f(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/placeholder_methods.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}
} // namespace

class TstL10nCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyCounts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::newRow("en") << "en" << 1144;
        QTest::newRow("de") << "de" << 1072;
        for (const char* c : {"es", "fr", "ru", "it", "pt", "pl", "nl", "sv"})
            QTest::newRow(c) << QString::fromLatin1(c) << 953;
        for (const char* c : {"nb", "da", "fi", "el", "cs", "hu", "ro", "bg", "hr", "sk", "sl", "et", "lv", "lt"})
            QTest::newRow(c) << QString::fromLatin1(c) << 947;
    }
    void keyCounts() {
        QFETCH(QString, code);
        QFETCH(int, count);
        QCOMPARE(AppLocalizations::translations().keyCount(code), count);
    }

    void placeholdersFillCompletely_data() { keyCounts_data(); }
    void placeholdersFillCompletely() {
        QFETCH(QString, code);
        const TranslationTable& table = AppLocalizations::translations();
        const QJsonArray methods = placeholderMethods();
        QVERIFY(methods.size() >= 63);
        static const QRegularExpression brace(QStringLiteral("[{}]"));
        for (const QJsonValue& m : methods) {
            const QJsonObject method = m.toObject();
            const QString key = method.value(QStringLiteral("key")).toString();
            const QString* stored = table.text(code, key);
            if (!stored)
                continue; // outside the language's set: English, checked under "en"
            QString text = *stored;
            for (const QJsonValue& fill : method.value(QStringLiteral("fill")).toArray())
                text.replace(u'{' + fill.toObject().value(QStringLiteral("placeholder")).toString() + u'}',
                             QStringLiteral("7"));
            QVERIFY2(!text.contains(brace), qPrintable(code + u' ' + key + QStringLiteral(": ") + text));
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
        // Keys outside a language's set show English.
        QTest::newRow("es registration_back") << loc("es").registrationBack() << "Back";
        QTest::newRow("de section_company") << loc("de").sectionCompany() << "Company";
        QTest::newRow("lv vehicle_capacity_check") << loc("lv").vehicleCapacityCheck() << "Vehicle Capacity Check";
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

    void everyLanguageTranslatesCommonTexts_data() { keyCounts_data(); }
    void everyLanguageTranslatesCommonTexts() {
        QFETCH(QString, code);
        if (code == QLatin1String("en"))
            QSKIP("English is the master");
        const AppLocalizations l(AppLocale::fromTag(code));
        const AppLocalizations en(AppLocale::fromTag(QStringLiteral("en")));
        QVERIFY(l.cancel() != en.cancel());
        QVERIFY(l.deliveryAddress() != en.deliveryAddress());
        QVERIFY(l.signIn() != en.signIn());
    }
};

QTEST_GUILESS_MAIN(TstL10nCatalogue)
#include "tst_l10n_catalogue.moc"
