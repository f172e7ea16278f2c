// The payment methods sheet: reading saved methods, the load and its outcomes, the cards of each
// kind with their actions, the notice rule, the defaults with their picker, the net-terms card and
// the invoice of a Wise account.

#include <algorithm>
#include <cmath>
#include <vector>

#include "payments_test_support.h"

#include <QScopeGuard>

#include "l10n/app_localizations.h"

#include "payments/add_payment_method_sheet.h"
#include "payments/payment_methods_artwork.h"
#include "payments/transaction_history_modal.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_swipe_action.h"

using namespace paytest;

namespace {

// The nested card object and the flat keys disagree on purpose: a test that shows VISA and 4242
// has read the nested values, one that shows MASTERCARD or 9999 has not.
QVariantMap visa() {
    return obj({{"id", "pm_visa"}, {"type", "card"}, {"is_default", true},
                {"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 3}, {"exp_year", 2027}})},
                {"card_brand", "mastercard"}, {"card_last4", "9999"}, {"cardholder_name", "Mia Farmer"}});
}
// The id is a number here, while the other records have text ids. Later tests look this method up
// as "7", so ids have to be compared as text.
QVariantMap sepa() { return obj({{"id", 7}, {"type", "sepa"}, {"iban_last4", "3000"}, {"account_holder_name", "Mia GmbH"}}); }
// An invalid variant leaves the order out altogether, which differs from an order id that is
// present but cannot be read.
QVariantMap wise(const QVariant& orderId) {
    QVariantMap m = obj({{"id", "w1"}, {"type", "wise"}, {"account_number_last4", "5678"}, {"account_holder_name", "Mia"}});
    if (orderId.isValid())
        m.insert("order_id", orderId);
    return m;
}
// Stands for a type that has no card or label of its own, to reach the general branch.
QVariantMap other() { return obj({{"id", "x"}, {"type", "paypal"}}); }

// The added count goes up with each call of the sheet's add callback, so a test can tell one call
// from none or two.
struct Sheet {
    std::shared_ptr<bool> closed;
    PaymentMethodsModalState* state = nullptr;
    int added = 0;
};

std::unique_ptr<Sheet> openSheet(PaymentsFixture& f, bool waitWallet = false) {
    // The struct lives on the heap because the callback below keeps its address. A local struct
    // returned by value could move and leave that address pointing at nothing.
    auto s = std::make_unique<Sheet>();
    Sheet* raw = s.get();
    s->closed = PaymentsFixture::start(PaymentMethodsModal::open(f.page, [raw] { ++raw->added; }));
    s->state = f.waitFor<PaymentMethodsModalState>();
    // Waits until the methods have loaded, and for the wallet only on request: the two load
    // separately, and a test whose wallet fails or is held back would use up the whole five
    // seconds here.
    if (s->state) {
        (void)QTest::qWaitFor([&] { return !s->state->isLoading && (!waitWallet || s->state->walletLoaded); }, 5000);
        QTest::qWait(20);
    }
    return s;
}

}  // namespace

class TestPaymentsMethods : public QObject {
    Q_OBJECT

private slots:
    void shortLabel_data() {
        QTest::addColumn<QVariantMap>("method");
        QTest::addColumn<QString>("label");
        QTest::newRow("card: nested values first") << visa() << "VISA ••4242";
        // Without a nested card object the flat keys are used.
        QTest::newRow("card: flat keys") << obj({{"type", "card"}, {"card_brand", "amex"}, {"card_last4", "0005"}}) << "AMEX ••0005";
        // The unknown brand leaves an empty text before the separating blank, so the label begins
        // with that blank. A card's missing digits show as four question marks, a bank account's
        // as two.
        QTest::newRow("card without data") << obj({{"type", "card"}}) << " ••????";
        QTest::newRow("sepa") << sepa() << "IBAN ••3000";
        QTest::newRow("sepa without last four") << obj({{"type", "sepa"}}) << "IBAN ••??";
        QTest::newRow("ach") << obj({{"type", "ach"}, {"account_number_last4", "6789"}}) << "ACH ••6789";
        QTest::newRow("wire") << obj({{"type", "wire"}}) << "Wire ••??";
        QTest::newRow("wise") << wise({}) << "Wise ••5678";
        // An unknown type is shown as its own name in capitals, and a record without a type gives
        // an empty label.
        QTest::newRow("another type") << other() << "PAYPAL";
        QTest::newRow("no type") << QVariantMap() << "";
    }
    void shortLabel() {
        QFETCH(QVariantMap, method);
        QTEST(PaymentMethodsModalState::getMethodShortLabel(payments::SavedMethod::read(method)), "label");
    }

    void brandLabels_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("label");
        QTest::newRow("Visa") << "Visa" << "VISA";
        // Both spellings of this brand lead to the same short label, and the case of the input
        // does not matter.
        QTest::newRow("American_Express") << "American_Express" << "AMEX";
        QTest::newRow("amex") << "amex" << "AMEX";
        QTest::newRow("mastercard") << "MasterCard" << "MASTERCARD";
        QTest::newRow("diners_club") << "diners_club" << "DINERS";
        QTest::newRow("jcb") << "jcb" << "JCB";
        QTest::newRow("unionpay") << "unionpay" << "UNIONPAY";
        QTest::newRow("maestro") << "maestro" << "MAESTRO";
        // A card whose brand is unknown still needs some print, hence the general word.
        QTest::newRow("empty") << "" << "CARD";
    }
    void brandLabels() {
        QFETCH(QString, brand);
        QTEST(payart::CreditCardWidget::brandLabel(brand), "label");
    }

    void expiryTexts_data() {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("text");
        // The month is padded to two digits and the year cut to its last two.
        QTest::newRow("3/2027") << "3" << "2027" << "03/27";
        QTest::newRow("12/5") << "12" << "5" << "12/05";
        // Missing parts become "00" instead of leaving a gap around the slash.
        QTest::newRow("1/empty") << "1" << "" << "01/00";
        QTest::newRow("both empty") << "" << "" << "00/00";
        // Placeholder text is no number, so it passes through without padding or cutting.
        QTest::newRow("placeholders") << "**" << "**" << "**/**";
    }
    void expiryTexts() {
        QFETCH(QString, month);
        QFETCH(QString, year);
        QTEST(payart::CreditCardWidget::expiry(month, year), "text");
    }

    void bankLabels_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("routing");
        QTest::addColumn<int>("icon");
        // Wire alone names its code SWIFT / BIC, and the capitals show that case is ignored. The
        // icon travels as an int so that the column needs no registered type for the enum.
        QTest::newRow("WIRE") << "WIRE" << "WIRE TRANSFER" << "SWIFT / BIC" << int(payart::BankAccountWidget::Icon::Arrows);
        QTest::newRow("ach") << "ach" << "ACH" << "ROUTING" << int(payart::BankAccountWidget::Icon::Card);
        QTest::newRow("sepa") << "sepa" << "SEPA" << "ROUTING" << int(payart::BankAccountWidget::Icon::Bank);
        QTest::newRow("wise") << "wise" << "WISE" << "ROUTING" << int(payart::BankAccountWidget::Icon::Card);
    }
    void bankLabels() {
        QFETCH(QString, type);
        QTEST(payart::BankAccountWidget::typeLabel(type), "badge");
        QTEST(payart::BankAccountWidget::routingLabel(type), "routing");
        QTEST(int(payart::BankAccountWidget::icon(type)), "icon");
        // An account with no details at all: the holder becomes a dash, and a null routing number
        // hides the routing line.
        payart::BankAccountWidget empty(type, "", "", QString(), false);
        QCOMPARE(empty.holderText(), QStringLiteral("–"));
        QVERIFY(!empty.showsRouting());
        // The first three groups are dots whatever the input is. Only the fourth shows the given
        // digits, or dots when there are none.
        QCOMPARE(payart::maskedNumber(""), QStringLiteral("••••  ••••  ••••  ••••"));
        QCOMPARE(payart::maskedNumber("????"), QStringLiteral("••••  ••••  ••••  ????"));
    }

    // A SEPA record without its last four shows question marks; ACH shows its routing number and
    // wire its SWIFT/BIC before the routing number.
    void bankCards() {
        PaymentsFixture f;
        // The wire record marks itself as default with the number 1 and carries both a SWIFT/BIC
        // and a routing number, so that the choice between the two can be seen.
        f.serveMethods({obj({{"id", 1}, {"type", "sepa"}}),
                        obj({{"id", 2}, {"type", "ach"}, {"account_number_last4", "6789"}, {"routing_number", "021000021"}}),
                        obj({{"id", 3}, {"type", "wire"}, {"swift_bic", "CHASUS33"}, {"routing_number", "1"}, {"is_default", 1}})});
        auto s = openSheet(f);
        const auto banks = visible<payart::BankAccountWidget>(s->state->body());
        QCOMPARE(banks.size(), 3);
        QCOMPARE(banks[0]->last4(), QStringLiteral("????"));
        // The routing number stays text, which keeps its leading zero.
        QCOMPARE(banks[1]->routingNumber(), std::optional<QString>("021000021"));
        QCOMPARE(banks[2]->routingNumber(), std::optional<QString>("CHASUS33"));
        // Of the three records only the wire one is marked, so the mark has to follow the record
        // and not its place in the list.
        QVERIFY(banks[2]->isDefault() && !banks[1]->isDefault());
    }

    void defaultMark_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("true") << QVariant(true) << true;
        // The number 1 counts as true, but texts do not, not even "true". The check is therefore
        // on the value's type and not on how it might be converted.
        QTest::newRow("number 1") << QVariant(qint64(1)) << true;
        QTest::newRow("text 1") << QVariant("1") << false;
        QTest::newRow("text true") << QVariant("true") << false;
        QTest::newRow("false") << QVariant(false) << false;
    }
    void defaultMark() {
        QFETCH(QVariant, value);
        QTEST(payments::SavedMethod::read(obj({{"is_default", value}})).isDefault, "isDefault");
    }

    void invoiceOrderId_data() {
        QTest::addColumn<QVariantMap>("method");
        QTest::addColumn<qint64>("id");   // -1: none
        // A number sent as text is accepted as an order id.
        QTest::newRow("text 42") << obj({{"order_id", "42"}}) << qint64(42);
        QTest::newRow("number") << obj({{"invoice_order_id", qint64(9)}}) << qint64(9);
        // A key whose value is no number does not end the search; the next key is tried.
        QTest::newRow("non-numeric passed over") << obj({{"order_id", "abc"}, {"related_order_id", "17"}}) << qint64(17);
        // 2.5 is no whole number, so it is refused and not cut to 2, and no key is left that could
        // give an id.
        QTest::newRow("none") << obj({{"order_id", "x"}, {"latest_order_id", 2.5}}) << qint64(-1);
    }
    void invoiceOrderId() {
        QFETCH(QVariantMap, method);
        QFETCH(qint64, id);
        // No id is read as -1 here, so one column can hold both the ids and their absence.
        QCOMPARE(payments::SavedMethod::read(method).invoiceOrderId.value_or(-1), id);
    }

    // Every kind of saved method gets its own card; the default card's nested values win.
    void listsEachKind() {
        PaymentsFixture f;
        // One method of each kind, net terms switched on, and a default for products only; the
        // default for shipping is left out so that its fallback shows below.
        f.serveMethods({visa(), sepa(), wise("42"), other()}, obj({{"success", true}, {"enabled", true}, {"used", 4500}}),
                       obj({{"default_payment_product", "pm_visa"}}));
        f.serveWallet(10, {});
        // The wallet is awaited too, so that its late answer cannot rebuild the body while widgets
        // found in it are still in use.
        auto s = openSheet(f, true);
        QVERIFY(s->state);
        QWidget* body = s->state->body();
        QCOMPARE(body->objectName(), QStringLiteral("paymentMethodsList"));
        const auto cards = visible<payart::CreditCardWidget>(body);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0]->last4(), QStringLiteral("4242"));
        QCOMPARE(payart::CreditCardWidget::brandLabel(cards[0]->brand()), QStringLiteral("VISA"));
        QCOMPARE(cards[0]->expiryText(), QStringLiteral("03/27"));
        QVERIFY(cards[0]->isDefault());
        const auto banks = visible<payart::BankAccountWidget>(body);
        // Only the SEPA account is drawn as a bank card; the Wise and the unknown method are plain
        // rows.
        QCOMPARE(banks.size(), 1);
        QCOMPARE(banks[0]->last4(), QStringLiteral("3000"));
        QVERIFY(!banks[0]->showsRouting());
        // The swipe carries the invoice download, which needs an order, so only the Wise row has
        // one.
        QCOMPARE(visible<NuvexSwipeAction>(body, "wiseMethodSwipe").size(), 1);
        // No delete on any method: the backend cannot delete one.
        QCOMPARE(visible<NuvexSwipeAction>(body, "otherMethodSwipe").size(), 0);
        QCOMPARE(visible<QWidget>(body, "otherMethodRow").size(), 1);
        QCOMPARE(visible<QWidget>(body, "deleteMethodButton").size(), 0);
        QCOMPARE(visibleTexts(body, "methodRowTitle"), (QStringList{"Wise •••• 5678", "Payment Method"}));
        // Two pills for four methods: the card and the bank account have one, the two plain rows
        // do not.
        QCOMPARE(visibleTexts(body, "defaultPillLabel"), (QStringList{"DEFAULT", "Set as Default"}));
        QCOMPARE(visible<QWidget>(body, "savedMethodsHeader").size(), 1);
        QCOMPARE(visible<QWidget>(body, "net3060Card").size(), 1);
        auto* products = body->findChild<NuvexListTile*>("defaultProductsRow");
        QVERIFY(products);
        // The stored default is a method's id, and the row shows the label of the method it
        // belongs to.
        QCOMPARE(products->subtitleLabel()->text(), QStringLiteral("VISA ••4242"));
        // The server sent no default for shipping, and the row then reads "Card".
        QCOMPARE(body->findChild<NuvexListTile*>("defaultShippingRow")->subtitleLabel()->text(), QStringLiteral("Card"));
    }

    void emptyAndWalletOutcomes() {
        {   // No methods, a wallet: the list without the saved-methods header.
            // Each block has its own fixture, so server routes and sheets of one case do not reach
            // the next.
            PaymentsFixture f;
            f.serveMethods({});
            f.serveWallet(12.5, {});
            auto s = openSheet(f, true);
            // No saved methods does not mean an empty sheet: the wallet card still needs the list
            // to stand in.
            QTRY_COMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsList"));
            QVERIFY(visible<QWidget>(s->state->body(), "savedMethodsHeader").isEmpty());
            QCOMPARE(visibleTexts(s->state->body(), "walletBalanceLabel"), QStringList{"$12.50"});
        }
        {   // No methods, the wallet fails: the list, whose wallet card says so.
            PaymentsFixture f;
            f.serveMethods({});
            f.api.server.on("GET", api("/wallet"), Reply::json(500, obj({{"success", false}, {"error", "down"}})));
            // Opened without waiting for the wallet, which fails here; the checks below poll until
            // its card has its text.
            auto s = openSheet(f);
            QTRY_COMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsList"));
            // The server's own reason is shown when there is one, and here it comes under the key
            // "error".
            QCOMPARE(visibleTexts(s->state->body(), "walletLoadFailedText"), QStringList{"down"});
            QVERIFY(visible<QWidget>(s->state->body(), "savedMethodsHeader").isEmpty());
        }
        {   // Methods, the wallet refuses without a reason: no balance of $0.00, the general sentence.
            PaymentsFixture f;
            f.serveMethods({sepa()});
            f.api.server.on("GET", api("/wallet"), Reply::json(500, obj({{"success", false}})));
            auto s = openSheet(f);
            // Waits for the failure to be recorded first. Before that the missing balance would
            // prove nothing, since a loading wallet shows none either.
            QTRY_VERIFY(s->state->walletFailure.has_value());
            QVERIFY(visibleTexts(s->state->body(), "walletBalanceLabel").isEmpty());
            QCOMPARE(visibleTexts(s->state->body(), "walletLoadFailedText"), QStringList{"An error occurred. Please try again."});
        }
    }

    // Until the wallet answers its card says it is loading, in the user's language: no balance
    // of $0.00 (an empty wallet) and no top-up of a balance not known yet.
    void walletLoadingSaysSo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en") << "en" << "Loading balance...";
        QTest::newRow("de") << "de" << "Guthaben wird geladen...";
        QTest::newRow("ru") << "ru" << "Загрузка баланса...";
    }
    void walletLoadingSaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, shown);
        // The language is shared by the whole process. The guard is set up before the change and
        // runs on each way out, also when a failing check returns early.
        const auto restore = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        AppLocalizations::setCurrentLocale(AppLocale(language));
        PaymentsFixture f;
        f.serveMethods({sepa()});
        // The reply is held back by the test server, so the loading state lasts as long as the
        // checks need and does not depend on timing.
        f.api.server.on("GET", api("/wallet"),
                        Reply::json(200, obj({{"success", true}, {"wallet", obj({{"balance", 0}})}})).held());
        auto s = openSheet(f);
        // The sheet has finished loading although the wallet has not answered: a slow wallet must
        // not hold up the methods.
        QVERIFY(s->state && !s->state->isLoading);
        QTRY_COMPARE(visibleTexts(s->state->body(), "walletLoadingText"), QStringList{shown});
        QVERIFY(visibleTexts(s->state->body(), "walletBalanceLabel").isEmpty());
        QVERIFY(visible<QWidget>(s->state->body(), "walletTopUpButton").isEmpty());
        // No retry either, as it belongs to a failure and nothing has failed yet.
        QVERIFY(visible<QWidget>(s->state->body(), "walletRetryButton").isEmpty());
        // The request must have arrived and be held, otherwise the release below would have
        // nothing to let go.
        QCOMPARE(f.api.server.heldCount(), 1);
        f.api.server.releaseHeld();
        // An empty wallet, once it is known, is $0.00.
        QTRY_VERIFY(s->state->walletLoaded);
        QCOMPARE(visibleTexts(s->state->body(), "walletBalanceLabel").size(), 1);
        QVERIFY(visibleTexts(s->state->body(), "walletLoadingText").isEmpty());
        // Topping up is offered once the balance is known, even if that balance is zero.
        QCOMPARE(visible<QWidget>(s->state->body(), "walletTopUpButton").size(), 1);
    }

    // A wallet that did not load says so in its card, never a balance of $0.00; its retry loads
    // the wallet again.
    void walletFailureSaysSo_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"success":false,"message":"Warehouse offline"})")
                                                       << "Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void walletFailureSaysSo() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        PaymentsFixture f;
        f.serveMethods({sepa()});
        // A status of 0 stands for a connection that breaks off without any reply.
        f.api.server.on("GET", api("/wallet"), status ? Reply::raw(status, body, "application/json") : Reply::dropConnection());
        auto s = openSheet(f);
        QTRY_COMPARE(visibleTexts(s->state->body(), "walletLoadFailedText"), QStringList{shown});
        QVERIFY(visibleTexts(s->state->body(), "walletBalanceLabel").isEmpty());
        QVERIFY(visible<QWidget>(s->state->body(), "walletTopUpButton").isEmpty());
        // The new answer is set before the click and held back, so that the time between retry and
        // answer can be looked at.
        f.api.server.on("GET", api("/wallet"),
                        Reply::json(200, obj({{"success", true}, {"wallet", obj({{"balance", 12.5}})}})).held());
        // Counted before the click, so that the later check measures the retry alone.
        const int before = f.requests("GET", "/wallet");
        click(visible<NuvexButton>(s->state->body(), "walletRetryButton").value(0));
        // While the retry runs the card says it loads, not the failure it is answering.
        QTRY_COMPARE(visibleTexts(s->state->body(), "walletLoadingText"), QStringList{"Loading balance..."});
        // The old failure has to vanish when the retry starts, not when it succeeds; otherwise the
        // card would show both at once.
        QVERIFY(visibleTexts(s->state->body(), "walletLoadFailedText").isEmpty());
        QVERIFY(visibleTexts(s->state->body(), "walletBalanceLabel").isEmpty());
        // Waits for the retry to reach the server, since a release before that would not free its
        // reply.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        f.api.server.releaseHeld();
        QTRY_COMPARE(visibleTexts(s->state->body(), "walletBalanceLabel"), QStringList{"$12.50"});
        QVERIFY(visibleTexts(s->state->body(), "walletLoadingText").isEmpty());
        // The state forgets the failure too, so a later rebuild does not bring it back.
        QVERIFY(!s->state->walletFailure);
        // One click sends exactly one request.
        QCOMPARE(f.requests("GET", "/wallet"), before + 1);
        QCOMPARE(f.requests("GET", "/stripe/payment-methods"), 1);   // the wallet alone
    }

    // A load that failed says so where the methods would be, never "No Payment Methods"; its
    // retry loads again.
    void loadFailureSaysSo_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void loadFailureSaysSo() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        PaymentsFixture f;
        // Sets up all routes of the sheet first; the two that list methods are then replaced
        // below, so the order of these calls matters.
        f.serveMethods({});
        f.serveWallet(3, {});
        const Reply reply = status ? Reply::raw(status, body, "application/json") : Reply::dropConnection();
        // Both routes get the same failing reply, so neither can supply methods in place of the
        // other.
        f.api.server.on("GET", api("/stripe/payment-methods"), reply);
        f.api.server.on("GET", api("/payment-methods"), reply);
        auto s = openSheet(f);
        QVERIFY(s->state);
        QCOMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsLoadFailed"));
        QCOMPARE(visibleTexts(s->state->body(), "paymentMethodsLoadFailedTitle"), QStringList{"Error loading payment methods"});
        QCOMPARE(visibleTexts(s->state->body(), "paymentMethodsLoadFailedText"), QStringList{shown});
        // Without a name the helper gathers all visible texts, so the wrong message would be found
        // wherever in the body it stood.
        QVERIFY(!visibleTexts(s->state->body()).contains("No Payment Methods"));
        // Restores both list routes, this time with one method, so the list after the retry can
        // only come from the new load.
        f.serveMethods({sepa()});
        click(visible<NuvexButton>(s->state->body(), "paymentMethodsLoadFailedRetry").value(0));
        QTRY_COMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsList"));
        QCOMPARE(visible<payart::BankAccountWidget>(s->state->body()).size(), 1);
        // The recorded failure must be gone as well, because it decides which view the body shows.
        QVERIFY(!s->state->loadFailure);
    }

    // Without a token all three requests fail: no request, and the sheet says the load failed.
    void signedOut() {
        PaymentsFixture f(false);
        auto s = openSheet(f);
        QVERIFY(s->state);
        // Loading has to end even though nothing was sent, or the sheet would wait for ever.
        QVERIFY(!s->state->isLoading);
        QCOMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsLoadFailed"));
        // The missing token is noticed before anything goes out, so the server sees no request at
        // all.
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    // A failed reload keeps the earlier values in the state, yet shows the failure, not them.
    void failedReloadKeepsValues() {
        PaymentsFixture f;
        // Each of the three answers carries a value that can be recognised, so the checks after
        // the failed reload can tell kept values from reset ones.
        f.serveMethods({sepa()}, obj({{"enabled", true}}), obj({{"default_payment_shipping", "wallet"}}));
        auto s = openSheet(f);
        f.api.server.on("GET", api("/stripe/payment-methods"), Reply::dropConnection());
        f.api.server.on("GET", api("/payment-methods"), Reply::dropConnection());
        // Starts the reload directly and waits for its end, as the earlier values are still in the
        // state at this point.
        await(s->state->loadData());
        QCOMPARE(s->state->savedMethods.size(), 1);
        QCOMPARE(s->state->defaultPaymentShipping, QStringLiteral("wallet"));
        QVERIFY(s->state->termsStatus.has_value());
        QVERIFY(!s->state->isLoading);
        // The kept values are not shown, because the user could take them for the current ones.
        QCOMPARE(s->state->body()->objectName(), QStringLiteral("paymentMethodsLoadFailed"));
    }

    void termsCardOnlyForTrue_data() {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<bool>("shown");
        QTest::newRow("true") << QVariant(true) << true;
        // Stricter than a method's is_default, where the number 1 counts: here only a real true
        // shows the card.
        QTest::newRow("1") << QVariant(qint64(1)) << false;
        QTest::newRow("text true") << QVariant("true") << false;
    }
    void termsCardOnlyForTrue() {
        QFETCH(QVariant, enabled);
        PaymentsFixture f;
        f.serveMethods({sepa()}, obj({{"enabled", enabled}}));
        auto s = openSheet(f);
        QTEST(!visible<QWidget>(s->state->body(), "net3060Card").isEmpty(), "shown");
    }

    void netTerms_data() {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QStringList>("texts");   // utilisation, then the statistics' values
        QTest::addColumn<qreal>("bar");
        // Missing amounts count as zero, and no days are listed. The texts are the utilisation,
        // the available amount or the excess, the used amount and, if the server sent them, the
        // days left.
        QTest::newRow("no fields") << obj({{"enabled", true}}) << QStringList{"0.0%", "$0", "$0"} << 0.0;
        // Without a limit the share is still worked out: 4,500 at 6.0% means that 75,000 stands in
        // for it. The available amount is not derived from that and stays at zero.
        QTest::newRow("limit absent") << obj({{"enabled", true}, {"used", 4500}}) << QStringList{"6.0%", "$0", "$4,500"} << 0.06;
        // 90,000 of 75,000 would be 120%, but both text and bar stop at 100%. The 15,000 above the
        // limit take the place of the available amount.
        QTest::newRow("over the limit") << obj({{"enabled", true}, {"used", 90000}, {"limit", 75000}, {"available", 0}})
                                        << QStringList{"100.0%", "$15,000 over the limit", "$90,000"} << 1.0;
        // A negative available amount is not printed as such; the card names the excess of 80,000
        // over 75,000 instead.
        QTest::newRow("a negative available") << obj({{"enabled", true}, {"used", 80000}, {"limit", 75000}, {"available", -5000}})
                                              << QStringList{"100.0%", "$5,000 over the limit", "$80,000"} << 1.0;
        // A limit of 0 counts as fully used, which also avoids dividing by it. The available
        // amount is accepted as text, and 0 days is a value of its own, shown and not treated as
        // missing.
        QTest::newRow("limit 0, days 0") << obj({{"enabled", true}, {"limit", 0}, {"daysUntilDue", 0}, {"available", "1200"}})
                                         << QStringList{"100.0%", "$1,200", "$0", "0"} << 1.0;
        // 125 of 1,000 is 0.125, a share that needs the one decimal of the text.
        QTest::newRow("one eighth") << obj({{"enabled", true}, {"used", 125}, {"limit", 1000}}) << QStringList{"12.5%", "$0", "$125"} << 0.125;
        // A use the server wrote with a binary tail (0.30000000000000004) counts at its cent: at the
        // limit, not over it by "$0".
        QTest::newRow("a sum's tail at the limit") << obj({{"enabled", true}, {"used", 0.1 + 0.2}, {"limit", 0.3}, {"available", 0}})
                                                   << QStringList{"100.0%", "$0", "$0"} << 1.0;
    }
    void netTerms() {
        QFETCH(QVariantMap, status);
        QFETCH(QStringList, texts);
        QFETCH(qreal, bar);
        // The state is used without a sheet, and the terms are put in by hand, so no request or
        // waiting is involved.
        PaymentMethodsModalState state({});
        state.termsStatus = payments::NetTermsCredit::read(status);
        // The card is built without a parent here, so the test owns it and has to delete it.
        std::unique_ptr<QWidget> card(state.buildNet3060Card());
        QStringList shown = visibleTexts(card.get(), "creditUtilisationText");
        shown += visibleTexts(card.get(), "creditStatValue");
        // The two lists are joined in a fixed order, so this comparison also checks the order of
        // the statistics.
        QCOMPARE(shown, texts);
        const QStringList labels = visibleTexts(card.get(), "creditStatLabel");
        // The label depends on whether the key is present and not on its value, so zero days still
        // count as days.
        QCOMPARE(labels.contains("Days Left"), status.contains("daysUntilDue"));
        // The share behind the bar is checked as a number, since the text is already rounded to
        // one decimal.
        QCOMPARE(PaymentMethodsModalState::utilisation(state.termsStatus->used, state.termsStatus->limit), bar);
    }

    void defaultLabels_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("wallet") << "wallet" << "Fundara Wallet";
        QTest::newRow("saved card id") << "pm_visa" << "VISA ••4242";
        // The stored default is text while the method's id is the number 7, and they still have to
        // match.
        QTest::newRow("numeric id as text") << "7" << "IBAN ••3000";
        // A default may also be a bare type and not an id; it then gets the type's name, even if
        // no such method is saved.
        QTest::newRow("card") << "card" << "Card";
        QTest::newRow("sepa") << "sepa" << "SEPA";
        QTest::newRow("ach") << "ach" << "ACH";
        QTest::newRow("wire") << "wire" << "Wire";
        // An id that no saved method has any more is shown as it stands, which is better than an
        // empty row.
        QTest::newRow("gone id") << "pm_gone" << "pm_gone";
    }
    void defaultLabels() {
        QFETCH(QString, value);
        PaymentMethodsModalState state({});
        state.savedMethods = payments::SavedMethod::readAll({visa(), sepa()});
        QTEST(state.resolveDefaultLabel(value), "label");
    }

    void pickerOptions() {
        PaymentMethodsModalState state({});
        // The wallet is offered even when no method is saved, and it comes first.
        QCOMPARE(state.buildMethodOptions(), (QList<QPair<QString, QString>>{{"wallet", "Fundara Wallet"}}));
        QVariantMap renamed = sepa();
        // Turns a copy of the SEPA record into another method with the same id, so the list below
        // holds the id 7 twice.
        renamed.insert("type", "ach");
        renamed.insert("account_number_last4", "1111");
        // The third entry has no id. Nothing could be stored as the default for it, so the options
        // leave it out.
        state.savedMethods = payments::SavedMethod::readAll({sepa(), visa(), obj({{"type", "card"}}), renamed});
        // For the doubled id the later record gives the label, but it keeps the place of the
        // first, so "7" still stands before the card.
        QCOMPARE(state.buildMethodOptions(),
                 (QList<QPair<QString, QString>>{{"wallet", "Fundara Wallet"}, {"7", "ACH ••1111"}, {"pm_visa", "VISA ••4242"}}));
    }

    // The picker marks what is in force: a listed option in place, a bare type first; a tap on a
    // bare type closes the picker and sends nothing.
    void pickerMarksTheCurrentChoice_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("sentOnTap");
        // The current method is one of the two options, so one other is left. A tap on it still
        // sends the choice, although it is already in force.
        QTest::newRow("saved card") << "pm_visa" << "VISA ••4242" << 1 << 1;
        QTest::newRow("wallet") << "wallet" << "Fundara Wallet" << 1 << 1;
        // "Card" is no option of its own and is added in front, leaving the wallet and the saved
        // card as the two others. There is no method behind it, so a tap sends nothing.
        QTest::newRow("bare card type") << "card" << "Card" << 2 << 0;
    }
    void pickerMarksTheCurrentChoice() {
        QFETCH(QString, current);
        QFETCH(QString, marked);
        QFETCH(int, others);
        QFETCH(int, sentOnTap);
        PaymentsFixture f;
        f.serveMethods({visa()}, obj({{"enabled", false}}), obj({{"default_payment_product", current}}));
        f.api.server.on("PUT", api("/wallet/defaults"), Reply::json(200, obj({{"success", true}})));
        auto s = openSheet(f);
        auto* products = s->state->body()->findChild<NuvexListTile*>("defaultProductsRow");
        QVERIFY(products);
        click(products->hoverable());
        QWidget* picker = f.waitFor<QWidget>("defaultPicker");
        QVERIFY(picker);
        QCOMPARE(visibleTexts(picker, "defaultPickerTitle"), QStringList{"Default for Products"});
        const auto currentRows = visible<NuvexListTile>(picker, "defaultOptionCurrent");
        QCOMPARE(currentRows.size(), 1);
        QCOMPARE(currentRows[0]->titleLabel()->text(), marked);
        QCOMPARE(visible<NuvexListTile>(picker, "defaultOption").size(), others);
        // The picker may be deleted as it closes. The guarded pointer then turns null, where a
        // plain one would be left dangling.
        QPointer<QWidget> open = picker;
        click(currentRows[0]->hoverable());
        QTRY_VERIFY(!open || !open->isVisible());
        // Where a request is expected, it needs time to arrive. Where none is, there is nothing to
        // wait for, and the final count below decides.
        if (sentOnTap)
            QTRY_COMPARE(f.requests("PUT", "/wallet/defaults"), sentOnTap);
        // Gives pending events a turn, so that a request too many has a chance to be counted.
        QTest::qWait(0);
        QCOMPARE(f.requests("PUT", "/wallet/defaults"), sentOnTap);
    }

    // A choice shows at once and sends only its own key; "Default updated" follows an accepted
    // save, a refusal brings the old default back with the server's reason.
    void savingADefault_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("banner");
        QTest::newRow("accepted") << 200 << obj({{"success", true}}) << "VISA ••4242" << "Default updated";
        // The choice is shown before the server answers, so a refusal has to undo it: the row goes
        // back to "SEPA", and the reason follows after a colon.
        QTest::newRow("refused") << 400 << obj({{"success", false}, {"message", "Not one of your methods"}}) << "SEPA"
                                 << "Error updating default: Not one of your methods";
        // Without a reason the banner ends after the general words, with no colon left hanging.
        QTest::newRow("refused without reason") << 500 << obj({{"success", false}}) << "SEPA" << "Error updating default";
        // The reason may come under "error" as well as under "message".
        QTest::newRow("500 with the server's message") << 500 << obj({{"success", false}, {"error", "Warehouse offline"}}) << "SEPA"
                                                       << "Error updating default: Warehouse offline";
        QTest::newRow("network failure") << 0 << QVariantMap() << "SEPA" << "Error updating default: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void savingADefault() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, shown);
        QFETCH(QString, banner);
        PaymentsFixture f;
        // The default in force is a bare type, which matches none of the saved methods.
        f.serveMethods({visa()}, obj({{"enabled", false}}), obj({{"default_payment_shipping", "sepa"}}));
        f.api.server.on("PUT", api("/wallet/defaults"), status ? Reply::json(status, reply) : Reply::dropConnection());
        auto s = openSheet(f);
        auto* shipping = s->state->body()->findChild<NuvexListTile*>("defaultShippingRow");
        QVERIFY(shipping);
        QCOMPARE(shipping->subtitleLabel()->text(), QStringLiteral("SEPA"));
        click(shipping->hoverable());
        QWidget* picker = f.waitFor<QWidget>("defaultPicker");
        QVERIFY(picker);
        // Titled after its row; "sepa" is no option, yet it shows first as the current choice.
        QCOMPARE(visibleTexts(picker, "defaultPickerTitle"), QStringList{"Default for Movanta"});
        const auto current = visible<NuvexListTile>(picker, "defaultOptionCurrent");
        QCOMPARE(current.size(), 1);
        QCOMPARE(current[0]->titleLabel()->text(), QStringLiteral("SEPA"));
        const auto options = visible<NuvexListTile>(picker, "defaultOption");
        // The options are the wallet and then the card, so index 1 below is the card.
        QCOMPARE(options.size(), 2);
        click(options[1]->hoverable());
        QVERIFY(QTest::qWaitFor([&] { return f.requests("PUT", "/wallet/defaults") == 1; }, 5000));
        // Only the changed key may be sent. Sending the products default along could overwrite a
        // value the user did not touch.
        QCOMPARE(f.last("PUT", "/wallet/defaults").json().toMap(), obj({{"default_payment_shipping", "pm_visa"}}));
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(status == 200 ? NotificationType::success : NotificationType::error));
        // The row is looked up again, since the body may have been rebuilt after the choice and
        // the earlier pointer would then be stale.
        auto* row = s->state->body()->findChild<NuvexListTile*>("defaultShippingRow");
        QVERIFY(row);
        QCOMPARE(row->subtitleLabel()->text(), shown);
        QCOMPARE(f.requests("GET", "/wallet/defaults"), 1);   // nothing reloaded
    }

    void noticeRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        // A notice has no type of its own: the capitalised words "Error" and "Failed" in its text
        // make it an error. Rewording a message can therefore change its colour.
        QTest::newRow("Error") << "Error downloading invoice" << true;
        QTest::newRow("Failed") << "Failed to do it" << true;
        // The match respects case, so a lower-case "error" still counts as a success message.
        QTest::newRow("lower-case error") << "an error happened" << false;
        QTest::newRow("plain") << "Default updated" << false;
    }
    void noticeRule() {
        QFETCH(QString, message);
        QFETCH(bool, error);
        PaymentsFixture f;
        f.serveMethods({});
        auto s = openSheet(f);
        s->state->showSnackBar(message);
        QCOMPARE(f.banner(), message);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(error ? NotificationType::error : NotificationType::success));
    }

    // "Set as Default" goes to the server's payment defaults; the mark moves only once the
    // server took it, and a refusal keeps the old default.
    void setAsDefault_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("banner");
        QTest::newRow("accepted") << 200 << obj({{"success", true}}) << true << "Default updated";
        QTest::newRow("refused") << 400 << obj({{"success", false}, {"message", "Method not found"}}) << false
                                 << "Error updating default: Method not found";
    }
    void setAsDefault() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, moved);
        QFETCH(QString, banner);
        PaymentsFixture f;
        // A second card made from the first. Its id, its mark and its nested card are replaced,
        // while the flat keys stay the same and do not matter beside the nested ones.
        QVariantMap second = visa();
        second.insert("id", "pm_master");
        second.insert("is_default", false);
        second.insert("card", obj({{"brand", "mastercard"}, {"last4", "5454"}, {"exp_month", 1}, {"exp_year", 2029}}));
        f.serveMethods({visa(), second});
        f.api.server.on("PUT", api("/wallet/defaults"), Reply::json(status, reply));
        auto s = openSheet(f);
        QCOMPARE(visibleTexts(s->state->body(), "defaultPillLabel"), (QStringList{"DEFAULT", "Set as Default"}));
        const auto pills = visible<QWidget>(s->state->body(), "setDefaultPill");
        // The default method has a pill too, so the second one in the list is the one that can be
        // set.
        QCOMPARE(pills.size(), 2);
        click(pills[1]);
        QVERIFY(QTest::qWaitFor([&] { return f.requests("PUT", "/wallet/defaults") == 1; }, 5000));
        // The mark on a saved method is the default for products, so the request uses that key
        // with the method's id.
        QCOMPARE(f.last("PUT", "/wallet/defaults").json().toMap(), obj({{"default_payment_product", "pm_master"}}));
        // The banner appears after the server's answer, so waiting for it makes the checks of the
        // pills below safe from running too early.
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(moved ? NotificationType::success : NotificationType::error));
        QCOMPARE(visibleTexts(s->state->body(), "defaultPillLabel"),
                 moved ? (QStringList{"Set as Default", "DEFAULT"}) : (QStringList{"DEFAULT", "Set as Default"}));
        // The default's own pill sends nothing again.
        const int before = f.requests("PUT", "/wallet/defaults");
        // The default's own pill is the second if the mark moved and the first if it was refused.
        click(visible<QWidget>(s->state->body(), "setDefaultPill").value(moved ? 1 : 0));
        QCOMPARE(f.requests("PUT", "/wallet/defaults"), before);
    }

    // Dragging the Wise row to the left past its threshold downloads its invoice; other rows
    // have no action.
    void rowSwipes() {
        PaymentsFixture f;
        f.serveMethods({wise("42"), other()});
        f.api.server.on("GET", api("/orders/42/invoice"), Reply::raw(200, "%PDF-1.4", "application/pdf"));
        auto s = openSheet(f);
        auto* wiseRow = s->state->body()->findChild<NuvexSwipeAction*>("wiseMethodSwipe");
        // Only the trailing action exists, so the row can be dragged in one direction.
        QVERIFY(wiseRow && !wiseRow->hasLeading() && wiseRow->hasTrailing());
        QVERIFY(!s->state->body()->findChild<NuvexSwipeAction*>("otherMethodSwipe"));
        // The gesture is played by calling its handlers in the order a real drag would: start, a
        // move of 120 to the left, and the release, which starts the action.
        wiseRow->onDragStart();
        wiseRow->onDragUpdate(-120);
        wiseRow->onDragEnd(0);
        QVERIFY(QTest::qWaitFor([&] { return f.requests("GET", "/orders/42/invoice") == 1; }, 5000));
        // The banner comes only after the file was fetched, so this also waits for the download to
        // finish.
        QTRY_COMPARE(f.banner(), QStringLiteral("Download Invoice"));
    }

    void addActionClosesFirst() {
        PaymentsFixture f;
        f.serveMethods({});
        auto s = openSheet(f);
        QCOMPARE(PaymentsFixture::openSheets(), 1);
        click(s->state->plusButton());
        // The sheet has to be closed by the time the add callback's result is checked, so that the
        // next sheet does not open on top of it.
        QTRY_VERIFY(*s->closed);
        // Exactly one call: the button and the closing of the sheet must not both report the
        // action.
        QCOMPARE(s->added, 1);
        QCOMPARE(PaymentsFixture::openSheets(), 0);
    }

    // The theme turns while the sheet is open: the title takes the new ink with the rest.
    void titleFollowsTheTheme() {
        PaymentsFixture f;
        f.serveMethods({visa()});
        auto s = openSheet(f);
        QVERIFY(s->state);
        auto* title = s->state->findChild<QLabel*>(QStringLiteral("paymentMethodsTitle"));
        QVERIFY(title);
        // Compared without the alpha channel, so only the ink's colour counts.
        QCOMPARE(title->palette().color(QPalette::WindowText).rgb(), QColor(Qt::black).rgb());
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        // The brightness is shared by the whole application, so the guard brings light back even
        // when a check below fails.
        const auto restore = qScopeGuard([] { NuvexTheme::setAppBrightness(NuvexBrightness::Light); });
        // The sheet takes the new theme in its own time, so the test waits for it before reading
        // the colours.
        QTRY_VERIFY(!NuvexTheme::isLight(s->state));
        QCOMPARE(title->palette().color(QPalette::WindowText), NuvexTheme::textColor(s->state));
        // The comparison above would also pass if both colours had stayed dark; this one requires
        // an ink that is really light, on a scale up to 255.
        QVERIFY(title->palette().color(QPalette::WindowText).lightness() > 200);
    }

    // The saved card's picture stands apart from the sheet in both themes (in dark it was
    // rgb(10,10,10) on black), and its white print still reads on it.
    void cardStandsOutOnTheSheet_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardStandsOutOnTheSheet() {
        QFETCH(bool, dark);
        PaymentsFixture f;
        f.serveMethods({visa()});
        // The theme is set before the sheet opens, so this test looks at a card first drawn in
        // that theme, not at one that was switched.
        if (dark) NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        const auto restore = qScopeGuard([] { NuvexTheme::setAppBrightness(NuvexBrightness::Light); });
        auto s = openSheet(f);
        QVERIFY(s->state);
        QTRY_VERIFY_WITH_TIMEOUT(!visible<payart::CreditCardWidget>(s->state->body()).isEmpty(), 5000);
        auto* card = visible<payart::CreditCardWidget>(s->state->body()).first();
        QCOMPARE(NuvexTheme::isLight(card), !dark);
        // The body's own colour, as drawn: the median over its inner area (print and pattern are few pixels).
        const QImage img = card->grab().toImage();
        // The grabbed picture has device pixels while the widget is measured in logical ones. On a
        // screen with ratio 2, the logical point 32 is read at pixel 64.
        const qreal dpr = img.devicePixelRatio();
        // The card's picture is narrower than its widget by 8 on each side, and its height follows
        // from the width through the fixed aspect ratio.
        const qreal w = card->width() - 16, h = w / payart::aspectRatio;
        std::vector<int> lightness;
        // Takes a sample every 6 points and stays 24 away from the card's edges, where corners and
        // border would mix in other colours.
        for (qreal x = 8 + 24; x < 8 + w - 24; x += 6)
            for (qreal y = 2 + 24; y < 2 + h - 24; y += 6)
                lightness.push_back(img.pixelColor(int(x * dpr), int(y * dpr)).lightness());
        // Too few samples would make the median meaningless, and with none at all the access below
        // would read past the end.
        QVERIFY(lightness.size() > 50);
        // Puts the median in its place without sorting the rest. A mean would be pulled up by the
        // white print, which the median ignores as long as it covers less than half of the
        // samples.
        std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 2, lightness.end());
        const int body = lightness[lightness.size() / 2];
        // The drawn body may differ from its nominal colour by 8 steps of lightness, which leaves
        // room for pattern and gradient.
        QVERIFY2(std::abs(body - payart::bodyFill(!dark).lightness()) <= 8, qPrintable(QString::number(body)));
        const int sheet = NuvexTheme::backgroundColor(s->state).lightness();
        // The sheet must be at least 40 steps lighter or darker than the card; either direction
        // counts, as the two themes differ.
        QVERIFY2(std::abs(body - sheet) >= 40, qPrintable(QStringLiteral("card %1 on sheet %2").arg(body).arg(sheet)));
        // White print on the body keeps a strong contrast.
        auto lum = [](const QColor& c) {
            // Turns an sRGB channel into linear light, as the WCAG definition of relative
            // luminance asks; the weights below add up to 1, so white has the luminance 1.
            auto ch = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        // The WCAG contrast ratio with white as the lighter colour, 1 + 0.05 over the body's
        // luminance + 0.05. A ratio of 7 means the body's luminance may be 0.10 at most, since
        // 1.05 / 0.15 is 7.
        QVERIFY((1.05) / (lum(payart::bodyFill(!dark)) + 0.05) >= 7.0);
    }

    // Through the home page's openers: the list, then its add action opens the add sheet.
    void homeOpeners() {
        PaymentsFixture f;
        f.signIn();
        f.serveMethods({});
        // The orders route is needed only at the end, when the history opens, but it has to be
        // there before that load starts.
        f.api.server.on("GET", api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", QVariantList{}}})));
        f.state->showPaymentMethods();
        auto* list = f.waitFor<PaymentMethodsModalState>();
        QVERIFY(list);
        QTRY_VERIFY(!list->isLoading);
        click(list->footerButton());
        QVERIFY(f.waitFor<AddPaymentMethodSheetState>());
        // One open sheet means that the list closed and the add sheet took its place, not that it
        // was laid over the list.
        QTRY_COMPARE(PaymentsFixture::openSheets(), 1);
        QVERIFY(f.state->isAddPaymentSheetOpen);
        // Opened while the add sheet is still there, so the history must not depend on the page
        // being free of sheets.
        f.state->showTransactionHistory();
        QVERIFY(f.waitFor<TransactionHistoryModalState>());
    }

    void wiseInvoice_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("type");
        QTest::newRow("opened") << int(PaymentMethodsModal::OpenResult::Opened) << "Download Invoice" << int(NotificationType::success);
        // A missing PDF app is information and not an error, because the invoice itself has been
        // saved.
        QTest::newRow("no app") << int(PaymentMethodsModal::OpenResult::NoApp) << "Invoice saved. No app to open PDF files."
                                << int(NotificationType::info);
        // The path is known only once the fixture has made its folder, so the row keeps the
        // placeholder and the check fills it in.
        QTest::newRow("failed") << int(PaymentMethodsModal::OpenResult::Failed) << "Invoice saved to: %1" << int(NotificationType::info);
    }
    void wiseInvoice() {
        QFETCH(int, result);
        QFETCH(QString, banner);
        QFETCH(int, type);
        PaymentsFixture f;
        f.openResult = PaymentMethodsModal::OpenResult(result);
        f.serveMethods({wise("42")});
        f.api.server.on("GET", api("/orders/42/invoice"), Reply::raw(200, "%PDF-1.4 invoice", "application/pdf"));
        // An earlier invoice of the same order, longer than the new one. Were the file overwritten
        // without being cut first, the old text's tail would follow the new content.
        QFile old(f.documents.filePath("Invoice_42.pdf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file to be replaced");
        // Closed before the download, so that its content is on disk and the file is free to be
        // replaced.
        old.close();
        auto s = openSheet(f);
        await(s->state->downloadInvoiceForTransferMethod(payments::SavedMethod::read(wise("42"))));
        const QString path = f.documents.filePath("Invoice_42.pdf");
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4 invoice"));
        // The file handed to the opener is the saved one, and it is handed over once.
        QCOMPARE(f.opened, QStringList{path});
        QCOMPARE(f.openedTypes.value(0), std::optional<QString>());
        QCOMPARE(f.banner(), banner.contains("%1") ? banner.arg(path) : banner);
        QCOMPARE(int(*f.bannerType()), type);
    }

    void wiseInvoiceFailures() {
        PaymentsFixture f;
        f.serveMethods({});
        f.api.server.on("GET", api("/orders/5/invoice"), Reply::json(404, obj({{"error", "No invoice"}})));
        auto s = openSheet(f);
        const int before = f.api.server.requestCount();
        // The order id is no number, so no order is known and the download ends with the general
        // message.
        await(s->state->downloadInvoiceForTransferMethod(payments::SavedMethod::read(wise("none"))));
        QCOMPARE(f.banner(), QStringLiteral("Error downloading invoice"));
        // Nothing may be requested for an unknown order, hence the count taken just before.
        QCOMPARE(f.api.server.requestCount(), before);
        await(s->state->downloadInvoiceForTransferMethod(payments::SavedMethod::read(wise(qint64(5)))));
        // With a valid id the request goes out, and the server's reason for refusing it is added
        // to the message.
        QCOMPARE(f.banner(), QStringLiteral("Error downloading invoice: No invoice"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // Neither failure may lead to opening a file.
        QVERIFY(f.opened.isEmpty());
    }
};

QTEST_MAIN(TestPaymentsMethods)
#include "tst_payments_methods.moc"
