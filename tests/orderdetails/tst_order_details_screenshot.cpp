// Screenshots of the order details sheet: a delivered order waiting for the hand-over and a pending
// bank-transfer order, each light and dark.

#include <QDir>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "order_details_test_support.h"

using namespace odtest;

namespace {
// The check-in status with a security code brings up the hand-over blocks, and the waiting keys
// add the charges card, so the scrolled shots further down have both to show.
QVariantMap handOverOrder() {
    return order(4821, "buyer_check_in",
                 {{"movanta", 1},
                  {"security_code", "7391"},
                  {"payment_received", true},
                  {"payment_method_type", "card"},
                  {"buyer_waiting_charges", 12.5},
                  {"buyer_waiting_seconds", 1500},
                  {"waiting_rate_per_hour", 30},
                  {"driver_id", 12}});
}

QVariantMap deliveredOrder() {
    return order(3310, "delivered",
                 {{"movanta", 1},
                  {"payment_received", true},
                  {"payment_method_type", "card"},
                  {"received_date", "2025-03-07T16:20:00"},
                  {"items", QVariantList{obj({{"name", "Winter Wheat"}, {"quantity", 12}, {"unit", "t"}, {"price", 4200}}),
                                         obj({{"name", "Spring Barley"}, {"quantity", 4}, {"unit", "t"}, {"price", 1320}})}},
                  {"total_amount", 5520}});
}

// The order date is taken from the real clock, 30 hours back, so the picture shows the same
// deadline stage on whatever day it is taken: 48 hours to pay less 30 leaves 18.
QVariantMap pendingTransferOrder() {
    return order(1207, "awaiting",
                 {{"payment_method_type", "sepa"},
                  {"order_date", QDateTime::currentDateTime().addSecs(-30 * 3600).toString(Qt::ISODate)},
                  {"sepa_details", obj({{"virtual_iban", "DE89 3704 0044 0532 0130 00"}, {"bic", "COBADEFFXXX"}, {"account_holder", "Granivo Escrow"}})}});
}

// A failing QVERIFY in here marks the running test as failed but returns only from this helper, so
// the caller goes on with its next line. grab() renders the widget itself and needs no screen
// capture.
void shoot(QWidget* window, const QString& name) {
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    const QImage image = window->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}
}  // namespace

class TestOrderDetailsScreenshot : public QObject {
    Q_OBJECT

private slots:
    void sheets_data() {
        // The values streamed into a row must follow the order and types of these columns, since
        // sheets() fetches them by name and type.
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("scroll");
        QTest::newRow("delivered light") << deliveredOrder() << false << "order_details_delivered_light" << 0;
        QTest::newRow("delivered dark") << deliveredOrder() << true << "order_details_delivered_dark" << 0;
        QTest::newRow("hand-over dark") << handOverOrder() << true << "order_details_handover_dark" << 0;
        QTest::newRow("hand-over code") << handOverOrder() << false << "order_details_handover_code_light" << 420;
        QTest::newRow("hand-over lower part") << handOverOrder() << false << "order_details_handover_lower_light" << 900;
        QTest::newRow("pending light") << pendingTransferOrder() << false << "order_details_pending_light" << 0;
        QTest::newRow("pending dark") << pendingTransferOrder() << true << "order_details_pending_dark" << 0;
    }
    void sheets() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(bool, dark);
        QFETCH(QString, name);
        QFETCH(int, scroll);
        // The look is set before the fixture builds any widget, so the sheet is created in it. The
        // theme brightness and the application palette are separate settings and both have to
        // follow the row.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QApplication::setPalette(NuvexTheme::palette(dark ? NuvexBrightness::Dark : NuvexBrightness::Light));
        DetailsFixture f;
        f.serveOrder(shownOrder);
        OrderDetailsModalState* sheet = f.open(shownOrder);
        QVERIFY(sheet);
        // The sheet reloads the order after opening. Waiting for that request, then a little for
        // its reply to be drawn, keeps a late redraw out of the picture.
        QTRY_COMPARE(f.count("GET", api("/orders/") + shownOrder.value("id").toString()), 1);
        QTest::qWait(50);
        // Scrolling comes after the reload, once the content has its height. QScrollBar limits the
        // value to its range, so 900 on a shorter sheet simply lands at the end.
        if (scroll > 0)
            sheet->findChild<QScrollArea*>("orderDetailsScroll")->verticalScrollBar()->setValue(scroll);
        QTest::qWait(30);
        shoot(f.window.get(), name);
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    void paymentSheet() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(pendingTransferOrder());
        // Called directly instead of through a tap on the payment row, so this shot does not
        // depend on that row. The order is the pending transfer.
        sheet->showPaymentSheet(false);
        QVERIFY(f.find("paymentSheet"));
        QTest::qWait(50);
        shoot(f.window.get(), "order_details_payment_sheet_light");
    }
};

QTEST_MAIN(TestOrderDetailsScreenshot)
#include "tst_order_details_screenshot.moc"
