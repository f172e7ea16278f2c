// Failures as the user meets them: a reply cut off on the way is a network failure (never a
// decoding error, never a complete reply, never a saved file); a refusal the server explained
// keeps its sentence; downloads stop at their time limit and size cap; every failure becomes one
// clean sentence.
#include <QTest>

#include <QTemporaryDir>

#include "api_test_support.h"
#include "l10n/app_localizations.h"
#include "services/failure_text.h"
#include "services/messaging_api.h"
#include "services/wallet_receipts.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Awaits the task and hands back what it threw as an exception_ptr, which keeps the exact type so
// that isNetworkFailure can rethrow and sort it. A task that completes gives a null pointer, and
// its result is dropped.
template <typename T>
std::exception_ptr failureIn(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Rethrows the stored exception so that a catch clause can test its type. A null pointer throws
// nothing and ends in false, as does an exception of another type, so a call that succeeded does
// not count as a network failure. kind is written only on a match.
bool isNetworkFailure(const std::exception_ptr& e, NetworkException::Kind* kind = nullptr) {
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const NetworkException& n) {
        if (kind)
            *kind = n.kind();
        return true;
    } catch (...) {
    }
    return false;
}

QByteArray jsonBody() { return QByteArrayLiteral(R"({"success":true,"products":[{"id":1,"name":"Winter Rye"}]})"); }
// Comes to 9 + 4000 + 7 = 4016 bytes, with the PDF header in front and the end marker last, so a
// copy cut at 1000 bytes still starts like a proper document.
QByteArray pdfBody() { return QByteArrayLiteral("%PDF-1.4\n") + QByteArray(4000, 'x') + QByteArrayLiteral("\n%%EOF\n"); }

} // namespace

// Each _data slot fills the rows for the test slot of the same name, and Qt Test runs that test
// once per row. The class is declared in a .cpp file, so its moc output has to be included after
// it, at the end.
class TstApiFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each row, failed ones included, because the tests change ApiService through
    // static calls and such settings do not end with the local fixture.
    void cleanup() { ApiService::resetForTesting(); }

    void cutOffReplyIsANetworkFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cutAfter");
        // Leaves {"success":true,"pro, which is no valid JSON: a client that ignored the missing
        // bytes would report a decoding error here.
        QTest::newRow("200 cut mid-body") << 200 << 20;
        // The status and headers arrive but none of the body, so a 200 on its own must not count
        // as a reply.
        QTest::newRow("200 cut right after the headers") << 200 << 0;
        QTest::newRow("500 cut mid-body") << 500 << 5;
    }
    void cutOffReplyIsANetworkFailure() {
        QFETCH(int, status);
        QFETCH(int, cutAfter);
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/products"),
                    Reply::raw(status, jsonBody(), "application/json").cutAfterBytes(cutAfter));
        // The frame itself, a throwing operation and a result-map operation.
        QVERIFY(isNetworkFailure(failureIn(ApiService::send({.verb = "GET", .path = QStringLiteral("/products")}))));
        QVERIFY(isNetworkFailure(failureIn(
            ApiService::requestT({.verb = "GET", .path = QStringLiteral("/products")}, {.defaultText = QStringLiteral("x")}))));
        const QVariantMap m = await(ApiService::requestM({.verb = "GET", .path = QStringLiteral("/products")}, QStringLiteral("log: ")));
        QCOMPARE(m.value(QStringLiteral("success")).toBool(), false);
        const QString message = m.value(QStringLiteral("message")).toString();
        // The prefix alone proves too little, since a decoding error wrapped as "Network error:
        // FormatException: ..." carries it too; the second condition rules that out.
        QVERIFY2(message.startsWith(QStringLiteral("Network error: ")) && !message.contains(QStringLiteral("FormatException")),
                 qPrintable(message));
    }

    // Counterpart to the cut replies: the same body sent in full must come through byte for byte,
    // so a check that refused everything would fail here.
    void wholeReplyStillPasses() {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/products"), Reply::raw(200, jsonBody(), "application/json"));
        const ApiReply reply = await(ApiService::send({.verb = "GET", .path = QStringLiteral("/products")}));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, jsonBody());
    }

    void cutOffDocumentsAreNeverWhole_data() {
        QTest::addColumn<bool>("receipt");
        QTest::newRow("invoice") << false;
        QTest::newRow("wallet receipt") << true;
    }
    void cutOffDocumentsAreNeverWhole() {
        QFETCH(bool, receipt);
        ApiFixture f;
        f.signIn();
        const QString route = receipt ? ApiFixture::api("/wallet/receipt/7") : ApiFixture::api("/orders/12/invoice");
        // Only 1000 of the 4016 bytes are sent, under status 200 and with an intact PDF header, so
        // neither the status nor the start of the data gives the loss away.
        f.server.on("GET", route, Reply::raw(200, pdfBody(), "application/pdf").cutAfterBytes(1000));
        const std::exception_ptr e = receipt ? failureIn(WalletReceipts::download(QStringLiteral("7")))
                                             : failureIn(ApiService::downloadInvoicePdf(12));
        QVERIFY(isNetworkFailure(e));
        // The whole document passes.
        f.server.on("GET", route, Reply::raw(200, pdfBody(), "application/pdf"));
        // Registering the route again replaced the cut reply, so this second attempt gets all 4016
        // bytes. The invoice call returns them in a member, the receipt call directly.
        const QByteArray bytes = receipt ? await(WalletReceipts::download(QStringLiteral("7")))
                                         : await(ApiService::downloadInvoicePdf(12)).bytes;
        QCOMPARE(bytes, pdfBody());
    }

    // The serverText column says where the exception's text came from, not whether the user sees
    // it: the two differ in the developer text row.
    void refusalKeepsTheServersSentence_data() {
        QTest::addColumn<QVariant>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("serverText");
        QTest::newRow("server's message") << QVariant(obj({{"success", false}, {"message", "Warehouse offline"}}))
                                          << "Warehouse offline" << true;
        QTest::newRow("exception chain in the message") << QVariant(obj({{"message", "Exception: Exception: Warehouse offline"}}))
                                                        << "Warehouse offline" << true;
        // The server did send a message, hence true, but its wording is not fit for users, so the
        // caller's fallback is shown instead.
        QTest::newRow("developer text") << QVariant(obj({{"message", "not implemented: update on channel cart"}}))
                                        << "Error updating quantity" << true;
        QTest::newRow("no message") << QVariant(obj({{"success", false}})) << "Error updating quantity" << false;
    }
    void refusalKeepsTheServersSentence() {
        QFETCH(QVariant, body);
        QFETCH(QString, shown);
        QFETCH(bool, serverText);
        ApiFixture f;
        f.server.on("PUT", ApiFixture::api("/cart/update"), Reply::json(500, body));
        try {
            await(ApiService::updateCartQuantity(3, 250, 0));
            // Without this line a call that wrongly succeeded would skip the catch block, and the
            // test would pass without checking anything.
            QFAIL("a 500 must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.status(), 500);
            QCOMPARE(e.isServerText(), serverText);
            QCOMPARE(userFailureText(e, QStringLiteral("Error updating quantity")), shown);
        }
    }

    void transportFailuresReadAsSentences() {
        const AppLocalizations en;
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        const NetworkException timeout(NetworkException::Kind::Timeout, QStringLiteral("no reply within 10 s"));
        const NetworkException offline(NetworkException::Kind::NoConnection, QStringLiteral("Connection refused"));
        QCOMPARE(userFailureText(timeout, QStringLiteral("Error updating quantity"), en),
                 en.feedErrorTimeout());
        QCOMPARE(userFailureText(offline, QString(), de), de.serverCannotBeReached());
        // Needed for the line above to mean something: if both languages had the same sentence, a
        // function that ignored the language would pass too.
        QVERIFY(de.serverCannotBeReached() != en.serverCannotBeReached());
        // A decoding error has no sentence of its own: the caller's fallback is shown, or the
        // general one when the fallback is empty.
        const FormatException garbled(QStringLiteral("unexpected end of the document"));
        QCOMPARE(userFailureText(garbled, QStringLiteral("Error loading cart"), en), QStringLiteral("Error loading cart"));
        QCOMPARE(userFailureText(garbled, QString(), en), en.anErrorOccurredPleaseTryAgain());
    }

    void cleanSentences_data() {
        const AppLocalizations en;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("chain") << "Exception: Exception: Warehouse offline" << "Warehouse offline";
        // The bare status code says nothing to a user, so "Server error: 500" and the "Exception:
        // " before it go, along with the colon that joined them to the context.
        QTest::newRow("context kept, bare code dropped") << "Error blocking user: Exception: Server error: 500" << "Error blocking user";
        QTest::newRow("time-out wrapper") << "Network error: TimeoutException: no reply within 10 s"
                                          << en.feedErrorTimeout();
        QTest::newRow("socket wrapper") << "Network error: SocketException: Connection refused" << en.serverCannotBeReached();
        // The part that names the action stays; only the transport part is replaced by the
        // localized sentence.
        QTest::newRow("context and transport") << "Error downloading invoice: ClientException: reset"
                                               << "Error downloading invoice: " + en.serverCannotBeReached();
        QTest::newRow("decoding error") << "FormatException: unexpected end of the document" << "";
        // An unreadable reply came over a working connection: no network failure to name.
        QTest::newRow("wrapped decoding error") << "Network error: FormatException: garbage at the end" << "";
        QTest::newRow("channel text") << "not implemented: getLatestLink on channel granivo/deep_links" << "";
        QTest::newRow("developer sentence") << "Exception: Second factor required but no user named" << "";
        QTest::newRow("plain sentence") << "Quantity updated!" << "Quantity updated!";
        QTest::newRow("server word for word") << "Out of stock" << "Out of stock";
    }
    void cleanSentences() {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(cleanFailureText(text, AppLocalizations()), clean);
    }

    void downloadsStreamWithinTheirLimits_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("cutAfter");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("failure");   // empty: the file is saved
        QTest::addColumn<QString>("language");
        // A cutAfter of -1 means no cut, and a delay of 0 means none.
        QTest::newRow("whole") << 200 << 3000 << -1 << 0 << QString() << "en";
        QTest::newRow("over the size cap") << 200 << 9000 << -1 << 0 << "larger than" << "en";
        QTest::newRow("over the size cap, German") << 200 << 9000 << -1 << 0 << "Die Datei ist größer als" << "de";
        QTest::newRow("cut off") << 200 << 3000 << 1000 << 0 << "cut off" << "en";
        // The reply comes after 3000 ms, while the 100 s limit scaled by 0.01 runs out after 1 s.
        QTest::newRow("past the time limit") << 200 << 3000 << -1 << 3000 << "not done within" << "en";
        // "status" is a marker, not an error text: the download returns 404 without throwing and
        // leaves no file.
        QTest::newRow("not found") << 404 << 30 << -1 << 0 << "status" << "en";
    }
    void downloadsStreamWithinTheirLimits() {
        QFETCH(int, status);
        QFETCH(int, size);
        QFETCH(int, cutAfter);
        QFETCH(int, delayMs);
        QFETCH(QString, failure);
        QFETCH(QString, language);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        // A failed QCOMPARE returns early, so the language is put back by a scope guard and not by
        // a last line.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        ApiFixture f;
        Reply reply = Reply::raw(status, QByteArray(size, 'z'), "application/octet-stream");
        if (cutAfter >= 0)
            reply.cutAfterBytes(cutAfter);
        if (delayMs > 0)
            reply.delayed(delayMs);
        f.server.on("GET", "/uploads/chat/f.bin", reply);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("f.bin"));
        // Scaled to 1/100: a 100 s limit is 1 s here.
        ApiService::setTimeoutScaleForTesting(0.01);
        const messaging::DownloadLimits limits{std::chrono::milliseconds{100'000}, 8000};
        const QUrl url(f.server.origin() + QStringLiteral("/uploads/chat/f.bin"));
        int got = 0;
        QString error;
        try {
            got = await(messaging::downloadToFile(url, target, limits));
        } catch (const std::exception& e) {
            error = printableFailure(e);
        }
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(got, 200);
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray(size, 'z'));
        } else if (failure == QLatin1String("status")) {
            QCOMPARE(got, status);
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QVERIFY2(error.contains(failure), qPrintable(error));
            QVERIFY(!QFileInfo::exists(target));
        }
        // Nothing half-written is left beside it either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), failure.isEmpty() ? 1 : 0);
    }

    void picturesInMemoryHaveACap() {
        ApiFixture f;
        f.server.on("GET", "/uploads/chat/p.png", Reply::raw(200, QByteArray(9000, 'p'), "image/png"));
        const QUrl url(f.server.origin() + QStringLiteral("/uploads/chat/p.png"));
        const auto error = failureOf(messaging::plainGet(url, {std::chrono::milliseconds{100'000}, 8000}));
        QVERIFY(error && error->contains(QStringLiteral("larger than")));
        // The same 9000 bytes pass under a cap of 10,000, which shows that the cap and not the
        // route caused the failure above.
        const ApiReply small = await(messaging::plainGet(url, {std::chrono::milliseconds{100'000}, 10'000}));
        QCOMPARE(small.body.size(), 9000);
    }
};

QTEST_MAIN(TstApiFailures)
#include "tst_api_failures.moc"
