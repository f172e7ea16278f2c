// One way to show money: every amount is charged in US dollars. With the euro chosen for display,
// each screen the home page opens shows every amount in euros at the one rate; where a payment is
// made the screen also says what is charged, in dollars, and at which rate. A display currency
// without a rate shows the dollars charged.

#include <QLabel>
#include <QTest>

#include "cart/cart_modal.h"
#include "checkout/card_payment_sheet.h"
#include "checkout/checkout_modal.h"
#include "services/checkout_values.h"
#include "home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"
#include "order_details/order_details_modal.h"
#include "orders/orders_views.h"
#include "orders/values/orders_store.h"
#include "payments/payment_methods_modal.h"
#include "payments/transaction_history_modal.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

using namespace hometest;

namespace {

template <typename T>
T* opened(HomeFixture& f) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = f.window->findChild<T*>()) != nullptr; }, 5000);
    return found;
}

QVariantMap order(const Money& total) {
    return obj({{"id", 77},
                {"status", "confirmed"},
                {"total_amount", total.toMajor()},
                {"order_date", "2025-03-05T14:07:00"},
                {"items", QVariantList{obj({{"name", "Winter Wheat"}, {"quantity", 1}, {"unit", "kg"}, {"price", total.toMajor()}})}}});
}

// The amount as the named screen, opened the way the home page opens it, writes it.
QString shownBy(HomeFixture& f, const QString& screen, const Money& amount) {
    if (screen == u"cart") {
        f.state->showCartModal();
        CartModalState* cart = opened<CartModalState>(f);
        return cart ? cart->formatCurrency(amount) : QStringLiteral("(no cart)");
    }
    if (screen == u"checkout") {
        cart::CartLine line;
        line.productId = 5;
        line.quantity = 1;
        line.unitPrice = amount;
        line.name = QStringLiteral("Honey");
        f.state->showCheckoutModal(false, {line}, amount);
        CheckoutModalState* checkout = opened<CheckoutModalState>(f);
        return checkout ? checkout->formatCurrency(amount) : QStringLiteral("(no checkout)");
    }
    if (screen == u"orders")   // the Orders page, its cards, its chart and its totals
        return f.state->formatCurrency(amount);
    if (screen == u"order sheet") {
        OrdersStore::instance()->takeOrder(order(amount));
        f.state->orders.showOrderDetails(*orders::OrderRecord::read(order(amount)), {});
        OrderDetailsModalState* sheet = opened<OrderDetailsModalState>(f);
        return sheet ? sheet->formatCurrency(amount) : QStringLiteral("(no order sheet)");
    }
    if (screen == u"wallet row")
        return PaymentMethodsModalState::amountText(
            payments::WalletTransaction::read(obj({{"amount", amount.toMajor()}, {"type", "payment"}})), true);
    if (screen == u"wallet history") {
        f.state->showTransactionHistory();
        TransactionHistoryModalState* history = opened<TransactionHistoryModalState>(f);
        return history ? history->formatCurrency(amount) : QStringLiteral("(no history)");
    }
    return QStringLiteral("(unknown screen)");
}

void chooseDisplay(HomeFixture& f, const QString& currency, const QString& numberFormat) {
    f.state->display.setNumberFormat(numberFormat);
    f.state->display.setCurrency(currency);
    if (currency == u"eur") {
        f.state->loadExchangeRate();
    } else {
        f.state->display.setExchangeRate(1.0);
        emit f.state->changed(MyHomePageState::Change::Display);
    }
}

}  // namespace

class TestMoneyRule : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeFixture> m_f;

    void openHome() {
        m_f = std::make_unique<HomeFixture>(false, 0.01);
        m_f->show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        m_f->signIn();
    }

private slots:
    void cleanup() {
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        m_f.reset();
        MoneyDisplay::setCurrent(MoneyDisplay());
        useNumberFormat(QStringLiteral("en"));
    }

    void everyScreenShowsTheSameAmount_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("walletRow");   // a payment out of the wallet, with its sign
        // $10.50 at 0.85 is €8.925, shown at its cent half away from zero.
        QTest::newRow("euro") << "eur" << "en" << qint64(1050) << "€8.93" << "-€8.93";
        QTest::newRow("euro, German separators") << "eur" << "de" << qint64(123450) << "€1.049,33" << "-€1.049,33";
        QTest::newRow("dollars") << "usd" << "en" << qint64(1050) << "$10.50" << "-$10.50";
        QTest::newRow("dollars, German separators") << "usd" << "de" << qint64(123450) << "$1.234,50" << "-$1.234,50";
        QTest::newRow("a currency without a rate shows the dollars") << "sek" << "en" << qint64(1050) << "$10.50" << "-$10.50";
    }
    void everyScreenShowsTheSameAmount() {
        QFETCH(QString, currency);
        QFETCH(QString, numberFormat);
        QFETCH(qint64, cents);
        QFETCH(QString, shown);
        QFETCH(QString, walletRow);
        const Money amount = Money::fromMinor(cents);
        for (const QString screen : {"cart", "checkout", "orders", "order sheet", "wallet row", "wallet history"}) {
            openHome();
            chooseDisplay(*m_f, currency, numberFormat);
            const QString text = shownBy(*m_f, screen, amount);
            // The wallet's rows take the number format the home page set last, as its balance does.
            QCOMPARE(screen + QStringLiteral(": ") + text, screen + QStringLiteral(": ") + (screen == u"wallet row" ? walletRow : shown));
            cleanup();
        }
    }

    // Where a payment is made, the charge is said in dollars with the rate beside the euros.
    void paymentSaysWhatIsCharged_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("note");
        QTest::newRow("euro") << "eur" << "en" << "Charged in US dollars: $10.50 (1 USD = 0.85 EUR)";
        QTest::newRow("euro, German separators") << "eur" << "de" << "Charged in US dollars: $10,50 (1 USD = 0,85 EUR)";
        QTest::newRow("dollars: nothing to add") << "usd" << "en" << "";
    }
    void paymentSaysWhatIsCharged() {
        QFETCH(QString, currency);
        QFETCH(QString, numberFormat);
        openHome();
        chooseDisplay(*m_f, currency, numberFormat);
        const Money amount = Money::fromMinor(1050);
        QCOMPARE(shownBy(*m_f, QStringLiteral("checkout"), amount), currency == u"eur"
                     ? (numberFormat == u"de" ? QStringLiteral("€8,93") : QStringLiteral("€8.93"))
                     : QStringLiteral("$10.50"));
        CheckoutModalState* checkout = opened<CheckoutModalState>(*m_f);
        QVERIFY(checkout);
        QFETCH(QString, note);
        QCOMPARE(checkout::chargeNote(AppLocalizations::of(checkout), amount, checkout->params().numberFormat), note);
        // The checkout's summary says it under its total, and only while it shows euros.
        const auto summaryNote = [checkout] {
            for (QLabel* l : checkout->findChildren<QLabel*>(QStringLiteral("checkoutSummaryCharged")))
                if (l->isVisible())
                    return l->text();
            return QString();
        };
        QTRY_COMPARE(summaryNote(), note);
        // The payment button names the dollars it charges.
        const QString dollars = numberFormat == u"de" ? QStringLiteral("$10,50") : QStringLiteral("$10.50");
        QCOMPARE(checkout::formatCharged(amount, checkout->params().numberFormat), dollars);
        // The card sheet names the amount its button charges, and says it is dollars while euros show.
        checkout->showCreditCardSheet();
        CardPaymentSheet* card = nullptr;
        QTRY_VERIFY((card = m_f->window->findChild<CardPaymentSheet*>()) != nullptr);
        QVERIFY(card->primaryButton());
        QCOMPARE(card->primaryButton()->params().label, QStringLiteral("Pay ") + dollars);
        QLabel* charged = card->findChild<QLabel*>(QStringLiteral("cardSheetCharged"));
        QCOMPARE(charged ? charged->text() : QString(), note);
    }

    // The setting takes effect on every screen at once: the display follows the saved choice.
    void choosingTheCurrencyReachesEveryScreen() {
        openHome();
        apitest::await(m_f->state->updateAppearanceSetting(QStringLiteral("currency"), QStringLiteral("eur")));
        QVERIFY(MoneyDisplay::current().converts());
        QCOMPARE(MoneyDisplay::current().rate(), MoneyDisplay::kEuroRate);
        QCOMPARE(MoneyDisplay::current().show(Money::fromMinor(52500), QStringLiteral("en")), QStringLiteral("€446.25"));
        apitest::await(m_f->state->updateAppearanceSetting(QStringLiteral("currency"), QStringLiteral("usd")));
        QVERIFY(!MoneyDisplay::current().converts());
        QCOMPARE(MoneyDisplay::current().show(Money::fromMinor(52500), QStringLiteral("en")), QStringLiteral("$525.00"));
    }
};

QTEST_MAIN(TestMoneyRule)
#include "tst_money_rule.moc"
