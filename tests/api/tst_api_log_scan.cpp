// Runs every order, payment, wallet, net-terms and delivery operation with card data, bank
// details, tax ids and tokens through success and failure replies, and scans the log for them.
// A second check runs the endpoint test programs themselves and scans their whole output.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Bank details only the sweep below sends; the card and bank values shared with the endpoint
// tests stand in api_op_table.h.
const QString kVirtualAccount = QStringLiteral("900011112222");
// This value and the account number above are sent by order(), returned by echoReply() and listed
// in secrets(). A new value needs the entry in secrets(), or leaks() will not look for it.
const QString kVirtualIban = QStringLiteral("DE02100100109307118603");

// Values long enough to be searched for as plain substrings. The security code kCvc is left out on
// purpose: leaks() checks it through holdsCode(), because a few digits would also turn up inside
// unrelated numbers.
QStringList secrets()
{
    return {kToken, kGivenToken, kCard, kIban, kAccount, kRouting, kTaxId, kClientSecret, kVirtualAccount, kVirtualIban};
}

// A short value such as a security code only counts where it stands alone, not inside a longer
// number (session ids, ports).
bool holdsCode(const QString& line, const QString& code)
{
    // The look-behind and look-ahead refuse a digit on either side. For a code of 123, "cvc=123"
    // matches and "51234" does not. escape() makes the code count as literal text.
    static const QString digitEdge = QStringLiteral("(?<![0-9])%1(?![0-9])");
    return QRegularExpression(digitEdge.arg(QRegularExpression::escape(code))).match(line).hasMatch();
}

// Returns the offending lines whole and in their order, so that a failing test can print them. A
// line holding several secrets is listed once, and an empty result means nothing was found.
QStringList leaks(const QStringList& lines)
{
    QStringList found;
    for (const QString& line : lines) {
        bool leak = holdsCode(line, kCvc);
        for (const QString& secret : secrets())
            leak = leak || line.contains(secret);
        if (leak)
            found << line;
    }
    return found;
}

// Gives a list call the map type that operations() needs for its entries: a list of three becomes
// {"count": 3}. The task is taken by value and moved, so the coroutine owns it while it waits. A
// failure of the inner task passes through co_await to the caller.
QCoro::Task<QVariantMap> counted(QCoro::Task<QVariantList> task)
{
    const QVariantList entries = co_await std::move(task);
    QVariantMap out;
    out.insert(QStringLiteral("count"), entries.size());
    co_return out;
}

// Does the same for the PDF download, keeping only the size of the file. The sweep drops the
// results anyway; what matters is that the call runs to its end.
QCoro::Task<QVariantMap> invoice(qint64 orderId)
{
    const ApiService::InvoicePdf pdf = co_await ApiService::downloadInvoicePdf(orderId);
    QVariantMap out;
    out.insert(QStringLiteral("bytes"), pdf.bytes.size());
    co_return out;
}

// Carries ACH, SEPA and tax data in one order, more than a real order would need, so that a single
// createOrder call exposes all these values to the logging code. They sit in nested maps, so
// printing a sub-map would be caught as well.
QVariantMap order()
{
    return obj({{"paymentIntentId", "pi_1"}, {"paymentMethodId", "pm_1"}, {"totalAmount", 99.5},
                {"ach_details", obj({{"customer_account_number", kAccount}, {"customer_routing_number", kRouting},
                                     {"virtual_account_number", kVirtualAccount}})},
                {"sepa_details", obj({{"customer_iban", kIban}, {"virtual_iban", kVirtualIban}})},
                {"business_info", obj({{"business_name", "Acme"}, {"tax_id", kTaxId}})}});
}

// Puts the card number and the security code into the nested payment_data map, where a log line
// that prints the request would show them.
QVariantMap stripePaymentRequest()
{
    return obj({{"amount", 99.5}, {"currency", "eur"}, {"payment_method", "card"},
                {"payment_data", obj({{"type", "new_card"}, {"card_number", kCard}, {"expiry_date", "12/30"},
                                      {"cvv", kCvc}, {"cardholder_name", "Anna Berg"}})}});
}

using Call = std::function<QCoro::Task<QVariantMap>()>;

// The full list for the sweep. Nothing is sent while the list is built; a request starts when its
// Call is invoked. The sweep uses only the second half of each pair, so the names serve the
// reader. Adding or removing an entry also means changing the count of 44 in sweep().
QList<QPair<QString, Call>> operations()
{
    const auto wrap = [](auto f) { return Call(f); };
    return {
        {"createOrder", wrap([] { return ApiService::createOrder(order(), kGivenToken); })},
        {"sendOrderNotification", wrap([] { return doneAfter(ApiService::sendOrderNotification(kGivenToken, "7", "Wheat", Money::fromMajor(9.5))); })},
        {"getOrder", wrap([] { return ApiService::getOrder(7); })},
        {"getUserOrders", wrap([] { return ApiService::getUserOrders(); })},
        {"closeOrder", wrap([] { return ApiService::closeOrder(7); })},
        {"markOrderAsReceived", wrap([] { return ApiService::markOrderAsReceived(7); })},
        {"syncOrderStatusesWithStripe", wrap([] { return ApiService::syncOrderStatusesWithStripe(); })},
        {"downloadInvoicePdf", wrap([] { return invoice(7); })},
        {"sendInvoiceEmail", wrap([] { return ApiService::sendInvoiceEmail(7); })},
        {"createStripePayment", wrap([] { return ApiService::createStripePayment(stripePaymentRequest(), kGivenToken); })},
        {"saveCard", wrap([] { return ApiService::saveCard(kCard, "Anna Berg", kCvc, 12, 2030); })},
        {"saveSepaAccount", wrap([] { return ApiService::saveSepaAccount("Anna", "Bank", kIban); })},
        {"saveAchAccount", wrap([] { return ApiService::saveAchAccount("Anna", kAccount, kRouting); })},
        {"saveWiseAccount", wrap([] { return ApiService::saveWiseAccount("Anna", "a@b.c"); })},
        {"getPaymentMethods", wrap([] { return counted(ApiService::getPaymentMethods()); })},
        {"getUserPaymentMethods", wrap([] { return counted(ApiService::getUserPaymentMethods()); })},
        {"getSavedCards", wrap([] { return counted(ApiService::getSavedCards(kGivenToken)); })},
        {"getPaymentDefaults", wrap([] { return ApiService::getPaymentDefaults(); })},
        {"setPaymentDefaults", wrap([] { return ApiService::setPaymentDefaults("card", "wallet"); })},
        {"getWallet", wrap([] { return ApiService::getWallet(); })},
        {"topUpWallet", wrap([] { return ApiService::topUpWallet(QStringLiteral("pm_1"), Money::fromMajor(20)); })},
        {"payFromWallet", wrap([] { return ApiService::payFromWallet(Money::fromMajor(20)); })},
        {"getTransactions", wrap([] { return counted(ApiService::getTransactions()); })},
        {"getPaymentTermsStatus", wrap([] { return ApiService::getPaymentTermsStatus(); })},
        {"getMonthlyPaymentTermsUsage", wrap([] { return ApiService::getMonthlyPaymentTermsUsage(kGivenToken); })},
        {"generateVirtualAccount", wrap([] { return ApiService::generateVirtualAccount(kGivenToken, "ach", "Acme", "a@b.c", "US"); })},
        {"checkBusinessEligibility", wrap([] { return ApiService::checkBusinessEligibility(kGivenToken, kTaxId, "+1 555"); })},
        {"submitBusinessVerification", wrap([] { return ApiService::submitBusinessVerification(kGivenToken, "a@b.c", "Acme", "+1 555", "Berlin", "DE", "123456789", "5", "10115", "Hauptstr.", kTaxId); })},
        {"verifyBusinessRealtime", wrap([] { return ApiService::verifyBusinessRealtime("Acme", "Berlin", "DE", "123456789", "10115", kTaxId); })},
        {"schedulePaymentReminder", wrap([] { return doneAfter(ApiService::schedulePaymentReminder(kGivenToken, "Acme", "a@b.c", QDateTime::currentDateTimeUtc(), "7", QDateTime::currentDateTimeUtc(), Money::fromMajor(9.5))); })},
        {"getOrderAuction", wrap([] { return ApiService::getOrderAuction(7); })},
        {"startDriverAuction", wrap([] { return ApiService::startDriverAuction(7, 60, Money::fromMinor(20000), std::nullopt, true, 2); })},
        {"acceptDriverBid", wrap([] { return ApiService::acceptDriverBid(7, 3); })},
        {"getShippingInfo", wrap([] { return ApiService::getShippingInfo(7, 3); })},
        {"cancelDriverAuction", wrap([] { return ApiService::cancelDriverAuction(7); })},
        {"resetDriverAuction", wrap([] { return ApiService::resetDriverAuction(7); })},
        {"zentoAiPickBestDriver", wrap([] { return ApiService::zentoAiPickBestDriver(7); })},
        {"setMovantaEnabled", wrap([] { return ApiService::setMovantaEnabled(7); })},
        {"getAvailableDrivers", wrap([] { return ApiService::getAvailableDrivers(7, 100, true); })},
        {"selectDriverDirectly", wrap([] { return ApiService::selectDriverDirectly(7, 3, 0, Money::fromMajor(120.0), 4.0, QStringLiteral("t")); })},
        {"splitAuctionOrder", wrap([] { return ApiService::splitAuctionOrder(7, 1, "t", 4, 20); })},
        {"getDriverLocation", wrap([] { return ApiService::getDriverLocation(7); })},
        {"chargeShippingPayment", wrap([] { return ApiService::chargeShippingPayment(7, "card", QStringLiteral("seller1")); })},
        {"payBuyerWaitingCharges", wrap([] { return ApiService::payBuyerWaitingCharges(7); })},
    };
}

// A reply that carries the card and bank values back, as a careless backend might.
QVariantMap echoReply()
{
    // One map has to answer every route, since it is installed as the server's fallback. It
    // therefore mixes the fields of orders, payments, accounts and cards, and spreads the secrets
    // over top-level, nested and list values.
    return obj({{"success", true}, {"message", "ok"}, {"orderId", "7"},
                {"paymentIntent", obj({{"payment_intent_id", "pi_1"}, {"client_secret", kClientSecret}})},
                {"account_number", kVirtualAccount}, {"routing_number", kRouting}, {"iban", kVirtualIban},
                {"card", obj({{"number", kCard}, {"cvc", kCvc}, {"last4", "4242"}})},
                {"business", obj({{"tax_id", kTaxId}})}, {"orders", QVariantList{}},
                {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"account_number", kAccount}})}}});
}

}  // namespace

// Two checks of different reach: sweep() calls the operations in this process and reads the
// captured log, while endpointTestRuns() starts other test programs and reads their output. Both
// judge lines with leaks().
class TstApiLogScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row sends the complete list of operations through one kind of reply. Rows 0 and 5 bring
    // secrets back in the body; in the others they can reach the log only from the requests and
    // tokens.
    void sweep_data()
    {
        QTest::addColumn<int>("kind");   // 0 echo, 1 refusal, 2 html, 3 missing route, 4 no connection, 5 time-out
        QTest::newRow("echo") << 0;
        QTest::newRow("refusal") << 1;
        QTest::newRow("html") << 2;
        QTest::newRow("missing route") << 3;
        QTest::newRow("no connection") << 4;
        QTest::newRow("time-out") << 5;
    }
    void sweep()
    {
        QFETCH(int, kind);
        ApiFixture f;
        // Signing in with kToken makes the held token one of the values secrets() looks for. The
        // operations that take a token get kGivenToken, so the two can be told apart in a leak.
        f.signIn(kToken);
        // A fallback reply spares the test a route for each operation. It has to be set before the
        // operations start.
        switch (kind) {
        case 0: f.server.setFallback(Reply::json(200, echoReply())); break;
        case 1: f.server.setFallback(Reply::json(402, obj({{"success", false}, {"message", "Card declined"}, {"error", "declined"}}))); break;
        case 2: f.server.setFallback(Reply::raw(500, "<html>Bad gateway</html>")); break;
        case 3: f.server.setFallback(Reply::raw(404, "<html>Cannot POST</html>")); break;
        // Nothing answers at this origin, so the requests fail before any reply exists.
        case 4: ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api"); break;
        // Past the 10 s rows' (scaled) limit; rows with longer or no limits take the late reply.
        case 5: f.server.setFallback(Reply::json(200, echoReply()).delayed(120)); break;
        }
        // Created before the first operation is called, because a call can log before it first
        // waits.
        LogCapture log;
        // All at once, so that the late replies of the time-out case overlap.
        std::vector<QCoro::Task<QVariantMap>> running;
        // QCoro tasks start running when they are created, so this loop already launches the
        // requests. The tasks are kept in the vector until they are awaited below.
        for (const auto& entry : operations())
            running.push_back(entry.second());
        int ran = 0;
        for (auto& task : running) {
            try {
                // Awaiting rethrows what the operation threw. generateVirtualAccount, for one,
                // reports failure this way, and the remaining tasks must still be awaited.
                await(std::move(task));
            } catch (const std::exception&) {
                // failures are part of the sweep
            }
            ++ran;
        }
        // Failed operations count too, as ++ran follows the catch. The number equals the entries
        // in operations() and guards against a list that shrinks unnoticed.
        QCOMPARE(ran, 44);
        // Without this check an empty log would pass the scan below. More than 44 lines means more
        // than one line per operation on average.
        QVERIFY(log.lines().size() > 44);
        const QStringList found = leaks(log.lines());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The endpoint test programs' whole output, log lines included.
    void endpointTestRuns()
    {
        // The other programs are expected in the same directory as this one.
        const QString dir = QCoreApplication::applicationDirPath();
        const QStringList programs = {"tst_api_orders", "tst_api_payments", "tst_api_wallet", "tst_api_net_terms",
                                      "tst_api_delivery"};
        QList<QProcess*> runs;
        for (const QString& program : programs) {
            // The paths are checked in a loop of their own, so that the skip happens before any
            // process has been started.
            const QString path = QDir(dir).filePath(program);
            if (!QFileInfo::exists(path))
                QSKIP(qPrintable(program + QStringLiteral(" is not built")));
        }
        for (const QString& program : programs) {
            // With this object as parent, processes left over after a failed check are still
            // deleted.
            auto* run = new QProcess(this);
            // Log lines may go to stderr and results to stdout; merging them lets one readAll()
            // fetch both.
            run->setProcessChannelMode(QProcess::MergedChannels);
            // The programs run side by side, and the next loop collects them in the same order, so
            // index i names both the process and its program.
            run->start(QDir(dir).filePath(program), QStringList{});
            runs << run;
        }
        for (int i = 0; i < runs.size(); ++i) {
            QProcess* run = runs.at(i);
            // Waits up to 60 s for this program and also fails if it could not be started.
            QVERIFY2(run->waitForFinished(60000), qPrintable(programs.at(i)));
            const QString output = QString::fromUtf8(run->readAll());
            // A QTest program exits with 0 only when none of its tests failed. A broken run might
            // have logged too little to prove anything.
            QCOMPARE(run->exitCode(), 0);
            // Shows that debug output was really captured; otherwise there would be nothing to
            // scan and the check would pass for the wrong reason.
            QVERIFY2(output.contains(QStringLiteral("QDEBUG")), qPrintable(programs.at(i)));
            QStringList lines;
            // Picks the log lines by the prefix QTest gives them, so result lines such as PASS
            // stay out of the scan.
            for (const QString& line : output.split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("QDEBUG")) || line.startsWith(QStringLiteral("QWARN")))
                    lines << line;
            const QStringList found = leaks(lines);
            QVERIFY2(found.isEmpty(), qPrintable(programs.at(i) + QStringLiteral(":\n") + found.join(QLatin1Char('\n'))));
            delete run;
        }
    }
};

// No GUI is needed, but the core application is: the network replies and applicationDirPath()
// depend on it.
QTEST_GUILESS_MAIN(TstApiLogScan)
#include "tst_api_log_scan.moc"
