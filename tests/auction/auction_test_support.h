/*
 * Sets up what an auction test runs against: a fixed clock, orders, bids and auctions shaped like
 * backend replies, and a token that signs in mia, the username on the order. AuctionFixture
 * installs the block, shortens its time scale and ties the sheet's clock to its own field before a
 * sheet opens. A test then registers its replies, calls openLoaded and judges the outcome by the
 * shown view, the request counts and the last body sent. The free helpers find widgets by object
 * name and flush pending deletions first, so a replaced widget is not mistaken for its successor.
 */
#pragma once

// The order details sheet of a Movanta order with the delivery block installed, a fake backend
// for the auction routes, and helpers that find what the block draws.

#include <QLineEdit>
#include <QTest>

#include "auction/auction_section.h"
#include "order_details/order_details_modal.h"
#include "kit/nuvex_switch.h"
#include "orderdetails/order_details_test_support.h"
#include "services/api_service.h"

namespace auctiontest {

using odtest::api;
using odtest::click;
using hometest::obj;
using Reply = FakeHttpServer::Reply;

inline const QDateTime kNow = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
inline QString iso(qint64 secondsFromNow) { return kNow.addSecs(secondsFromNow).toString(Qt::ISODate); }

// Extras are inserted after the defaults, so a repeated key replaces the default: {"username",
// "x"} would turn the order into someone else's.
inline QVariantMap movantaOrder(std::initializer_list<std::pair<QString, QVariant>> extra = {}) {
    QVariantMap o = odtest::order(5, "confirmed", {{"movanta", 1}, {"username", "mia"}, {"seller_username", "sam"}});
    for (const auto& [k, v] : extra)
        o.insert(k, v);
    return o;
}

// The id is a QVariant so that tests can pass a number, a text, a fraction or nothing at all.
inline QVariantMap bid(QVariant id, double amount, std::initializer_list<std::pair<QString, QVariant>> extra = {}) {
    QVariantMap b = obj({{"id", id}, {"bid_amount", amount}, {"driver_id", 70}, {"driver_username", "lena"}});
    for (const auto& [k, v] : extra)
        b.insert(k, v);
    return b;
}

inline QVariantMap activeAuction(qint64 secondsLeft = 65) {
    return obj({{"id", 40}, {"status", "active"}, {"end_time", iso(secondsLeft)}});
}

// A token whose claims name the signed-in user, as the backend issues it.
inline QString tokenFor(const QString& username) {
    // The name is spliced in without JSON escaping, so it must hold no quote or backslash.
    const QByteArray claims = QByteArray("{\"username\":\"") + username.toUtf8() + "\"}";
    return QStringLiteral("e30.") + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

struct AuctionFixture : odtest::DetailsFixture {
    AuctionFixture() {
        AuctionSection::install();
        AuctionSection::setTimeScaleForTesting(0.01);
        OrderDetailsModalState::setClockForTesting([this] { return clock; });
        ApiService::setAccessToken(tokenFor(QStringLiteral("mia")));
    }
    // The time scale is static and would otherwise carry over into the next test.
    ~AuctionFixture() { AuctionSection::setTimeScaleForTesting(1.0); }

    QDateTime clock = kNow;

    void serveAuction(const QVariantMap& reply, qint64 orderId = 5) {
        api.server.on("GET", auctionPath(orderId), Reply::json(200, reply));
    }
    static QString auctionPath(qint64 orderId = 5) { return odtest::api(QStringLiteral("/orders/%1/auction").arg(orderId)); }
    // Opens the sheet and waits until the block has loaded.
    OrderDetailsModalState* openLoaded(const QVariantMap& o, const QString& numberFormat = QStringLiteral("en")) {
        OrderDetailsModalState* sheet = open(o, {}, numberFormat);
        // Both conditions are needed, since the loading flag can still be false before the request
        // goes out. A timeout is not reported here, so callers check the view themselves.
        if (sheet)
            (void)QTest::qWaitFor([&] { return count("GET", auctionPath()) > 0 && !sheet->bidding().isLoadingAuction; }, 5000);
        return sheet;
    }
    // The object name of the view the block shows.
    static QString viewName(OrderDetailsModalState* sheet) {
        QWidget* slot = sheet->findChild<QWidget*>(QStringLiteral("driverAuctionSlot"));
        if (!slot)
            return QStringLiteral("(no block)");
        for (const char* name : {"auctionLoadingView", "auctionChoosingView", "auctionLockedView", "auctionActiveView", "auctionCompletedView",
                                 "auctionExpiredView", "auctionLoadFailureView"})
            for (QWidget* w : slot->findChildren<QWidget*>(QLatin1String(name)))
                if (!w->isHidden())
                    return QLatin1String(name);
        // Empty means the block exists but shows none of the known views, unlike "(no block)".
        return QString();
    }
    QVariantMap lastBody(const QByteArray& method, const QString& path) const {
        QVariantMap body;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == path)
                body = r.json().toMap();
        return body;
    }
};

// Redraws replace their widgets later; the ones on their way out must not be found.
inline void settle() {
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions posted at this loop level alone, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename T = QWidget>
T* child(QWidget* in, const QString& name) {
    settle();
    if (!in)
        return nullptr;
    // isHidden is true just for widgets hidden themselves, so a child of a parent not yet shown is
    // still found.
    for (T* w : in->findChildren<T*>(name))
        if (!w->isHidden())
            return w;
    return nullptr;
}

inline NuvexButton* button(QWidget* in, const QString& name) { return child<NuvexButton>(in, name); }

// Types into the text field of that name (its editor gets the keys).
inline void typeInto(QWidget* in, const QString& name, const QString& text) {
    QWidget* field = child<QWidget>(in, name);
    // A failed check leaves this helper, not the calling test, which runs on with the failure
    // recorded.
    QVERIFY2(field, qPrintable(name));
    QLineEdit* edit = field->findChild<QLineEdit*>();
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    // Clearing by key press sends the edit through the same input handling as typing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

inline void toggleRule(QWidget* in, const QString& ruleName) {
    QWidget* rule = child<QWidget>(in, ruleName);
    QVERIFY2(rule, qPrintable(ruleName));
    click(rule->findChild<NuvexSwitch*>());
}

}  // namespace auctiontest
