/*
 * Extends the checkout fixture so that a test can pay by bank transfer or net terms without a real
 * backend. On construction it freezes both order clocks at one moment, shortens delays and
 * registers default replies; on destruction it restores the clocks and the delay scale. After a
 * checkout, a test can read back the order requests that were sent or save a picture of the
 * window.
 */
#pragma once

// The checkout in a real home page's panel against a fake backend, with the routes of bank
// transfers and net terms.

#include <QDir>
#include <QTest>

#include "checkout/checkout_test_support.h"
#include "bank_transfer/bank_transfer_orders.h"
#include "bank_transfer/bank_transfer_sheet.h"
#include "net_terms/business_details.h"
#include "net_terms/net_terms_orders.h"
#include "net_terms/net_terms_sheet.h"

namespace nettest {

using namespace checkouttest;

inline const QString kAccount = QStringLiteral("000123456789");
inline const QString kRouting = QStringLiteral("110000000");
inline const QString kIban = QStringLiteral("DE89370400440532013000");

// A fixed "now" for the due dates.
inline QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30, 125)); }

struct NetFixture : CheckoutFixture {
    NetFixture() {
        // A twentieth of the normal delay; the destructor puts it back to 1.0 because the setting
        // outlives the fixture.
        business_details::setDelayScaleForTesting(0.05);
        bank_transfer::setClockForTesting(fixedNow);
        net_terms_orders::setClockForTesting(fixedNow);
        serveVirtualAccount(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}}));
        serveUsage(0);
        api.server.on("POST", checkouttest::api("/stripe/schedule-payment-reminder"), Reply::json(200, obj({{"success", true}})));
    }
    ~NetFixture() {
        business_details::setDelayScaleForTesting(1.0);
        bank_transfer::setClockForTesting({});
        net_terms_orders::setClockForTesting({});
    }
    void serveVirtualAccount(const QVariantMap& reply, int status = 200) {
        api.server.on("POST", checkouttest::api("/stripe/generate-virtual-account"), Reply::json(status, reply));
    }
    // The limit stays at 75000, so a usage of 74000 leaves 1000 for the order under test.
    void serveUsage(double usage) {
        api.server.on("GET", checkouttest::api("/stripe/monthly-payment-terms-usage"),
                      Reply::json(200, obj({{"success", true}, {"total_usage", usage}, {"limit", 75000.0}})));
    }
    QList<QVariantMap> orderBodies() const {
        QList<QVariantMap> out;
        for (const Request& r : bodiesOf("POST", "/orders/create"))
            out.append(r.jsonObject());
        return out;
    }
    void saveShot(const QString& file) {
        // qWait keeps the event loop running, so pending layout and painting can finish before the
        // grab.
        QTest::qWait(120);
        const QImage shot = window->grab().toImage();
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
    }
};

}  // namespace nettest
