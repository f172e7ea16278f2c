// Rules of the messaging screens that need no server: relative times, file addresses, download
// names, the list's filter and order, the token's user name and the assistant's local answers.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "messaging/values/assistant_answers.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/messages_records.h"
#include "l10n/app_localizations.h"
#include "services/messaging_api.h"

namespace {
// Every age in these tests is measured from this moment. It is a local time, so the texts made
// from it carry no zone.
const QDateTime kNow(QDate(2025, 6, 15), QTime(12, 0, 0));
// Gives the time ms milliseconds before kNow, so ago(H) is 2025-06-15T11:00:00.000. A negative
// value gives a time in the future.
QString ago(qint64 ms) { return kNow.addMSecs(-ms).toString(Qt::ISODateWithMs); }
// The units are milliseconds in 64 bits. 30 * D is 2,592,000,000, which a 32-bit int could not
// hold.
constexpr qint64 S = 1000, M = 60 * S, H = 60 * M, D = 24 * H;
const QString kOrigin = QStringLiteral("https://api.example.com");

// With an invalid time the key is left out altogether, so entry("x", {}) stands for a conversation
// without a time rather than one with an empty time. The extra pairs go in last and can replace
// either key.
QVariantMap entry(const QString& id, const QVariant& time, std::initializer_list<std::pair<QString, QVariant>> more = {}) {
    QVariantMap m{{QStringLiteral("conversation_id"), id}};
    if (time.isValid()) m.insert(QStringLiteral("last_message_time"), time);
    for (const auto& [k, v] : more)
        m.insert(k, v);
    return m;
}
messages::ConversationRecord rec(const QVariantMap& m) {
    // An entry that cannot be read becomes a default record, so a failed read shows up as a wrong
    // comparison instead of an access to an empty optional.
    return messages::ConversationRecord::read(m).value_or(messages::ConversationRecord{});
}
QList<messages::ConversationRecord> recs(const QVariantList& list) {
    QList<messages::ConversationRecord> out;
    for (const QVariant& v : list)
        out << rec(v.toMap());
    return out;
}
// Reduces a list to its ids in their order, so that one comparison checks both which conversations
// remain and how they are sorted.
QStringList ruleIds(const QList<messages::ConversationRecord>& list) {
    QStringList out;
    for (const auto& e : list)
        out << e.id;
    return out;
}
}  // namespace

class TestMessagingRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so the age rows give the
    // same result on whatever day they run.
    void init() { messages::setClockForTesting([] { return kNow; }); }
    // Runs after a failed test too, so the fixed clock does not outlast the test that needed it.
    void cleanup() { messages::setClockForTesting({}); }

    void lastMessageTime_data() {
        // The column holds a QVariant rather than a text so that the last row can pass an invalid
        // value, meaning no time at all.
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QString>("shown");
        // Units are cut down, not rounded: 7 days and 23 hours count as 7 days, the largest number
        // of days tested that is still shown as an age.
        QTest::newRow("7 days 23 hours") << QVariant(ago(7 * D + 23 * H)) << "7d";
        // Eight days before 15 June is 7 June, written with the pattern that the test passes in.
        QTest::newRow("8 days: the date") << QVariant(ago(8 * D)) << "07.06.2025";
        QTest::newRow("3 hours") << QVariant(ago(3 * H + 59 * M)) << "3h";
        QTest::newRow("5 minutes") << QVariant(ago(5 * M + 30 * S)) << "5m";
        QTest::newRow("59 seconds") << QVariant(ago(59 * S)) << "Now";
        QTest::newRow("in the future") << QVariant(ago(-2 * H)) << "Now";
        // This text is in UTC and ends in Z. It gives 2h only if the zone is respected when it is
        // compared with the local clock, whatever zone the machine is in.
        QTest::newRow("with a zone") << QVariant(kNow.toUTC().addSecs(-2 * 3600).toString(Qt::ISODate)) << "2h";
        QTest::newRow("unreadable") << QVariant(QStringLiteral("yesterday")) << "";
        QTest::newRow("absent") << QVariant() << "";
    }
    void lastMessageTime() {
        QFETCH(QVariant, time);
        QFETCH(QString, shown);
        QCOMPARE(messages::formatLastMessageTime(time, QStringLiteral("Now"), QStringLiteral("dd.MM.yyyy")), shown);
    }

    void messageAge_data() {
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("59 seconds") << QVariant(ago(59 * S)) << "Now";
        // Exactly 60 minutes already counts as an hour, since 60 * M equals H.
        QTest::newRow("60 minutes") << QVariant(ago(60 * M)) << "1h";
        QTest::newRow("25 hours") << QVariant(ago(25 * H)) << "1d";
        // Unlike the time in the conversation list, this age never turns into a date in these
        // rows: 400 days stay 400d.
        QTest::newRow("400 days") << QVariant(ago(400 * D)) << "400d";
        QTest::newRow("future") << QVariant(ago(-M)) << "Now";
        QTest::newRow("no time") << QVariant() << "";
    }
    void messageAge() {
        QFETCH(QVariant, time);
        QFETCH(QString, shown);
        QCOMPARE(messages::formatAge(time, QStringLiteral("Now")), shown);
    }

    void blockedTime_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QString>("shown");
        // Months count as 30 whole days here: 45 / 30 gives 1, and 60 / 30 in the next row gives
        // 2.
        QTest::newRow("45 days") << "en" << QVariant(ago(45 * D)) << "1 month ago";
        QTest::newRow("60 days") << "en" << QVariant(ago(60 * D)) << "2 months ago";
        // Exactly 30 days are still shown as days, so months start only above 30.
        QTest::newRow("30 days") << "en" << QVariant(ago(30 * D)) << "30 days ago";
        QTest::newRow("1 day") << "en" << QVariant(ago(D)) << "1 day ago";
        QTest::newRow("5 hours") << "en" << QVariant(ago(5 * H)) << "5 hours ago";
        // There is no step for minutes here: 10 minutes already read as "Just now", where the
        // other two formats would show 10m.
        QTest::newRow("10 minutes") << "en" << QVariant(ago(10 * M)) << "Just now";
        QTest::newRow("unparseable") << "en" << QVariant(QStringLiteral("soon")) << "";
        QTest::newRow("German, 3 days") << "de" << QVariant(ago(3 * D)) << "vor 3 Tagen";
        // 61 minutes make one whole hour, which needs the Russian singular form.
        QTest::newRow("Russian, 1 hour") << "ru" << QVariant(ago(H + M)) << "1 час назад";
        QTest::newRow("Greek, 2 months") << "el" << QVariant(ago(60 * D)) << "πριν από 2 μήνες";
    }
    void blockedTime() {
        QFETCH(QString, language);
        QFETCH(QVariant, time);
        QFETCH(QString, shown);
        QCOMPARE(messages::formatBlockedTime(time, AppLocalizations(AppLocale(language))), shown);
    }

    void fileCandidates_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("candidates");
        // Two addresses, in the order they are to be tried: the path as given, then the same path
        // with /backend in front.
        const QStringList chat{kOrigin + "/uploads/chat/a.jpg", kOrigin + "/backend/uploads/chat/a.jpg"};
        QTest::newRow("path without slash") << "uploads/chat/a.jpg" << chat;
        QTest::newRow("path with slash") << " /uploads/chat/a.jpg " << chat;
        // Everything from the @ marker on is dropped, including the /thumb after it, before the
        // candidates are built.
        QTest::newRow("marker cut off") << "/uploads/chat/a.jpg@granivo_app/thumb" << chat;
        // A full address keeps its own host and its query. The given form comes first, and the
        // second candidate is the one without /backend.
        QTest::newRow("backend path, full address")
            << "https://cdn.example.com/backend/uploads/x.pdf?v=1"
            << QStringList{"https://cdn.example.com/backend/uploads/x.pdf?v=1", "https://cdn.example.com/uploads/x.pdf?v=1"};
        // A path outside the uploads folders has no second form, so there is one candidate.
        QTest::newRow("neither folder") << "/media/a.png" << QStringList{kOrigin + "/media/a.png"};
        QTest::newRow("other scheme is a server path") << "gs://bucket/a.png" << QStringList{kOrigin + "/gs://bucket/a.png"};
        // Only blanks give an empty list, so callers must be ready for no candidate at all.
        QTest::newRow("blank") << "   " << QStringList{};
    }
    void fileCandidates() {
        QFETCH(QString, reference);
        QFETCH(QStringList, candidates);
        QCOMPARE(messages::buildFileUrlCandidates(reference, kOrigin), candidates);
    }

    void uploadUrl_data() {
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("absolute");
        // With or without the leading slash, the result has exactly one slash after the origin.
        QTest::newRow("leading slash") << "/uploads/a.jpg" << kOrigin + "/uploads/a.jpg";
        QTest::newRow("relative") << "uploads/a.jpg" << kOrigin + "/uploads/a.jpg";
        QTest::newRow("full address") << "https://files.example.com/a.jpg" << "https://files.example.com/a.jpg";
    }
    void uploadUrl() {
        QFETCH(QString, fileUrl);
        QFETCH(QString, absolute);
        QCOMPARE(messages::absoluteUploadUrl(fileUrl, kOrigin), absolute);
    }

    void downloadNames() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // Creates an empty file, which is closed when the lambda ends. QVERIFY returns from the
        // lambda alone, not from the test around it.
        auto touch = [](const QString& path) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch(folder + "/report.pdf");
        // Each round creates the file it was just offered, so the next round finds that name taken
        // and has to count on: report.pdf exists, then report_1.pdf, then report_2.pdf.
        for (const char* expected : {"report_1.pdf", "report_2.pdf", "report_3.pdf"}) {
            const QString target = messages::uniqueTargetPath(folder, QStringLiteral("report.pdf"));
            QCOMPARE(target, folder + "/" + expected);
            touch(target);
        }
        // Folder parts of the name never leave the downloads folder.
        QCOMPARE(messages::uniqueTargetPath(folder, QStringLiteral("../../etc\\evil.txt")), folder + "/evil.txt");
        // Nothing usable is left of "..", so the fixed name "download" takes its place.
        QCOMPARE(messages::uniqueTargetPath(folder, QStringLiteral("..")), folder + "/download");
        touch(folder + "/notes");
        touch(folder + "/dot.");
        // Without an extension the number goes at the end of the name.
        QCOMPARE(messages::uniqueTargetPath(folder, QStringLiteral("notes")), folder + "/notes_1");
        // The name "dot." has an empty extension. The number follows "dot" and the trailing dot is
        // not kept.
        QCOMPARE(messages::uniqueTargetPath(folder, QStringLiteral("dot.")), folder + "/dot_1");
        // The user sees just the last folder's name and the file name, not the full path.
        QCOMPARE(messages::shownDownloadLocation(folder + "/report_1.pdf"), QFileInfo(folder).fileName() + "/report_1.pdf");
        // A folder called Download is shown as Downloads.
        QCOMPARE(messages::shownDownloadLocation("/sdcard/Download/a.pdf"), QStringLiteral("Downloads/a.pdf"));
    }

    void fileNamesAndChips() {
        // Backslashes have to count as separators on every platform, although Qt's own path
        // functions treat them so only on Windows.
        QCOMPARE(messages::fileNameOf(QStringLiteral("C:\\Users\\mia\\Pictures\\crate.png")), QStringLiteral("crate.png"));
        QCOMPARE(messages::fileNameOf(QStringLiteral("/home/mia/a b.pdf")), QStringLiteral("a b.pdf"));
        // This name has 21 characters. It is cut to its first 17 and three dots, 20 in all, while
        // the 20 characters of the next line fit unchanged.
        QCOMPARE(messages::chipName(QStringLiteral("abcdefghijklmnopqrstu")), QStringLiteral("abcdefghijklmnopq..."));
        QCOMPARE(messages::chipName(QStringLiteral("abcdefghijklmnopqrst")), QStringLiteral("abcdefghijklmnopqrst"));
        // A caption that is just an image's file name is not shown, and the upper-case extension
        // must still be recognised.
        QVERIFY(!messages::showsImageCaption(QStringLiteral("Crate.JPEG")));
        QVERIFY(messages::showsImageCaption(QStringLiteral("Fresh apples")));
    }

    void filterDropsHiddenAndDeliveryConversations() {
        const QVariantList server{
            entry("anna", ago(H)),
            entry("ben", ago(H)),
            entry("group:7", ago(H)),
            entry("truck", ago(H), {{"conversation_type", "driver"}}),
            entry("movanta-1", ago(H), {{"conversation_type", "movanta"}}),
            entry("group:8", ago(H), {{"conversation_type", "movanta"}}),
            entry("carl", ago(H), {{"user_role", "driver"}}),
        };
        // group:7 is on the hidden list on purpose: the expected result still contains it, because
        // hiding does not apply to groups.
        const QSet<QString> hidden{"ben", "group:7"};
        // ben is hidden, and truck, movanta-1 and group:8 go because of their conversation type,
        // which counts even for a group id. carl stays, since a driver as user_role is not a
        // delivery conversation.
        QCOMPARE(ruleIds(messages::filterServerList(recs(server), hidden)), (QStringList{"anna", "group:7", "carl"}));
        // Cleaning removes group ids and repeated ids, and the first place of each remaining id
        // decides the order.
        QCOMPARE(messages::cleanHiddenList({"ben", "group:7", "ben", "anna"}), (QStringList{"ben", "anna"}));
    }

    void sortPutsAssistantThenPinnedThenNewest() {
        QList<messages::ConversationRecord> list = recs({
            entry("old", ago(5 * D)),
            entry("pinned-old", ago(3 * D)),
            entry("new", ago(M)),
            entry("zento", ago(9 * D), {{"is_chatbot", true}}),
            entry("pinned-new", ago(2 * H)),
            entry("mid", ago(H)),
        });
        // The pinned ids are given with the older one first, yet pinned-new comes out ahead: time
        // decides within the pinned group, not the order of pinning. zento leads although it is
        // the oldest, at nine days.
        messages::sortConversations(list, {"pinned-old", "pinned-new"});
        QCOMPARE(ruleIds(list), (QStringList{"zento", "pinned-new", "pinned-old", "new", "mid", "old"}));
        // "true" as text is no assistant mark.
        QVERIFY(!rec(entry("x", {}, {{"is_chatbot", "true"}})).chatbot);
    }

    void titles_data() {
        QTest::addColumn<QVariantMap>("conversation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("handle");
        // A real name is the title, and the user name follows as a handle with @.
        QTest::newRow("name differs") << entry("anna", {}, {{"other_user_name", "Anna Field"}, {"other_user_username", "anna"}})
                                      << "Anna Field" << "@anna";
        // When the name only repeats the user name, the title itself becomes @anna and the handle
        // is left out, so the same word is not shown twice.
        QTest::newRow("name equals user name") << entry("anna", {}, {{"other_user_name", "anna"}, {"other_user_username", "anna"}})
                                               << "@anna" << "";
        // The id's group: prefix alone marks this as a group, and without a name it takes the
        // label passed in.
        QTest::newRow("group without name") << entry("group:4", {}) << "Groups" << "";
        // Here the type marks the group, as the id has no prefix. A group gets no handle.
        QTest::newRow("group by type") << entry("x", {}, {{"conversation_type", "group"}, {"other_user_name", "Co-op"}})
                                       << "Co-op" << "";
    }
    void titles() {
        QFETCH(QVariantMap, conversation);
        QFETCH(QString, title);
        QFETCH(QString, handle);
        QCOMPARE(messages::conversationTitle(rec(conversation), QStringLiteral("Groups")), title);
        // value_or() makes a missing handle equal to "", which is how the rows write it.
        QCOMPARE(messages::conversationHandle(rec(conversation)).value_or(QString()), handle);
    }

    // A preview is the first line, cut to kPreviewChars with an ellipsis added only when the cut
    // removes something. The emoji row places a two-unit character on units kPreviewChars - 1 and
    // kPreviewChars. A plain cut would keep half of it, so the expected text is one unit shorter.
    void rowPreviews_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("preview");
        // Two million characters stand for a message far longer than a row can show.
        const QString long2mb(2'000'000, QLatin1Char('W'));
        QTest::newRow("short") << "Trucks leave at six" << "Trucks leave at six";
        QTest::newRow("first line only") << "Invoice attached\nsecond line" << "Invoice attached";
        QTest::newRow("2 MB cut") << long2mb << QString(messages::kPreviewChars, QLatin1Char('W')) + QChar(0x2026);
        // A surrogate pair across the cut is dropped whole.
        QTest::newRow("pair at the cut") << QString(messages::kPreviewChars - 1, QLatin1Char('a')) + QString::fromUtf8("\U0001F33E") + "tail"
                                         << QString(messages::kPreviewChars - 1, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("empty") << "" << "";
    }
    void rowPreviews() {
        QFETCH(QString, message);
        QFETCH(QString, preview);
        QCOMPARE(messages::rowPreview(message), preview);
    }

    void usernameFromToken_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("username");   // empty: none
        // Encodes a payload the way a JWT does: the URL-safe alphabet without the closing = signs,
        // so the reader must accept text that lacks its padding.
        auto part = [](const QByteArray& json) {
            return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        QTest::newRow("claim without padding") << "h." + part("{\"username\":\" mia \"}") + ".s" << "mia";
        // A numeric claim is accepted and turned into text.
        QTest::newRow("number claim") << "h." + part("{\"username\":42}") + ".s" << "42";
        // The payload is valid in this row and the next. What rules them out is the number of
        // parts, which must be exactly three.
        QTest::newRow("two parts") << "h." + part("{\"username\":\"mia\"}") << "";
        QTest::newRow("four parts") << "h." + part("{\"username\":\"mia\"}") + ".s.x" << "";
        QTest::newRow("blank claim") << "h." + part("{\"username\":\"  \"}") + ".s" << "";
        // This part decodes well but does not hold JSON, while the next row already fails at
        // decoding, because @ is not in the alphabet.
        QTest::newRow("not JSON") << "h." + part("nope") + ".s" << "";
        QTest::newRow("bad base64") << QStringLiteral("h.@@@.s") << "";
    }
    void usernameFromToken() {
        QFETCH(QString, token);
        QFETCH(QString, username);
        QCOMPARE(messaging::usernameFromJwt(token).value_or(QString()), username);
    }

    void envelope() {
        // Only the boolean true counts as success. The text "true" and the number 1 are both
        // refused.
        QVERIFY(messaging::succeeded({{QStringLiteral("success"), true}}));
        QVERIFY(!messaging::succeeded({{QStringLiteral("success"), QStringLiteral("true")}}));
        QVERIFY(!messaging::succeeded({{QStringLiteral("success"), 1}}));
        // The keys must come out in the order given. Sorted by name they would read context,
        // history, message, so this order cannot come from a plain QJsonObject. The quotes inside
        // the text must be escaped.
        QCOMPARE(messaging::orderedObject({{QStringLiteral("message"), QStringLiteral("hi \"x\"")},
                                           {QStringLiteral("context"), 3},
                                           {QStringLiteral("history"), QVariantList{}}}),
                 QByteArray("{\"message\":\"hi \\\"x\\\"\",\"context\":3,\"history\":[]}"));
    }

    // Each row gives the beginning of the expected answer. Several questions contain keywords of
    // two topics, so the rows also fix which topic is tried first, and changing the order of the
    // topics can break them.
    void localAnswers_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("starts");
        const QString greeting = QStringLiteral("Hello! How can I assist");
        const QString terms = QStringLiteral("**Terms of Service Summary:**");
        const QString privacy = QStringLiteral("**Privacy Policy Summary:**");
        const QString late = QStringLiteral("**The 15% Late Fee Policy:**");
        const QString payOptions = QStringLiteral("Granivo payment options:");
        const QString fallback = QStringLiteral("I'm Zento, your Granivo Business Assistant.");
        // Matching ignores case, and the question mark ends the word without being part of it.
        QTest::newRow("upper case") << "CREDIT?" << "Regarding credit limits:";
        const QString logistics = QStringLiteral("Logistics & Insurance:");
        const QString products = QStringLiteral("Agricultural products on Granivo:");
        const QString about = QStringLiteral("Granivo is a leading");
        // Keywords count as whole words only: none is found inside a longer word.
        QTest::newRow("hi inside shipping") << "What are your shipping options?" << logistics;
        QTest::newRow("hi inside which") << "Which products do you have?" << products;
        QTest::newRow("delivery is a word of its own") << "When is my delivery?" << logistics;
        QTest::newRow("which alone") << "which" << fallback;
        QTest::newRow("hi alone") << "Hi!" << greeting;
        QTest::newRow("hi in a sentence") << "oh hi there" << greeting;
        // "pay" and "order" both occur here, and the payment answer has to win.
        QTest::newRow("pay before order") << "How do I pay for my order?" << payOptions;
        QTest::newRow("tos inside photos") << "Can I upload photos?" << fallback;
        QTest::newRow("data inside database") << "Is the database safe?" << fallback;
        QTest::newRow("late inside translate") << "How do I translate a page?" << fallback;
        QTest::newRow("fee inside coffee") << "Do you sell coffee?" << fallback;
        QTest::newRow("fee inside feed") << "Do you have Feed Oats?" << fallback;
        QTest::newRow("fees") << "Which fees apply?" << late;
        // The whole question counts here: "fee" is a word of its own and leads to the late fee,
        // not to products such as feed.
        QTest::newRow("late fee, not a feed product") << "What is the late fee?" << late;
        QTest::newRow("upper-case umlaut word") << "ÜBER Granivo" << about;
        // The ü counts as a letter, so "granivo" does not start a word here. A test that knows
        // ASCII letters alone would see a word boundary and match.
        QTest::newRow("letter before the keyword") << "ügranivo" << fallback;
        // The keyword ends in a sign, not a letter. Between % and ? a regular expression's \b
        // finds no boundary, so the end of a word has to be tested in another way.
        QTest::newRow("15% with a sign") << "Why 15%?" << late;
        // A digit before the keyword blocks it just as a letter does.
        QTest::newRow("115% is not 15%") << "115%" << fallback;
        QTest::newRow("keyword with a blank") << "delete my account" << privacy;
        QTest::newRow("net30 without blank") << "net30" << fallback;
        // net30 finds nothing by itself, as the row before shows, so it is the word "payment" that
        // leads to this answer.
        QTest::newRow("net30 payment") << "net30 payment" << payOptions;
        // With the blank it is a keyword of its own and gives the payment terms instead of the
        // payment options.
        QTest::newRow("net 30") << "net 30" << "Granivo offers flexible payment terms:";
        QTest::newRow("thank you") << "Thank you" << "You're welcome.";
        // The greeting goes before the thanks when a question holds both.
        QTest::newRow("thanks, hi") << "Thanks, hi" << greeting;
        QTest::newRow("about granivo") << "Tell me about Granivo" << "Granivo is a leading";
        QTest::newRow("invoice") << "Where is my invoice" << "Invoice management:";
        QTest::newRow("support") << "Support please" << "Granivo Support:";
        QTest::newRow("corporate") << "Delaware" << "**Granivo Corporate Structure:**";
        QTest::newRow("no keyword") << "Good morning" << fallback;
    }
    void localAnswers() {
        QFETCH(QString, question);
        QFETCH(QString, starts);
        // The widget serves only as the context from which the localized texts are looked up.
        QWidget context;
        const QString answer = assistant::localAnswer(question, AppLocalizations::of(&context));
        // The failure message shows the first 60 characters of the answer, enough to see which
        // topic was chosen.
        QVERIFY2(answer.startsWith(starts), qPrintable(answer.left(60)));
    }

    void answersNameTheOperatorSettings() {
        QWidget context;
        // Works on a copy, so the two values set here reach just the calls that are given info and
        // do not change the settings for other tests.
        AssistantOperatorInfo info = AssistantOperatorInfo::current();
        info.supportEmail = QStringLiteral("help@example.test");
        info.employerId = QStringLiteral("12-3456789");
        QVERIFY(assistant::localAnswer(QStringLiteral("credit"), AppLocalizations::of(&context), info).contains("help@example.test"));
        QVERIFY(assistant::localAnswer(QStringLiteral("shares"), AppLocalizations::of(&context), info).contains("EIN: 12-3456789"));
    }

    // The context: its role line, then the thirteen sections in their order, each under its own heading line
    // with the figures it must carry, then the closing line.
    void contextCarriesEverySection() {
        // The support address alone is replaced. The other settings checked below are read from
        // info itself, so the test follows whatever is configured.
        AssistantOperatorInfo info = AssistantOperatorInfo::current();
        info.supportEmail = QStringLiteral("help@example.test");
        const QString text = assistant::contextText(info);
        QVERIFY(text.startsWith(QStringLiteral("You are Zento, the official business assistant")));
        QVERIFY(text.endsWith(QStringLiteral("with accurate financial data when it is available.")));
        // The length limits catch a large loss or doubling of text that the searches for single
        // words would miss.
        QVERIFY2(text.size() > 9500 && text.size() < 11500, qPrintable(QString::number(text.size())));
        // The order of this list is itself part of the check, so a section that is moved or added
        // in the text has to be changed here too.
        const QList<QPair<const char*, QStringList>> sections = {
            {"COMPANY PROFILE", {"Delaware C-Corporation", "agricultural logistics technology, USA"}},
            {"FINANCIAL MODEL & PAYMENT TERMS", {"Net 30", "Net 60", "14 days", "15%", "day 31", "not negotiable"}},
            {"CREDIT & SECURITY LOGIC", {"$75,000", "Middesk", "Dun & Bradstreet", "24 hours"}},
            {"ROLES & PERMISSIONS", {"company admin approves every order"}},
            {"CORPORATE STRUCTURE", {"10,000,000", "$0.00001", info.employerId}},
            {"STRIPE INTEGRATION", {"SEPA direct debit", "ACH", "wire transfer", info.paymentTermsUrl}},
            {"PRODUCT CATEGORIES", {"- Herbs & Spices", "- And many more agricultural products..."}},
            {"CONTACT & SUPPORT", {"help@example.test", info.website, "iOS and Android"}},
            {"IMPORTANT RULES FOR YOUR RESPONSES", {"1. ", "6. ", "API keys"}},
            {"RESPONSE FORMATTING", {"bold", "bullet points", "four sentences"}},
            {"FREQUENTLY ASKED QUESTIONS", {"Why can't I place an order?", "When are drivers paid?"}},
            {"TERMS OF SERVICE (TOS) SUMMARY", {"Version 1.0", "1. Platform role", "10. Termination", "Movanta"}},
            {"PRIVACY POLICY SUMMARY", {"1. Data controller", "14. Contacts", "CCPA/CPRA", "/privacy."}},
        };
        // The role line comes first, so even the first heading must lie beyond position 0.
        qsizetype previous = 0;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            // The line breaks on both sides make sure that the heading stands on a line of its
            // own.
            const QString head = QStringLiteral("\n===== ") + QLatin1String(sections[i].first) + QStringLiteral(" =====\n");
            const qsizetype at = text.indexOf(head);
            // One comparison covers two failures: a missing heading gives -1, and one out of order
            // lies before the previous one.
            QVERIFY2(at > previous, sections[i].first);
            // A section ends where the next heading starts, and the last one runs to the end of
            // the text. If the next heading is missing, the next round reports it.
            const qsizetype end = i + 1 < sections.size()
                ? text.indexOf(QStringLiteral("\n===== ") + QLatin1String(sections[i + 1].first))
                : text.size();
            // Searching the section's own text alone keeps a figure that appears in another
            // section from counting.
            const QString body = text.mid(at + head.size(), end - at - head.size());
            for (const QString& needed : sections[i].second)
                QVERIFY2(body.contains(needed), qPrintable(QLatin1String(sections[i].first) + ": " + needed));
            previous = at;
        }
        // Each heading has two runs of five signs, so thirteen sections give 26. A heading that is
        // not in the list, or a longer run, changes the count.
        QCOMPARE(text.count(QStringLiteral("=====")), 2 * sections.size());
    }

    void typingDots() {
        // The first dot is at full strength halfway through the cycle and at its resting value of
        // 0.3 at the start.
        QCOMPARE(ZentoChatPageState::dotStrength(0.5, 0), 1.0);
        QCOMPARE(ZentoChatPageState::dotStrength(0.0, 0), 0.3);
        // The second dot reaches its peak at 0.3 rather than 0.5, so the dots light up one after
        // another. The fuzzy comparison allows for rounding in the sum.
        QVERIFY(qFuzzyCompare(ZentoChatPageState::dotStrength(0.3, 1), 1.0));
    }
};

// As some tests create a QWidget, the generated main() must set up a QApplication, which
// QTEST_MAIN does when Qt Widgets is in use.
QTEST_MAIN(TestMessagingRules)
#include "tst_messaging_rules.moc"
