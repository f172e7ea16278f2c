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
#include <QSet>
#include <QTest>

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


// A text in a source file, as the compiler joins it ("a" "b" is one text), with the statement it
// stands in (comments removed).
struct SourceText {
    QString file;
    int line = 0;
    QString text;
    QString statement;
};

// The app's sources (app/, *.cpp and *.h) that could be read, by their path under app/; read
// once for every check that goes through them.
struct AppSource {
    QString relative;
    QString text;
};

const QList<AppSource>& appSources() {
    static const QList<AppSource> sources = [] {
        QList<AppSource> out;
        const QString root = QStringLiteral(GRANIVO_SOURCE_DIR "/app");
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                out.append({QDir(root).relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll())});
        }
        return out;
    }();
    return sources;
}

// Every string literal of the app's sources outside app/l10n/, comments removed; adjacent
// literals joined into one text.
QList<SourceText> readSourceTexts() {
    QList<SourceText> out;
    static const QRegularExpression rawStart(QStringLiteral("^(?:u8|u|U|L)?R\"([^(\\s]*)\\("));
    for (const AppSource& source : appSources()) {
        const QString& relative = source.relative;
        if (relative.startsWith(QLatin1String("l10n/")))
            continue;
        const QString& src = source.text;
        QString code;   // the source with comments blanked and literals masked
        code.reserve(src.size());
        struct Piece { qsizetype start, end; QString text; };
        QList<Piece> pieces;
        qsizetype i = 0;
        const qsizetype n = src.size();
        while (i < n) {
            const QChar c = src[i];
            if (c == u'/' && QStringView(src).mid(i, 2) == u"//") {
                qsizetype j = src.indexOf(u'\n', i);
                if (j < 0) j = n;
                code += QString(j - i, u' ');
                i = j;
                continue;
            }
            if (c == u'/' && QStringView(src).mid(i, 2) == u"/*") {
                qsizetype j = src.indexOf(QLatin1String("*/"), i + 2);
                j = j < 0 ? n : j + 2;
                for (qsizetype k = i; k < j; ++k)
                    code += src[k] == u'\n' ? u'\n' : u' ';
                i = j;
                continue;
            }
            const bool wordBefore = i > 0 && (src[i - 1].isLetterOrNumber() || src[i - 1] == u'_');
            // Only these letters can open a raw literal; the expression is too dear to try at every character.
            const bool rawPrefix = c == u'R' || c == u'u' || c == u'U' || c == u'L';
            if (const QRegularExpressionMatch raw = rawPrefix && !wordBefore ? rawStart.match(QStringView(src).mid(i, 40))
                                                                                 : QRegularExpressionMatch();
                raw.hasMatch()) {
                const QString end = u')' + raw.captured(1) + u'"';
                qsizetype j = src.indexOf(end, i + raw.capturedLength());
                if (j < 0) j = n;
                pieces.append({i, j + end.size(), src.mid(i + raw.capturedLength(), j - i - raw.capturedLength())});
                code += u'"' + QString(j + end.size() - i - 2, u'x') + u'"';
                i = j + end.size();
                continue;
            }
            // A quote after a digit separates the digits (1'000); after u, U or L it opens a character.
            if (c == u'"' || (c == u'\'' && !(i > 0 && src[i - 1].isDigit()))) {
                qsizetype j = i + 1;
                while (j < n && src[j] != c) {
                    if (src[j] == u'\\') ++j;
                    ++j;
                }
                if (c == u'"')
                    pieces.append({i, j + 1, src.mid(i + 1, j - i - 1)});
                code += c + QString(qMax<qsizetype>(0, j - i - 1), u'x') + c;
                i = j + 1;
                continue;
            }
            code += c;
            ++i;
        }
        // Pieces come in order: their lines are counted on from the last one.
        qsizetype counted = 0;
        int line = 1;
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            const qsizetype start = pieces[k].start;
            line += int(QStringView(src).mid(counted, start - counted).count(u'\n'));
            counted = start;
            QString text = pieces[k].text;
            qsizetype end = pieces[k].end;
            while (k + 1 < pieces.size() && code.mid(end, pieces[k + 1].start - end).trimmed().isEmpty()) {
                ++k;
                text += pieces[k].text;
                end = pieces[k].end;
            }
            qsizetype from = start;
            while (from > 0 && code[from - 1] != u';' && code[from - 1] != u'{' && code[from - 1] != u'}')
                --from;
            qsizetype to = code.indexOf(u';', end);
            if (to < 0) to = n;
            text.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\\""), QLatin1String("\""));
            out.append({relative, line, text, code.mid(from, to - from)});
        }
    }
    return out;
}

// Read once: two checks go through the same texts.
const QList<SourceText>& sourceTexts() {
    static const QList<SourceText> texts = readSourceTexts();
    return texts;
}

// The string literals of the code, line by line, outside comment lines and log lines; read once
// for all the rows that look for a former literal.
struct CodeLiterals {
    struct At {
        QString file;
        int line;
        QString text;
    };
    QList<At> literals;
    int files = 0;
};

const CodeLiterals& codeLiterals() {
    static const CodeLiterals read = [] {
        static const QRegularExpression stringLiteral(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        static const QRegularExpression logLine(QStringLiteral("qDebug|qWarning|qInfo|qCritical"));
        CodeLiterals out;
        for (const AppSource& source : appSources()) {
            if ((u'/' + source.relative).contains(QLatin1String("/l10n/gen/")))
                continue;
            ++out.files;
            int number = 0;
            for (const QString& line : source.text.split(u'\n')) {
                ++number;
                if (line.trimmed().startsWith(QLatin1String("//")) || logLine.match(line).hasMatch())
                    continue;
                for (auto m = stringLiteral.globalMatch(line); m.hasNext();)
                    out.literals.append({source.relative, number, m.next().captured(1)});
            }
        }
        return out;
    }();
    return read;
}

// Whether a text reads as English words for a reader (two words, one of three letters or more),
// rather than code: a style sheet, a pattern, a path or address, a header or key name.
bool readsAsWords(const QString& text) {
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}['’,.!?:;…—)-]*\\s+[(]?[A-Za-z]{2,}"));
    static const QRegularExpression longWord(QStringLiteral("[A-Za-z]{3,}"));
    static const QRegularExpression code(QStringLiteral("[{}<>|=;\\[\\]]|\\\\[^n\"]|://|^[/.#]|^[a-z]+(?:-[a-z]+)+$"));
    return words.match(text).hasMatch() && longWord.match(text).hasMatch() && !code.match(text).hasMatch();
}

// Texts that stay as they are, each with the reason no reader meets it in English.
struct Kept {
    const char* file;
    const char* text;   // the whole text, or its start
    const char* reason;
};
const char* const kRecord = "a record value (sent to the server or matched against its English names), shown through the table's keys";
const char* const kDeveloper = "a developer's diagnostic: the screen that catches it shows its own sentence";
const char* const kLog = "written to the log only";
const char* const kName = "a proper name (font family, brand, licence attribution, company), the same in every language";
const char* const kWords = "words the code looks for in a text, never shown";
const char* const kAssistant = "the assistant's brief sent to the model with each question, never shown";
// Single words that stay as they are, each with its reason; an empty text keeps every word of
// its file.
const char* const kSame = "reads the same in every language (a code, an abbreviation, a trade term)";
const char* const kId = "an identifier the code compares or counts by, never shown";
const QList<Kept>& keptWords() {
    static const QList<Kept> kept{
        {"net_terms/values/net_terms_values.cpp", "", kRecord}, {"services/registration_rules.cpp", "", kRecord},
        {"profile/profile_edit_modal.cpp", "", kRecord}, {"utils/wagon_catalog.cpp", "", kRecord},
        {"cart/values/cart_lines.cpp", "General", kRecord},
        {"services/credential_store.cpp", "Granivo", kName}, {"services/desktop_notifier.cpp", "Granivo", kName},
        {"services/credential_store.cpp", "Get", kId}, {"services/credential_store.cpp", "Locked", kId},
        {"services/payment_requests.h", "Granivo", kName}, {"my_app.h", "Granivo", kName},
        {"messaging/messages_page.cpp", "Zento", kName}, {"messaging/assistant_chat_page.cpp", "Zento", kName},
        {"checkout/card_widgets.cpp", "VISA", kName}, {"checkout/card_widgets.cpp", "Mastercard", kName},
        {"checkout/card_widgets.cpp", "Discover", kName}, {"payments/payment_methods_artwork.cpp", "VISA", kName},
        {"payments/payment_methods_artwork.cpp", "MASTERCARD", kName}, {"payments/payment_methods_artwork.cpp", "AMEX", kName},
        {"payments/payment_methods_artwork.cpp", "DISCOVER", kName},
        {"bank_transfer/bank_transfer_views.cpp", "IBAN", kSame}, {"order_details/order_details_sheet.cpp", "PDF", kSame},
        {"checkout/card_payment_sheet.cpp", "CVV", kSame}, {"auction/shipping_payment_modal.cpp", "Incoterm", kSame},
        {"feed/delivery_term_sheets.cpp", "Incoterms", kSame},
        {"services/payment_requests.cpp", "USD", kSame}, {"utils/money.h", "USD", kSame}, {"utils/money_display.cpp", "EUR", kSame},
        {"bank_transfer/values/transfer_records.cpp", "EUR", kSame},
        {"orders/values/order_readings.cpp", "Accepted", kId}, {"orders/values/order_readings.cpp", "Rejected", kId},
        {"orders/values/order_readings.cpp", "Pending", kId}, {"order_details/order_details_sections.cpp", "Accepted", kId},
        {"order_details/order_details_sections.cpp", "Rejected", kId}, {"order_details/order_details_sections.cpp", "Pending", kId},
        {"home/desktop_workspace.cpp", "Home", kId}, {"home/desktop_workspace.cpp", "Orders", kId}, {"home/desktop_workspace.cpp", "Messages", kId},
        {"home/desktop_workspace.cpp", "Account", kId},
        {"payments/payment_methods_modal.cpp", "Failed", kWords}, {"services/load_failure.cpp", "Timeout", kWords},
    };
    return kept;
}

const QList<Kept>& keptTexts() {
    static const QList<Kept> kept{
        {"main.cpp", "app root built", kLog}, {"main.cpp", "app root on screen", kLog}, {"main.cpp", "firebase tried", kLog}, {"main.cpp", "preferences opened", kLog},
        {"main.cpp", "toolkit style set", kLog},
        {"my_app.h", "Noto Color Emoji", kName}, {"toolkit/glyph.h", "Material Icons", kName},
        {"kit/sheet_blocks.cpp", "DejaVu Sans Mono", kName}, {"payments/payment_methods_artwork.cpp", "DejaVu Sans Mono", kName},
        {"checkout/card_widgets.cpp", "American Express", kName},
        {"config/app_config.cpp", "© OpenStreetMap contributors", kName},
        {"messaging/values/assistant_answers.cpp", "Granivo Inc.", kName},
        {"config/app_config.cpp", "GRANIVO_API_URL must", "a start-up refusal of a faulty build setting, for the developer who built it"},
        {"services/routing_service.h", "granivo-app/1.0", "the client's name sent to the map services"},
        {"services/api_service_groups.cpp", "no-cache", "a header value"},
        // the sandbox's and the registry's English names
        {"net_terms/business_details.cpp", "United States", kRecord}, {"net_terms/net_terms_review.cpp", "United States", kRecord},
        {"net_terms/values/net_terms_values.cpp", "United States", kRecord}, {"net_terms/values/net_terms_values.cpp", "United Kingdom", kRecord},
        {"net_terms/values/net_terms_values.cpp", "New Zealand", kRecord},
        {"net_terms/values/net_terms_values.cpp", "First Reminder", kRecord}, {"net_terms/values/net_terms_values.cpp", "Account Suspended", kRecord},
        {"net_terms/values/net_terms_values.cpp", "Legal Action - Lawsuit", kRecord},
        {"net_terms/values/net_terms_values.cpp", "XXX", "a sample tax id's shape"},
        {"services/registration_rules.cpp", "United", kRecord},
        {"profile/profile_edit_modal.cpp", "Czech Republic", kRecord}, {"profile/profile_edit_modal.cpp", "United", kRecord},
        {"bank_transfer/values/transfer_records.cpp", "Granivo Customer", kRecord},
        {"services/order_requests.cpp", "Granivo Order - ", kRecord}, {"services/payment_requests.cpp", "Granivo checkout payment", kRecord},
        {"services/api_service_wallet.cpp", "Granivo checkout payment", kRecord},
        {"services/api_service_delivery.cpp", "Auction cancelled", kRecord}, {"services/api_service_delivery.cpp", "Auction reset", kRecord},
        {"utils/category_names.cpp", "", "the category names' own table, every language a column"},
        {"feed/values/feed_state.cpp", "Bakery Products", kRecord}, {"feed/values/feed_state.cpp", "Cereal Products", kRecord},
        {"feed/values/feed_state.cpp", "Ice Cream", kRecord}, {"feed/values/feed_state.cpp", "Soups & Ready Meals", kRecord},
        {"feed/values/feed_state.cpp", "Organic Products", kRecord}, {"feed/values/feed_state.cpp", "Regional Specialties", kRecord},
        {"feed/values/feed_state.cpp", "Gift Items", kRecord},
        {"utils/wagon_catalog.cpp", "Dry Bulk", kRecord}, {"utils/wagon_catalog.cpp", "Liquid Food", kRecord},
        {"utils/wagon_catalog.cpp", "Fresh Produce", kRecord}, {"utils/wagon_catalog.cpp", "Temperature Controlled", kRecord},
        {"utils/wagon_catalog.cpp", "Dry Goods", kRecord},
        // what the code searches a text for
        {"profile/change_password_modal.cpp", "current password is incorrect", kWords},
        {"profile/change_password_modal.cpp", "password too weak", kWords}, {"home/my_home_page_favourites.cpp", "Not Found", kWords},
        {"services/checkout_values.cpp", "Payment failed: ", kWords}, {"services/checkout_values.cpp", "Error saving order: ", kWords},
        {"services/checkout_values.cpp", "Network error: ", kWords}, {"services/checkout_values.cpp", "Stripe payment error: ", kWords},
        {"services/checkout_values.cpp", "No internet connection", kWords},
        {"services/failure_text.cpp", "the reply was cut off", kWords}, {"services/failure_text.cpp", "Network error: ", kWords},
        {"messaging/values/assistant_answers.cpp", "personal information", kWords}, {"messaging/values/assistant_answers.cpp", "delete my", kWords},
        {"messaging/values/assistant_answers.cpp", "my rights", kWords}, {"messaging/values/assistant_answers.cpp", "payment term", kWords},
        {"messaging/values/assistant_answers.cpp", "what is", kWords},
        {"messaging/values/assistant_answers.cpp", "You are Zento", kAssistant}, {"messaging/values/assistant_answers.cpp", "- ", kAssistant},
        {"messaging/values/assistant_answers.cpp", "Effective date", kAssistant},
        {"messaging/values/assistant_answers.cpp", "\n\nYou are Zento", kAssistant},
        {"messaging/values/assistant_answers.cpp", "COMPANY PROFILE", kAssistant},
        {"messaging/values/assistant_answers.cpp", "FINANCIAL MODEL & PAYMENT TERMS", kAssistant},
        {"messaging/values/assistant_answers.cpp", "CREDIT & SECURITY LOGIC", kAssistant},
        {"messaging/values/assistant_answers.cpp", "CORPORATE STRUCTURE", kAssistant},
        {"messaging/values/assistant_answers.cpp", "STRIPE INTEGRATION", kAssistant},
        {"messaging/values/assistant_answers.cpp", "PRODUCT CATEGORIES", kAssistant},
        {"messaging/values/assistant_answers.cpp", "\n- Web site: ", kAssistant},
        {"messaging/values/assistant_answers.cpp", "\n- The app is available", kAssistant},
        {"messaging/values/assistant_answers.cpp", "IMPORTANT RULES FOR YOUR RESPONSES", kAssistant},
        {"messaging/values/assistant_answers.cpp", "1. Always cite the 15% fee", kAssistant},
        {"messaging/values/assistant_answers.cpp", "RESPONSE FORMATTING", kAssistant},
        {"messaging/values/assistant_answers.cpp", "FREQUENTLY ASKED QUESTIONS", kAssistant},
        {"messaging/values/assistant_answers.cpp", "TERMS OF SERVICE (TOS) SUMMARY", kAssistant},
        {"messaging/values/assistant_answers.cpp", "PRIVACY POLICY SUMMARY", kAssistant},
        {"messaging/values/assistant_answers.cpp", "\n- Stripe privacy: ", kAssistant},
        {"messaging/values/assistant_answers.cpp", ", disputes to ", kAssistant},
        {"messaging/values/assistant_answers.cpp", ", reachable at ", kAssistant},
        // the client's own diagnostics
        {"services/record_readers.cpp", "", kDeveloper}, {"services/gzip_body.cpp", "", kDeveloper}, {"services/api_service.cpp", "", kDeveloper},
        {"services/messaging_api.cpp", "no reply within", kDeveloper}, {"services/messaging_api.cpp", "not done within", kDeveloper},
        {"services/credential_store.cpp", "credential store", kDeveloper}, {"services/device_storage.cpp", "remove the old copy of", kDeveloper},
        {"services/settings_service.cpp", "", kDeveloper}, {"services/safe_prefs.cpp", "unknown error", kDeveloper},
        {"services/api_service_catalogue.cpp", "", kWords}, {"services/api_service_orders.cpp", "", kDeveloper},
        {"services/api_service_net_terms.cpp", "", kDeveloper}, {"services/api_service_payments.cpp", "", kDeveloper},
        {"services/api_service_delivery.cpp", "Network error: ", kWords},
        {"services/api_service_user.cpp", "", kDeveloper}, {"services/api_service_account.cpp", "Account deleted successfully", kDeveloper},
        {"messaging/chat_modal.cpp", "Failed to send message - Status", kDeveloper}, {"messaging/messages_page.cpp", "authentication failed (401)", kDeveloper},
        {"messaging/messages_ui.cpp", "not an address", kDeveloper}, {"checkout/checkout_approval.cpp", "no success", kDeveloper},
        {"services/payment_requests.cpp", " not received from server", kDeveloper},
        {"auction/auction_start.cpp", "no best bid in the reply", kDeveloper},
        {"home/my_home_page_favourites.cpp", "preferences store not available", kDeveloper},
        {"home/my_home_page_favourites.cpp", "favourites not stored", kDeveloper},
        {"payments/payment_methods_modal.cpp", "unknown failure", kDeveloper},
        {"services/wallet_receipts.cpp", "receipt path outside the documents folder", kDeveloper},
        {"services/load_failure.cpp", "No internet connection", kWords},
        {"cart/cart_modal.cpp", "Error removing item: ", kWords},
    };
    return kept;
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

    // No English text in the app's code reaches a reader: every text that reads as words is the
    // table's (read by its key), a failure text the table has a sentence for, a developer's
    // diagnostic the screens never show, a log line, or one of the few kept texts, each with its
    // reason. A kept text that no longer occurs fails too, so the list stays true.
    void noEnglishTextOutsideTheTable() {
        static const QRegularExpression logCall(QStringLiteral("\\bq(?:C?Debug|C?Warning|C?Info|C?Critical|Fatal)\\b|Q_ASSERT"));
        static const QRegularExpression diagnostic(
            QStringLiteral("\\b(?:FormatException|StorageError|std::logic_error|NuvexSheetResultTypeError|UnsupportedPlatformError)\\s*[({]"));
        const AppLocalizations en;
        const QList<SourceText> texts = sourceTexts();
        QVERIFY2(texts.size() > 2000, "the sources were not read");
        QSet<int> used;
        QStringList english;
        int words = 0, table = 0;
        for (const SourceText& t : texts) {
            if (!readsAsWords(t.text))
                continue;
            ++words;
            // The log's own lines, and its markers at the start of a text.
            if (logCall.match(t.statement).hasMatch() || t.text.startsWith(QStringLiteral("❌")))
                continue;
            const QString text = filled(t.text);
            if (diagnostic.match(t.statement).hasMatch() || isDeveloperText(text))
                continue;
            if (ownFailureSentence(text, en)) {
                ++table;
                continue;
            }
            bool kept = false;
            for (int k = 0; k < keptTexts().size() && !kept; ++k) {
                const Kept& entry = keptTexts()[k];
                if (t.file == QLatin1String(entry.file) && t.text.startsWith(QString::fromUtf8(entry.text))) {
                    kept = true;
                    used.insert(k);
                }
            }
            if (!kept)
                english << QStringLiteral("%1:%2: \"%3\"").arg(t.file).arg(t.line).arg(t.text.left(120));
        }
        QStringList stale;
        for (int k = 0; k < keptTexts().size(); ++k)
            if (!used.contains(k))
                stale << QStringLiteral("%1: \"%2\"").arg(QLatin1String(keptTexts()[k].file), QString::fromUtf8(keptTexts()[k].text));
        qInfo().noquote() << words << "texts in the code read as words," << table << "of them failure texts the table has a sentence for,"
                          << english.size() << "English outside the table";
        for (const QString& line : std::as_const(english))
            qInfo().noquote() << "English outside the table:" << line;
        QVERIFY2(english.isEmpty(), "English texts outside the table: see the list above");
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("kept texts no longer in the code:\n  ") + stale.join(QStringLiteral("\n  "))));
    }

    // A single word is English too when a screen shows it: a capitalised or upper-case word of the
    // English table's own vocabulary ("ROUTING", "Other") that stands alone in the code, outside
    // log lines, object names and property names, is the table's or on the kept list with its
    // reason. A kept word that no longer occurs fails too.
    void noSingleEnglishWordOutsideTheTable() {
        static const QRegularExpression single(QStringLiteral("^\\s*([A-Z][a-z]{2,}|[A-Z]{3,})[:.!]?\\s*$"));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        static const QRegularExpression notShown(QStringLiteral(
            "\\bq(?:C?Debug|C?Warning|C?Info|C?Critical|Fatal)\\b|Q_ASSERT|setObjectName|objectName\\(|findChild|"
            "setProperty|property\\(|setAccessibleIdentifier|QMetaType|qRegisterMetaType|setRawHeader|countPageRender"));
        // The HTTP methods a request is sent with.
        static const QRegularExpression method(QStringLiteral("^(?:GET|POST|PUT|PATCH|DELETE) ?$"));
        QSet<QString> vocabulary;
        const QHash<QString, QString> english = AppLocalizations::translations().language(QStringLiteral("en"));
        for (const QString& text : english)
            for (auto it = word.globalMatch(text); it.hasNext();)
                vocabulary.insert(it.next().captured(0).toLower());
        QVERIFY(vocabulary.size() > 1000);
        QSet<int> used;
        QStringList found;
        for (const SourceText& t : sourceTexts()) {
            const QRegularExpressionMatch m = single.match(t.text);
            if (!m.hasMatch() || !vocabulary.contains(m.captured(1).toLower()) || notShown.match(t.statement).hasMatch() ||
                method.match(t.text).hasMatch())
                continue;
            bool kept = false;
            for (int k = 0; k < keptWords().size() && !kept; ++k) {
                const Kept& entry = keptWords()[k];
                if (t.file == QLatin1String(entry.file) && (!*entry.text || t.text == QString::fromUtf8(entry.text))) {
                    kept = true;
                    used.insert(k);
                }
            }
            if (!kept)
                found << QStringLiteral("%1:%2: \"%3\"").arg(t.file).arg(t.line).arg(t.text);
        }
        QStringList stale;
        for (int k = 0; k < keptWords().size(); ++k)
            if (!used.contains(k))
                stale << QStringLiteral("%1: \"%2\"").arg(QLatin1String(keptWords()[k].file), QString::fromUtf8(keptWords()[k].text));
        for (const QString& line : std::as_const(found))
            qInfo().noquote() << "Single English word outside the table:" << line;
        QVERIFY2(found.isEmpty(), "single English words outside the table: see the list above");
        QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("kept words no longer in the code:\n  ") + stale.join(QStringLiteral("\n  "))));
    }

    // A screen's banner, snack bar or failure notice takes its words from the table, never from a
    // literal in its code.
    void screensTakeTheirWordsFromTheTable() {
        static const QRegularExpression call(
            QStringLiteral("(?:TopNotification::(?:error|success|info|warning)\\([^,;]*,\\s*|show(?:Error|Success)SnackBar\\(|"
                           "failureNotice\\(|userFailureText\\([^,();]*,\\s*)(?:QStringLiteral|QLatin1String|tr)\\(\"([^\"]*)\""));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        QStringList found;
        int files = 0;
        for (const AppSource& source : appSources()) {
            if (!source.relative.endsWith(QLatin1String(".cpp")))
                continue;
            ++files;
            const QString& text = source.text;
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                if (word.match(hit.captured(1)).hasMatch())
                    found << QStringLiteral("%1:%2: \"%3\"")
                                 .arg(source.relative)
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
        QTest::newRow("driver: split without a driver") << "The order was split, but the driver was not requested"
                                                        << "order_split_driver_not_requested";
        QTest::newRow("map: tiles") << "Map tiles cannot be loaded right now" << "map_tiles_not_loaded";
        QTest::newRow("keyring missing") << "Granivo cannot keep you signed in on this computer" << "keyring_missing_notice";
        QTest::newRow("chat: chosen files") << "Selected files (" << "selected_files_count";
        QTest::newRow("date picker: month back") << "Previous month" << "previous_month";
        QTest::newRow("net terms: confirmed orders") << " orders confirmed on Net " << "net_terms_orders_confirmed";
        QTest::newRow("bank transfer: part created") << " orders were created and are kept" << "orders_partly_created";
        QTest::newRow("assistant: credit") << "Regarding credit limits" << "assistant_answer_credit";
        QTest::newRow("assistant: privacy") << "**Privacy Policy Summary:**" << "assistant_answer_privacy";
    }
    void formerLiteralsComeFromTheTable() {
        QFETCH(QString, literal);
        QFETCH(QString, key);
        const CodeLiterals& code = codeLiterals();
        QStringList found;
        for (const CodeLiterals::At& at : code.literals)
            if (at.text.contains(literal))
                found << QStringLiteral("%1:%2").arg(at.file).arg(at.line);
        QVERIFY2(code.files > 100, "the sources were not read");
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
        // Read by its key, or as a form of a counted text.
        QFile methods(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/placeholder_methods.json"));
        QVERIFY(methods.open(QIODevice::ReadOnly));
        bool counted = false;
        for (const QJsonValue& m : QJsonDocument::fromJson(methods.readAll()).array())
            for (const QJsonValue& formKey : m.toObject().value(QStringLiteral("keys")).toObject())
                counted = counted || formKey.toString() == key;
        QVERIFY(table.value(QStringLiteral("read_by_key")).toArray().contains(key) || counted);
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
        // A server sentence that the table holds in English reads in the user's language.
        QTest::newRow("server's sentence of the table") << "Exception: Invalid credentials" << "" << "invalid_credentials";
        QTest::newRow("server's sentence of the table in a result map") << "Invalid credentials" << "" << "invalid_credentials";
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
        // Unless it is one the table has in English: then it reads in the language.
        const ApiException credentials(QStringLiteral("Invalid credentials"), 401, true);
        QCOMPARE(userFailureText(credentials, QString(), ru), ru.t(QStringLiteral("invalid_credentials")));
        // The client's default, though, gives way to the screen's own sentence.
        const ApiException fallback(QStringLiteral("Error adding to cart"), 500, false);
        QCOMPARE(userFailureText(fallback, ru.t(QStringLiteral("failure_cart_not_updated")), ru),
                 ru.t(QStringLiteral("failure_cart_not_updated")));
    }
};

QTEST_GUILESS_MAIN(TstL10nFailures)
#include "tst_l10n_failures.moc"
