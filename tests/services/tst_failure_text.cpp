// The one sentence a user is shown for a failure, fed every shape seen from the screens and the
// backend: exception chains, developers' texts, the server's own sentence, a quoted reply body,
// a transport failure and nothing at all.

#include <stdexcept>

#include <QTest>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "feed/values/load_failure.h"

namespace {

// Each value picks the exception raise() throws. The four Server values build the same
// ApiException and differ only in the text their row supplies, and the two Plain values likewise
// share std::runtime_error.
enum class Failure { ServerSentence, OperationDefault, ServerChain, ServerBody, ServerDeveloperText, Timeout, NoConnection,
                     Unreadable, PlainChain, PlainEmpty };

// Turns a row's kind into a real throw, so userText() meets the failure as a caught exception,
// just as a screen would. Every enumerator has a case that throws, so the call doesn't return for
// a listed kind; a new enumerator needs its own case here.
void raise(Failure kind, const QString& text) {
    switch (kind) {
    case Failure::ServerSentence:
    case Failure::ServerChain:
    case Failure::ServerBody:
    case Failure::ServerDeveloperText:
        throw ApiException(text, 500, true);
    case Failure::OperationDefault:
        // The status is 500 as in the server cases, and only the last argument differs: false says
        // the text is the client's own, not the server's. The rows with and without the server's
        // sentence therefore turn on that flag alone.
        throw ApiException(text, 500, false);
    case Failure::Timeout:
        throw NetworkException(NetworkException::Kind::Timeout, text);
    case Failure::NoConnection:
        throw NetworkException(NetworkException::Kind::NoConnection, text);
    case Failure::Unreadable:
        throw FormatException(text);
    case Failure::PlainChain:
    case Failure::PlainEmpty:
        throw std::runtime_error(text.toStdString());
    }
}

}  // namespace

// Test data travels through Qt's metatype system, so addColumn<Failure> and QFETCH(Failure, kind)
// need the enum declared to it. The macro has to stand at global scope, after the enum and outside
// its namespace.
Q_DECLARE_METATYPE(Failure)

class TestFailureText : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a raw text and what cleanFailureText must make of it. An empty result means
    // that nothing in the text is fit to show, which leaves the choice of words to the caller.
    void cleanText_data() {
        const AppLocalizations en;
        // The client's own words ("Error loading cart") read as the table's sentence.
        const QString cartNotLoaded = en.t(QStringLiteral("failure_cart_not_loaded"));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("chain") << "Exception: Exception: Warehouse offline" << "Warehouse offline";
        QTest::newRow("named links") << "ApiException: HttpException: Warehouse offline" << "Warehouse offline";
        // Only the link name in the middle goes; the words on both sides of it stay and are joined
        // again by the one colon.
        QTest::newRow("screen's words before the chain") << "Error updating quantity: Exception: Warehouse offline"
                                                         << "Error updating quantity: Warehouse offline";
        QTest::newRow("server sentence") << "Warehouse offline" << "Warehouse offline";
        QTest::newRow("null check") << "Null check operator used on a null value" << "";
        QTest::newRow("C++ text") << "std::bad_alloc" << "";
        QTest::newRow("SQL text") << "SQLSTATE[23000]: Integrity constraint violation" << "";
        QTest::newRow("script error") << "TypeError: Cannot read properties of undefined (reading 'id')" << "";
        // A FormatException link empties the whole text, while the HttpException link above is
        // merely stripped, because what follows it is a parser's message and not a sentence for
        // the user.
        QTest::newRow("decoding error in a chain") << "Exception: FormatException: unexpected end of input" << "";
        QTest::newRow("JSON body") << R"({"success":false,"message":"Warehouse offline"})" << "Warehouse offline";
        QTest::newRow("JSON body with an error field") << R"({"error":"Out of stock"})" << "Out of stock";
        // The sentence inside the quoted body replaces everything around it, including the status
        // and the words before it. The next row has a body without a message, so there the words
        // before the body decide, worded as the table has them.
        QTest::newRow("quoted body with a sentence")
            << R"(Exception: Failed to send message - Status: 500, Body: {"message":"Warehouse offline"})"
            << "Warehouse offline";
        QTest::newRow("quoted body without a sentence") << R"(Failed to send message - Status: 500, Body: {"success":false})"
                                                        << en.errorSendingMessage();
        // A message taken out of a body has to pass the same test for developers' text as a bare
        // one, so this SQL text ends up empty.
        QTest::newRow("quoted body with a developer's message") << R"({"message":"SQLSTATE[HY000]: General error"})" << "";
        QTest::newRow("HTML page") << "<html><body><h1>502 Bad Gateway</h1></body></html>" << "";
        // Braces alone don't make a text a body: what fails to parse as JSON is kept unchanged.
        QTest::newRow("not JSON after all") << "Use {braces} sparingly" << "Use {braces} sparingly";
        QTest::newRow("transport in a wrapper") << "Network error: SocketException: Connection refused"
                                                << en.serverCannotBeReached();
        // Two sentences are expected here, joined by one space: the table's words for the failed
        // cart, then the time-out sentence. The detail about 10 s is dropped.
        QTest::newRow("screen's words and a time-out") << "Error loading cart: TimeoutException: no reply within 10 s"
                                                       << cartNotLoaded + ' ' + en.feedErrorTimeout();
        // With nothing but a code after it, "Server error" tells the user nothing and comes back
        // empty. The later row "Server error in the warehouse, try later" starts with the same
        // words but goes on as a sentence, so it must stay whole.
        QTest::newRow("bare status stand-in") << "Server error: 502" << "";
        // A text of pages is no sentence for a banner; the screen's own words stay.
        QTest::newRow("a page of server text") << QString(QString(501, QLatin1Char('w'))) << "";
        // The length counts against the part after the chain and not against the whole text: the
        // 2000 characters go and the screen's own words remain.
        QTest::newRow("a page after the screen's words") << QStringLiteral("Error loading cart: Exception: ") + QString(2000, QLatin1Char('w'))
                                                         << cartNotLoaded;
        // This row and the one with 501 characters fix the limit from both sides: 500 characters
        // are still a sentence, 501 are not.
        QTest::newRow("500 characters stay") << QString(500, QLatin1Char('w')) << QString(500, QLatin1Char('w'));
        QTest::newRow("order list's stand-in") << "Exception: Server error (502). Please try again later." << "";
        QTest::newRow("screen's words and a bare status") << "Error blocking user: Exception: Server error: 500"
                                                          << "Error blocking user";
        QTest::newRow("operation's code stand-in") << "Virtual account error: 500" << "";
        QTest::newRow("server sentence naming an error") << "Server error in the warehouse, try later" << "Server error in the warehouse, try later";
        QTest::newRow("empty") << "" << "";
        // Text of nothing but spaces and line breaks counts as empty, so no blank banner can come
        // of it.
        QTest::newRow("blank") << "  \n " << "";
        QTest::newRow("failure without a text") << "Exception: " << "";
        QTest::newRow("screen's words, failure without a text") << "Error loading cart: Exception: " << cartNotLoaded;
    }
    void cleanText() {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(cleanFailureText(text, AppLocalizations()), clean);
    }

    // A screen's own words before the clean sentence, or the general sentence alone.
    void notice_data() {
        // The expected notice is the context, a colon and the clean text. Where cleaning leaves
        // nothing, the context is dropped as well and the general sentence stands alone, as in the
        // last three rows.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::newRow("server sentence") << "Error" << "Exception: Warehouse offline" << "Error: Warehouse offline";
        // The text breaks off after its colon because no reason followed. Neither the chain's name
        // nor the loose colon may show; the table's sentence for this operation takes their place.
        QTest::newRow("dangling colon") << "Error" << "Exception: Virtual account generation failed: "
                                        << "Error: " + AppLocalizations().transferAccountNotCreated();
        // This context already ends in a colon and a space, and the notice must not double them.
        QTest::newRow("context with its colon") << "Error creating order: " << "Exception: Missing address for item 2"
                                                << "Error creating order: Missing address for item 2";
        QTest::newRow("decoding error") << "Error" << "FormatException: " << "An error occurred. Please try again.";
        QTest::newRow("empty") << "Error" << "" << "An error occurred. Please try again.";
        QTest::newRow("failure without a text") << "Error" << "Exception: " << "An error occurred. Please try again.";
    }
    void notice() {
        QFETCH(QString, context);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        QCOMPARE(failureNotice(context, text), notice);
    }

    // A caught failure: the server's sentence where it sent one, a transport failure named as
    // such, else the screen's own text (or the general one when the screen has none).
    void userText_data() {
        // Default-constructed here and again in userText(), so the expected sentences come from
        // the same table as the actual ones, and a change of wording there needs no edit in these
        // rows.
        const AppLocalizations en;
        const QString screen = QStringLiteral("Error updating quantity");
        QTest::addColumn<Failure>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server sentence") << Failure::ServerSentence << "Warehouse offline" << screen << "Warehouse offline";
        // The operation's default text is the client's own, so the screen's more exact words win
        // over it. The next row leaves the fallback empty, and only then does the operation's text
        // show.
        QTest::newRow("operation's default text") << Failure::OperationDefault << "Cart update error" << screen << screen;
        QTest::newRow("operation's text, no screen text") << Failure::OperationDefault << "Cart update error" << ""
                                                          << "Cart update error";
        QTest::newRow("server chain") << Failure::ServerChain << "Exception: Exception: Warehouse offline" << screen
                                      << "Warehouse offline";
        QTest::newRow("server body") << Failure::ServerBody << R"({"message":"Warehouse offline"})" << screen
                                     << "Warehouse offline";
        // The flag marks this text as the server's, yet it's written for developers, so the
        // screen's words are shown instead. Coming from the server isn't enough for a text to
        // reach the user.
        QTest::newRow("server's developer text") << Failure::ServerDeveloperText << "not implemented: update on channel cart"
                                                 << screen << screen;
        // A transport failure goes before the screen's text even though one is given, and its
        // technical detail isn't shown.
        QTest::newRow("time-out") << Failure::Timeout << "no reply within 10 s" << screen
                                  << en.feedErrorTimeout();
        QTest::newRow("no connection") << Failure::NoConnection << "Connection refused" << "" << en.serverCannotBeReached();
        QTest::newRow("unreadable reply") << Failure::Unreadable << "unexpected end of input" << screen << screen;
        QTest::newRow("unreadable reply, no screen text") << Failure::Unreadable << "unexpected end of input" << ""
                                                          << en.anErrorOccurredPleaseTryAgain();
        // The text is the same as in the "server chain" row, but a std::runtime_error can't say
        // that the server wrote it, so the screen's words win. Without them, the next row expects
        // the cleaned chain.
        QTest::newRow("plain chain") << Failure::PlainChain << "Exception: Exception: Warehouse offline" << screen << screen;
        QTest::newRow("plain chain, no screen text") << Failure::PlainChain << "Exception: Exception: Warehouse offline" << ""
                                                     << "Warehouse offline";
        QTest::newRow("empty") << Failure::PlainEmpty << "" << "" << en.anErrorOccurredPleaseTryAgain();
    }
    // A load's sentence names no status code: the server's sentence where it sent one, the
    // client's stand-ins for a reply without one give way to the plain sentence.
    void loadSentence_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("serverText");
        QTest::addColumn<QString>("sentence");
        const QString problem = QStringLiteral("The Granivo server ran into a problem. Please try again.");
        // The sentence gains a closing full stop: "Warehouse offline" comes out as "Warehouse
        // offline."
        QTest::newRow("500 with the server's sentence") << 500 << "Warehouse offline" << true << "Warehouse offline.";
        QTest::newRow("500 without one") << 500 << "Error loading cart" << false << problem;
        QTest::newRow("order list's 502 stand-in") << 502 << "Server error (502). Please try again later." << false << problem;
        QTest::newRow("order sync's stand-in") << 502 << "Server error: 502" << false << problem;
        // The status passed in is 0 and the 503 stands only in the text, yet the server's plain
        // sentence is expected. The failure therefore has to be recognised from the text as well.
        QTest::newRow("status only in the text") << 0 << "Unknown network error: Exception: Server returned status 503" << false
                                                 << problem;
        // A 403 gets a sentence of its own: the server answered and said no, which is a different
        // thing from the server's own trouble in the 5xx rows.
        QTest::newRow("refused without a sentence") << 403 << "Error loading cart" << false
                                                    << "The Granivo server refused the request.";
        QTest::newRow("refused with a sentence") << 403 << "Your account is locked" << true << "Your account is locked.";
    }
    void loadSentence() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, serverText);
        QFETCH(QString, sentence);
        const feed::LoadFailure failure = feed::describeFailure(ApiException(text, status, serverText));
        QCOMPARE(failure.sentence, sentence);
        QVERIFY(!failure.sentence.contains(QStringLiteral("status")));
        // The number looked for is the status the description ends up with, not the one in the
        // row. A status of 0 means there is none to leak, so the check is passed over.
        QVERIFY(!failure.sentence.contains(QString::number(failure.status)) || failure.status == 0);
    }

    // One fault, one sentence: a reply the connection cut after the server began to answer reads
    // the same in a screen's notice, a sign-in banner, a result map's text and the catalogue.
    void cutOffReplyIsOneSentence_data() {
        QTest::addColumn<QString>("detail");
        QTest::newRow("cut after the headers") << "the reply was cut off (Remote host closed the connection)";
        QTest::newRow("short body") << "the reply was cut off (12 of 40 bytes)";
    }
    // Sends one exception through the four ways a failure becomes text. The detail differs from
    // row to row while the expected sentence doesn't, so the detail may not show in any of them.
    void cutOffReplyIsOneSentence() {
        QFETCH(QString, detail);
        const AppLocalizations en;
        const QString sentence = en.serverCannotBeReached();
        const NetworkException cut(NetworkException::Kind::NoConnection, detail);
        QCOMPARE(userFailureText(cut, QString(), en), sentence);
        QCOMPARE(failureNotice(QStringLiteral("Error updating quantity"), cut), QStringLiteral("Error updating quantity: ") + sentence);
        // Here the failure arrives as text, already wrapped by a caller, so the sentence has to be
        // recognised from the words of toString() and not from the exception's type.
        QCOMPARE(cleanFailureText(QStringLiteral("Network error: ") + cut.toString(), en), sentence);
        QCOMPARE(feed::describeFailure(cut).sentence, sentence);
    }

    // Throws the row's failure and compares what userFailureText makes of it. It catches by
    // std::exception reference, so the function gets the base type and must find the real one
    // itself. The return inside the handler keeps a passing row from reaching the QFAIL below.
    void userText() {
        QFETCH(Failure, kind);
        QFETCH(QString, text);
        QFETCH(QString, fallback);
        QFETCH(QString, shown);
        try {
            raise(kind, text);
        } catch (const std::exception& e) {
            QCOMPARE(userFailureText(e, fallback, AppLocalizations()), shown);
            return;
        }
        QFAIL("nothing was thrown");
    }
};

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failure_text.moc"
