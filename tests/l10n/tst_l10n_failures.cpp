// Failure sentences in the user's language. The backend client writes its own English words for
// what failed ("Error loading cart", "Not logged in"); a user reads the table's sentence for them.
// The client's source is read for every such text: one that the table has no sentence for (and
// that is no developer's text, which no screen shows) fails here, so a new one cannot slip through.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/own_failure_texts.h"

namespace {

struct Literal {
    QString file;
    int line = 0;
    QString text;
};

// The English failure texts written in the client's operation files, outside log lines.
QList<Literal> clientFailureTexts() {
    QList<Literal> out;
    const QDir dir(QStringLiteral(GRANIVO_SOURCE_DIR "/app/services"));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression failureWord(
        QStringLiteral("\\b(error|fail|failed|invalid|not (?:logged|authenticated)|timeout|too many|rate limit|"
                       "could not|unable|refused|denied|session)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,} [A-Za-z]{2,}|^[A-Z][a-z]+(?: [a-z]+)?$"));
    static const QRegularExpression logLine(QStringLiteral("qDebug|qWarning|qInfo|qCritical|\"(?:❌|⚠️|✅|📤)"));
    for (const QString& name : dir.entryList({QStringLiteral("api_service*.cpp")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int number = 0;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            ++number;
            if (line.trimmed().startsWith(QLatin1String("//")) || logLine.match(line).hasMatch())
                continue;
            for (auto it = literal.globalMatch(line); it.hasNext();) {
                const QString text = it.next().captured(1);
                if (words.match(text).hasMatch() && failureWord.match(text).hasMatch())
                    out << Literal{name, number, text};
            }
        }
    }
    return out;
}

// Words of the client's code that are no failure text of their own: the wrapper style M puts
// before a printable failure (read as the transport sentence) and the words a reply is searched for.
bool isFrame(const QString& text) {
    return text == u"Network error: " || text == u"Rate limit";
}

// The text as the failure carries it: a status or count where the code fills one in.
QString filled(QString text) {
    text.replace(QStringLiteral("%1"), QStringLiteral("502"));
    if (text.endsWith(QLatin1String("Status ")))
        text += QStringLiteral("502");
    return text;
}

}  // namespace

class TstL10nFailures : public QObject {
    Q_OBJECT
private slots:
    void everyClientTextHasASentence() {
        const AppLocalizations en;
        const QList<Literal> found = clientFailureTexts();
        QVERIFY2(found.size() > 50, "the client's operation files were not read");
        QStringList without;
        int own = 0;
        for (const Literal& l : found) {
            const QString text = filled(l.text);
            if (ownFailureSentence(text, en)) {
                ++own;
                continue;
            }
            if (isFrame(l.text) || isDeveloperText(text))
                continue;
            without << QStringLiteral("%1:%2: \"%3\"").arg(l.file).arg(l.line).arg(l.text);
        }
        qInfo().noquote() << found.size() << "failure texts in the client," << own << "read from the table,"
                          << without.size() << "without a sentence";
        QVERIFY2(without.isEmpty(), qPrintable(QStringLiteral("English failure texts with no sentence in the table:\n  ") +
                                               without.join(QStringLiteral("\n  "))));
    }

    // A screen's banner, snack bar or failure notice takes its words from the table, never from a
    // literal in its code.
    void screensTakeTheirWordsFromTheTable() {
        static const QRegularExpression call(
            QStringLiteral("(?:TopNotification::(?:error|success|info|warning)\\([^,;]*,\\s*|show(?:Error|Success)SnackBar\\(|"
                           "failureNotice\\(|userFailureText\\([^,();]*,\\s*)(?:QStringLiteral|QLatin1String|tr)\\(\"([^\"]*)\""));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        QStringList found;
        const QString root = QStringLiteral(GRANIVO_SOURCE_DIR "/app");
        QDirIterator it(root, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                if (word.match(hit.captured(1)).hasMatch())
                    found << QStringLiteral("%1:%2: \"%3\"")
                                 .arg(QDir(root).relativeFilePath(f.fileName()))
                                 .arg(text.left(hit.capturedStart()).count(u'\n') + 1)
                                 .arg(hit.captured(1));
            }
        }
        QVERIFY2(files > 100, "the screens' sources were not read");
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("Banners with a literal text:\n  ") + found.join(QStringLiteral("\n  "))));
    }

    // Sentences the screens once wrote in English in their code (a thrown failure, a dialog's
    // line, a sheet's hint): each is the table's now, in every language, and no source line
    // outside comments and log lines spells it again.
    void formerLiteralsComeFromTheTable_data() {
        QTest::addColumn<QString>("literal");   // as the code wrote it
        QTest::addColumn<QString>("key");
        QTest::newRow("checkout: item without address") << "Missing address for item" << "missing_address_for_item";
        QTest::newRow("chat: file not read") << "Cannot read the file" << "file_not_readable";
        QTest::newRow("chat: file not written") << "Cannot write the file" << "file_not_writable";
        QTest::newRow("chat: file too large") << "The file is larger than" << "file_larger_than_mb";
        QTest::newRow("invoice not written") << "Could not write " << "could_not_write_path";
        QTest::newRow("split: auction id") << "Invalid auction id" << "invalid_auction_id";
        QTest::newRow("chat: message refused") << "Message refused" << "message_refused";
        QTest::newRow("chat: file message not saved, status") << "Failed to save message -" << "message_not_saved";
        QTest::newRow("chat: file message not saved, reason") << "Failed to save message: " << "message_not_saved";
        QTest::newRow("wallet: receipt") << "Receipt not available yet" << "receipt_not_available_yet";
        QTest::newRow("checkout: approval dialog") << "you need approval from the group owner" << "approval_needed_as_member";
        QTest::newRow("driver: split hint") << "Split suggested" << "split_suggested";
        QTest::newRow("live map") << "The live location cannot be shown" << "live_location_unavailable_for_order";
    }
    void formerLiteralsComeFromTheTable() {
        QFETCH(QString, literal);
        QFETCH(QString, key);
        static const QRegularExpression stringLiteral(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        static const QRegularExpression logLine(QStringLiteral("qDebug|qWarning|qInfo|qCritical"));
        const QString root = QStringLiteral(GRANIVO_SOURCE_DIR "/app");
        QStringList found;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.fileName().contains(QLatin1String("/l10n/gen/")) || !f.open(QIODevice::ReadOnly))
                continue;
            ++files;
            int number = 0;
            for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
                ++number;
                if (line.trimmed().startsWith(QLatin1String("//")) || logLine.match(line).hasMatch())
                    continue;
                for (auto m = stringLiteral.globalMatch(line); m.hasNext();)
                    if (m.next().captured(1).contains(literal))
                        found << QStringLiteral("%1:%2").arg(QDir(root).relativeFilePath(f.fileName())).arg(number);
            }
        }
        QVERIFY2(files > 100, "the sources were not read");
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("written in the code again: ") + found.join(QStringLiteral(", "))));

        // The sentence is the table's: English as the code wrote it, every other language its own.
        const AppLocalizations en;
        QString words = literal.trimmed();
        while (words.endsWith(u'-') || words.endsWith(u':'))
            words = words.chopped(1).trimmed();
        QVERIFY2(en.t(key).contains(words), qPrintable(en.t(key)));
        QFile sets(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/key_sets.json"));
        QVERIFY(sets.open(QIODevice::ReadOnly));
        const QJsonObject table = QJsonDocument::fromJson(sets.readAll()).object();
        const QJsonArray languages = table.value(QStringLiteral("languages")).toArray();
        QCOMPARE(languages.size(), 24);
        QVERIFY(table.value(QStringLiteral("read_by_key")).toArray().contains(key));
        static const QRegularExpression placeholder(QStringLiteral("\\{[a-z]+\\}"));
        QStringList englishPlaceholders;
        for (auto m = placeholder.globalMatch(en.t(key)); m.hasNext();)
            englishPlaceholders << m.next().captured();
        englishPlaceholders.sort();
        for (const QJsonValue& language : languages) {
            if (language.toString() == u"en")
                continue;
            const AppLocalizations l10n{AppLocale(language.toString())};
            const QString text = l10n.t(key);
            QVERIFY2(text != en.t(key) && !text.contains(words), qPrintable(language.toString() + QStringLiteral(": ") + text));
            QStringList placeholders;
            for (auto m = placeholder.globalMatch(text); m.hasNext();)
                placeholders << m.next().captured();
            placeholders.sort();
            QCOMPARE(placeholders, englishPlaceholders);
        }
    }

    // Every one of them reads in the language, in each shape a screen meets it.
    void clientTextsReadInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"de", "el", "ru"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }
    void clientTextsReadInTheLanguage() {
        QFETCH(QString, language);
        const AppLocalizations en;
        const AppLocalizations l10n{AppLocale(language)};
        QStringList english;
        for (const Literal& l : clientFailureTexts()) {
            const QString text = filled(l.text);
            const std::optional<QString> sentence = ownFailureSentence(text, l10n);
            if (!sentence)
                continue;
            if (*sentence == ownFailureSentence(text, en))
                english << text;
            // A thrown failure without the screen's own words, its printable form, a result map's text.
            QCOMPARE(userFailureText(ApiException(text, 500), QString(), l10n), *sentence);
            QCOMPARE(cleanFailureText(QStringLiteral("Exception: ") + text, l10n), *sentence);
            QCOMPARE(cleanFailureText(text, l10n), *sentence);
        }
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(", "))));
    }

    // The shapes the client's words come in: before a chain, twice over, with a status, around a
    // transport failure; and the server's own sentence, which is shown as the server wrote it.
    void shapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");   // the key's text, or the text itself where no key is named
        QTest::addColumn<QString>("key");
        QTest::newRow("wrapper and the same default") << "Error creating order: Exception: Error creating order"
                                                      << "" << "failure_order_not_placed";
        QTest::newRow("wrapper and the server's sentence")
            << "Error creating order: Exception: Lager geschlossen" << "Die Bestellung konnte nicht aufgegeben werden. Lager geschlossen" << "";
        QTest::newRow("status after the words") << "Exception: Error loading followed users: Status 500" << ""
                                                << "failure_profile_not_loaded";
        QTest::newRow("wrapper and a status stand-in") << "Virtual account generation failed: Exception: Virtual account error: 500"
                                                       << "" << "transfer_account_not_created";
        QTest::newRow("wrapper and the server's words after the client's") << "Exception: Virtual account generation failed: Exception: Konto gesperrt"
            << "Das Konto für diese Überweisung konnte nicht erstellt werden. Bitte versuchen Sie es erneut. Konto gesperrt" << "";
        QTest::newRow("catalogue's wrapper") << "Unknown network error: Exception: Server returned status 503" << ""
                                             << "feed_error_other";
        QTest::newRow("no session in a result map") << "Not authenticated" << "" << "please_login_first";
        QTest::newRow("the favourite's default written in German") << "Exception: Produkt bereits in Favoriten" << ""
                                                                   << "failure_already_favorite";
        QTest::newRow("a screen's own: no token") << "Exception: No auth token found" << "" << "please_login_first";
        QTest::newRow("a screen's own: no PDF") << "Exception: The server did not send a PDF document" << ""
                                                << "error_downloading_invoice";
        QTest::newRow("server's sentence") << "Exception: Lager geschlossen" << "Lager geschlossen" << "";
        QTest::newRow("server's sentence naming an error") << "Error in warehouse 4" << "Error in warehouse 4" << "";
    }
    void shapes() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, key);
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        const QString expected = key.isEmpty() ? shown : de.t(key);
        QCOMPARE(cleanFailureText(text, de), expected);
    }

    // The server's sentence is the server's: a refusal it explains is never replaced.
    void serverSentenceStays() {
        const AppLocalizations ru{AppLocale(QStringLiteral("ru"))};
        const ApiException refused(QStringLiteral("Склад закрыт"), 409, true);
        QCOMPARE(userFailureText(refused, ru.t(QStringLiteral("failure_cart_not_updated")), ru), QStringLiteral("Склад закрыт"));
        // The client's default, though, gives way to the screen's own sentence.
        const ApiException fallback(QStringLiteral("Error adding to cart"), 500, false);
        QCOMPARE(userFailureText(fallback, ru.t(QStringLiteral("failure_cart_not_updated")), ru),
                 ru.t(QStringLiteral("failure_cart_not_updated")));
    }
};

QTEST_GUILESS_MAIN(TstL10nFailures)
#include "tst_l10n_failures.moc"
