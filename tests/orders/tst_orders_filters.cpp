// The Orders page's month filter, awaiting-only filter, sort, statistics and month names, on the
// home page state, in a time zone far from UTC.

#include <ctime>

#include <QTest>

#include "l10n/app_localizations.h"
#include "orders_test_support.h"

using namespace orderstest;

namespace {
// One order per entry: id, status, order_date ("" = none), total_amount.
QVariantList sample() {
    return {order(1, "pending", "2025-01-31T23:30:00Z", 40),
            order(2, "delivered", "2025-01-31T23:30:00", "12.50"),
            order(3, "cancelled", "2025-02-01T00:30:00+02:00", 99),
            order(4, "canceled", "2025-02-14T10:00:00Z", 40),
            order(5, "confirmed", "", 7),
            order(6, "Shipped", "2025-03-02T08:00:00Z", "abc"),
            order(7, "refunded", "2024-12-24T12:00:00Z", 12.5)};
}
} // namespace

class TestOrdersFilters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Twelve hours ahead of UTC: a late-evening UTC date is the next day here.
        qputenv("TZ", "Pacific/Auckland");
        tzset();
    }

    void monthFilter_data() {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all keeps every order, dated or not") << "all" << QStringList{"1", "2", "3", "4", "5", "6", "7"};
        // A zone is read in UTC, a text without one as written: both stay in January.
        QTest::newRow("January 2025") << "2025-01" << QStringList{"1", "2", "3"};
        QTest::newRow("February 2025") << "2025-02" << QStringList{"4"};
        QTest::newRow("December 2024") << "2024-12" << QStringList{"7"};
        QTest::newRow("a month without orders") << "2023-05" << QStringList{};
    }
    void monthFilter() {
        QFETCH(QString, month);
        QFETCH(QStringList, expected);
        hometest::HomeFixture f;
        f.state->orders.chooseOrdersMonth(month);
        QCOMPARE(ids(f.state->orders.filterOrdersByMonth(recs(sample()))), expected);
    }

    void sort_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("expected");
        // The undated order counts as now: ahead of every past order when newest come first. Order 2
        // has no zone, so it is 23:30 in Auckland, hours before the two UTC orders of that evening.
        QTest::newRow("newest first") << "date_desc" << QStringList{"5", "6", "4", "1", "3", "2", "7"};
        QTest::newRow("oldest first") << "date_asc" << QStringList{"7", "2", "3", "1", "4", "6", "5"};
        // 12.50 as text and 12.5 as number are equal; "abc" reads as 0.
        QTest::newRow("highest price") << "price_desc" << QStringList{"3", "1", "4", "2", "7", "5", "6"};
        QTest::newRow("lowest price") << "price_asc" << QStringList{"6", "5", "2", "7", "1", "4", "3"};
        // Compared as received: the capital S comes before every lower-case status.
        QTest::newRow("by status") << "status" << QStringList{"6", "4", "3", "5", "2", "1", "7"};
        QTest::newRow("unknown option keeps the server's order") << "name" << QStringList{"1", "2", "3", "4", "5", "6", "7"};
    }
    void sort() {
        QFETCH(QString, option);
        QFETCH(QStringList, expected);
        hometest::HomeFixture f;
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC); });
        f.state->orders.chooseOrdersSortOption(option);
        const QList<orders::OrderRecord> input = recs(sample());
        QCOMPARE(ids(f.state->orders.sortOrdersByOption(input)), expected);
        QCOMPARE(ids(input), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    }

    void awaitingOnly_data() {
        QTest::addColumn<QVariantList>("orders");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a pending split part keeps its completed parent and sister")
            << QVariantList{order(10, "completed", "2025-01-02T10:00:00Z", 100),
                            order(11, "pending", "2025-01-03T10:00:00Z", 60, {{"parent_order_id", 10}, {"split_order_part", 1}}),
                            order(12, "delivered", "2025-01-04T10:00:00Z", 40, {{"parent_order_id", "10"}, {"split_order_part", 2}}),
                            order(20, "delivered", "2025-01-05T10:00:00Z", 10)}
            << QStringList{"12", "11", "10"};
        QTest::newRow("confirmed and awaiting count as awaiting")
            << QVariantList{order(1, "confirmed", "2025-01-02T10:00:00Z", 1), order(2, "Awaiting", "2025-01-03T10:00:00Z", 1),
                            order(3, "shipped", "2025-01-04T10:00:00Z", 1)}
            << QStringList{"2", "1"};
        QTest::newRow("nothing awaiting lists nothing")
            << QVariantList{order(1, "delivered", "2025-01-02T10:00:00Z", 1)} << QStringList{};
        // An order needs its id to be read at all (its sheet could not be loaded without one).
        QTest::newRow("an awaiting order without usable id is no order")
            << QVariantList{order("A-1", "pending", "2025-01-02T10:00:00Z", 1), order(2, "delivered", "2025-01-03T10:00:00Z", 1)}
            << QStringList{};
        QTest::newRow("an awaiting order without usable id beside one with an id is not")
            << QVariantList{order("A-1", "pending", "2025-01-02T10:00:00Z", 1), order(2, "pending", "2025-01-03T10:00:00Z", 1)}
            << QStringList{"2"};
    }
    void awaitingOnly() {
        QFETCH(QVariantList, orders);
        QFETCH(QStringList, expected);
        hometest::HomeFixture f;
        f.state->orders.toggleAwaitingOnly();
        QVERIFY(f.state->orders.showAwaitingOnly());
        QCOMPARE(ids(f.state->orders.filterAndSortOrders(recs(orders))), expected);
    }

    void statistics_data() {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QVariantList>("replied");
        QTest::addColumn<qint64>("spentCents");
        QTest::addColumn<qint64>("owedCents");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qreal>>("bars");
        const std::pair<QString, QVariant> paid{"payment_status", "paid"};
        // Money never spent or given back is not spent: neither spelling of cancelled, closed, refunded, rejected.
        QTest::newRow("cancelled, closed, refunded and rejected are not spent")
            << "all"
            << QVariantList{order(1, "canceled", "2025-01-02T10:00:00Z", 40, {paid}), order(2, "cancelled", "2025-01-03T10:00:00Z", 99, {paid}),
                            order(3, "Closed", "2025-01-04T10:00:00Z", 5, {paid}), order(4, "refunded", "2025-01-05T10:00:00Z", "10", {paid}),
                            order(5, "rejected", "2025-01-06T10:00:00Z", 7, {paid}), order(6, "delivered", "2025-01-07T10:00:00Z", 20, {paid})}
            << qint64(2000) << qint64(0) << 1 << QList<qreal>{20};
        // Spent is what was paid: an order on net terms, or with its payment open, is owed until
        // it is settled (a Net 30 order of $7,200 was counted as spent before it was paid).
        QTest::newRow("an unpaid net 30 order is owed, not spent")
            << "all"
            << QVariantList{order(1, "confirmed", "2025-01-02T10:00:00Z", 7200, {{"payment_method_type", "payment_30_days"}}),
                            order(2, "delivered", "2025-01-03T10:00:00Z", 525, {paid})}
            << qint64(52500) << qint64(720000) << 2 << QList<qreal>{525};   // the chart is money paid: no bar for it
        QTest::newRow("a settled net 30 order is spent")
            << "all" << QVariantList{order(1, "confirmed", "2025-01-02T10:00:00Z", 7200, {{"payment_method_type", "payment_30_days"}, paid})}
            << qint64(720000) << qint64(0) << 1 << QList<qreal>{7200};
        QTest::newRow("a received transfer is spent")
            << "all" << QVariantList{order(1, "confirmed", "2025-01-02T10:00:00Z", 310, {{"payment_received", true}})}
            << qint64(31000) << qint64(0) << 1 << QList<qreal>{310};
        QTest::newRow("a refunded payment is neither spent nor owed")
            << "all" << QVariantList{order(1, "delivered", "2025-01-02T10:00:00Z", 700, {{"payment_status", "refunded"}})}
            << qint64(0) << qint64(0) << 1 << QList<qreal>{};
        QTest::newRow("an amount that is no number counts the order, adds nothing, draws no bar")
            << "all" << QVariantList{order(1, "pending", "2025-01-02T10:00:00Z", "n/a", {paid}), order(2, "pending", "", 3, {paid})}
            << qint64(300) << qint64(0) << 2 << QList<qreal>{3};
        QTest::newRow("a chosen month leaves out undated orders")
            << "2025-01" << QVariantList{order(1, "pending", "2025-01-02T10:00:00Z", 8, {paid}), order(2, "pending", "", 3)}
            << qint64(800) << qint64(0) << 1 << QList<qreal>{8};
        QTest::newRow("no orders") << "all" << QVariantList{} << qint64(0) << qint64(0) << 0 << QList<qreal>{};
        // A delivery driver is paid apart from the goods: that money is spent too. A standard
        // shipping cost is in the order's total already and is not added again.
        const std::pair<QString, QVariant> movanta{"movanta", true}, driverPaid{"shipping_payment_status", "paid"};
        QTest::newRow("shipping paid to a driver is spent")
            << "all"
            << QVariantList{order(1, "delivered", "2025-01-02T10:00:00Z", 500, {paid, movanta, driverPaid, {"shipping_cost", 120}}),
                            order(2, "delivered", "2025-01-03T10:00:00Z", 80, {paid, {"movanta", false}, driverPaid, {"shipping_cost", 9}})}
            << qint64(70000) << qint64(0) << 2 << QList<qreal>{80, 620};
        QTest::newRow("a driver paid for goods still owed")
            << "all"
            << QVariantList{order(1, "confirmed", "2025-01-02T10:00:00Z", 7200,
                                  {{"payment_method_type", "payment_30_days"}, movanta, driverPaid, {"shipping_cost", 120}})}
            << qint64(12000) << qint64(720000) << 1 << QList<qreal>{120};
        QTest::newRow("a driver not paid yet")
            << "all"
            << QVariantList{order(1, "delivered", "2025-01-02T10:00:00Z", 500, {paid, movanta, {"shipping_payment_status", "pending"}, {"shipping_cost", 120}})}
            << qint64(50000) << qint64(0) << 1 << QList<qreal>{500};
        // The total is the sum of what the cards show: $525.00 and $40.15 (a stored 40.145 reads as
        // the cent above), $565.15, where adding the reals gave 565.14499… and read $565.14. The
        // bars stand at those cents too.
        QTest::newRow("amounts off the cent add as the cards show them")
            << "all"
            << QVariantList{order(1, "delivered", "2025-01-02T10:00:00Z", 525, {paid}), order(2, "pending", "2025-01-03T10:00:00Z", 40.145, {paid})}
            << qint64(56515) << qint64(0) << 2 << QList<qreal>{40.15, 525};   // the newest first
    }
    void statistics() {
        QFETCH(QString, month);
        QFETCH(QVariantList, replied);
        const QList<orders::OrderRecord> listed = recs(replied);
        QFETCH(qint64, spentCents);
        QFETCH(qint64, owedCents);
        QFETCH(int, count);
        QFETCH(QList<qreal>, bars);
        hometest::HomeFixture f;
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC); });
        f.state->orders.chooseOrdersMonth(month);
        const OrdersViews::MonthlyStats stats = f.state->orders.calculateMonthlyStats(listed);
        QCOMPARE(stats.totalSpent, Money::fromMinor(spentCents));
        QCOMPARE(stats.totalOrders, count);
        const OrdersSpending spending = ordersSpending(f.state->orders.filterOrdersByMonth(listed));
        QCOMPARE(spending.spent, Money::fromMinor(spentCents));
        QCOMPARE(spending.owed, Money::fromMinor(owedCents));
        QCOMPARE(f.state->orders.ordersChartValues(listed), bars);
    }

    // The bars follow the list: its sort and its awaiting filter; the totals ignore the latter.
    void chartFollowsTheList() {
        hometest::HomeFixture f;
        const std::pair<QString, QVariant> paid{"payment_status", "paid"};
        const QList<orders::OrderRecord> listed = recs({order(1, "pending", "2025-01-02T10:00:00Z", 5, {paid}),
                                                        order(2, "delivered", "2025-01-03T10:00:00Z", 30, {paid}),
                                                        order(3, "pending", "2025-01-04T10:00:00Z", 20, {paid}),
                                                        order(4, "pending", "2025-01-05T10:00:00Z", 90)});
        f.state->orders.chooseOrdersSortOption("price_desc");
        QCOMPARE(f.state->orders.ordersChartValues(listed), (QList<qreal>{30, 20, 5}));
        f.state->orders.toggleAwaitingOnly();
        QCOMPARE(f.state->orders.ordersChartValues(listed), (QList<qreal>{20, 5}));
        QCOMPARE(f.state->orders.calculateMonthlyStats(listed).totalOrders, 4);
        // Each bar names its order as the card does: a split part by its family's number.
        f.state->orders.toggleAwaitingOnly();
        QCOMPARE(f.state->orders.ordersChartLabels(listed), (QStringList{"#2", "#3", "#1"}));
        const auto part = recs({order(7, "delivered", "2025-01-06T10:00:00Z", 12, {paid, {"parent_order_id", 2}, {"split_order_part", 2}})});
        QCOMPARE(f.state->orders.ordersChartLabels(part), QStringList{"#2.2"});
    }

    void monthNames_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("label");
        QTest::newRow("all, English") << "en" << "all" << "All Months";
        QTest::newRow("all, German") << "de" << "all" << "Alle Monate";
        QTest::newRow("a month in German") << "de" << "2025-03" << "März 2025";
        QTest::newRow("unreadable month number") << "en" << "2025-xx" << "January 2025";
        QTest::newRow("not two parts") << "en" << "2025" << "All Months";
    }
    void monthNames() {
        QFETCH(QString, language);
        QFETCH(QString, month);
        QFETCH(QString, label);
        hometest::HomeFixture f;
        AppLocalizations::setCurrentLocale(QLocale(language));
        f.state->orders.chooseOrdersMonth(month);
        const QString shown = f.state->orders.getMonthDisplayName();
        AppLocalizations::setCurrentLocale(QLocale(QStringLiteral("en")));
        QCOMPARE(shown, label);
    }

    // Opened in March 2025 the sheet offers March 2025 back to April 2024.
    void recentMonths() {
        hometest::HomeFixture f;
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 15), QTime(9, 0)); });
        const auto months = f.state->orders.recentOrderMonths();
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.first(), (std::pair<QString, QString>{"March 2025", "2025-03"}));
        QCOMPARE(months.at(3), (std::pair<QString, QString>{"December 2024", "2024-12"}));
        QCOMPARE(months.last(), (std::pair<QString, QString>{"April 2024", "2024-04"}));
    }
};

QTEST_MAIN(TestOrdersFilters)
#include "tst_orders_filters.moc"
