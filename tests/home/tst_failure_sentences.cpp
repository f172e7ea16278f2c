// One sentence per kind of failure, the same on every screen: the feed, the cart, the orders and
// the conversations each load against a backend that fails in one way, and each says the one
// sentence of that kind in the place of what it would show, with a retry beside it.

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "home_test_support.h"
#include "orders/orders_views.h"
#include "services/load_failure.h"
#include "l10n/app_localizations.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {

// Seven ways to fail that give six kinds of sentence: NotJson and WrongShape both count as
// unreadable in kindOf. A new value needs a case in kindOf, inject and faultName, and a place in
// the list of the data function, or no row runs it.
enum class Fault { NotJson, WrongShape, TimedOut, NoConnection, ServerError, Busy, SignedOut };
enum class Screen { Feed, Cart, Orders, Messages };

struct Route {
    QByteArray method;
    QString path;
};

// The request whose answer decides what the screen shows; inject overrides this one route and
// leaves the others as they were. The path must match what the screen asks for, or the fault never
// reaches it.
Route routeOf(Screen screen) {
    switch (screen) {
    case Screen::Feed:
        return {"GET", QStringLiteral("/api/products")};
    case Screen::Cart:
        return {"GET", QStringLiteral("/api/cart")};
    case Screen::Orders:
        return {"GET", QStringLiteral("/api/orders")};
    case Screen::Messages:
        break;
    }
    return {"GET", QStringLiteral("/api/messages/conversations")};
}

// The expected side of the test: which kind of failure the program should make of each fault.
// Refused and Other are never returned, so oneSentencePerKind only checks that their sentences
// stay away.
failures::Kind kindOf(Fault fault) {
    switch (fault) {
    case Fault::NotJson:
    case Fault::WrongShape:
        return failures::Kind::Unreadable;
    case Fault::TimedOut:
        return failures::Kind::TimedOut;
    case Fault::NoConnection:
        return failures::Kind::Unreachable;
    case Fault::ServerError:
        return failures::Kind::ServerError;
    case Fault::Busy:
        return failures::Kind::RateLimited;
    case Fault::SignedOut:
        break;
    }
    return failures::Kind::SignedOut;
}

// Call it after the sign-in and before open: the sign-in needs a working server, and the screen's
// load must already meet the fault.
void inject(HomeFixture& f, Screen screen, Fault fault) {
    const Route route = routeOf(screen);
    switch (fault) {
    case Fault::NotJson:
        // The status is 200, so only the body can give the failure away.
        f.api.server.on(route.method, route.path, Reply::raw(200, "<html><body>Bad gateway</body></html>"));
        break;
    case Fault::WrongShape:
        // Valid JSON without the list the screen needs. The expected kind is Unreadable, not
        // Refused, although success is false.
        f.api.server.on(route.method, route.path, Reply::json(200, obj({{"success", false}})));
        break;
    case Fault::TimedOut:
        // Past the request's own time limit (scaled down by the fixture).
        f.api.server.on(route.method, route.path, Reply::json(200, obj({{"success", true}})).delayed(8000));
        break;
    case Fault::NoConnection:
        // Unlike the other faults this one is not tied to the route: the whole client is pointed
        // at an origin that takes no connection, so whatever is requested from here on fails too.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + QStringLiteral("/api"));
        break;
    case Fault::ServerError:
        // With an empty body the status alone has to lead to the sentence.
        f.api.server.on(route.method, route.path, Reply::raw(500, QByteArray()));
        break;
    case Fault::Busy:
        // The test waits for the program's own sentence for this kind; the server's message here
        // is not what it looks for.
        f.api.server.on(route.method, route.path, Reply::json(429, obj({{"message", "Too many requests"}})));
        break;
    case Fault::SignedOut:
        f.api.server.on(route.method, route.path, Reply::json(401, obj({{"message", "Unauthorized"}})));
        break;
    }
}

// Only starts the load and does not wait for the reply, so the caller has to poll for the result.
void open(HomeFixture& f, Screen screen) {
    switch (screen) {
    case Screen::Feed:
        f.state->loadProducts(true);
        break;
    case Screen::Cart:
        f.state->showCartModal();
        break;
    case Screen::Orders:
        f.state->selectSidebarEntry(1);
        break;
    case Screen::Messages:
        f.state->selectSidebarEntry(2);
        break;
    }
}

// Every text the window shows: its labels, the names of what it paints, and the banners it raised.
QStringList shownTexts(HomeFixture& f) {
    // Starts from the log and not from the banner on screen, so a banner that has already gone
    // still counts, also one raised before the fault was set.
    QStringList out = f.banners.messages;
    for (QWidget* w : f.window->findChildren<QWidget*>()) {
        // A widget inside a hidden parent is not visible either, so texts left on covered-up pages
        // of this kind are not counted.
        if (!w->isVisible())
            continue;
        // A label's text may come in again through its accessible name; the duplicate is harmless,
        // as callers only ask whether a text is in the list.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
            out << label->text();
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w))
            for (QAccessible::Text text : {QAccessible::Name, QAccessible::Description})
                if (const QString said = face->text(text); !said.isEmpty())
                    out << said;
    }
    return out;
}

// Looks through the whole window for a visible button with either wording, and does not check
// which screen the button belongs to.
bool retryShown(HomeFixture& f) {
    const AppLocalizations& l10n = AppLocalizations::current();
    for (QWidget* w : f.window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        // The role is checked first, so a plain label reading the same as the button does not pass
        // for a retry.
        if (face && face->role() == QAccessible::Button) {
            const QString name = face->text(QAccessible::Name);
            if (name == l10n.retry() || name == l10n.tryAgain())
                return true;
        }
    }
    return false;
}

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::NotJson: return "not JSON";
    case Fault::WrongShape: return "wrong shape";
    case Fault::TimedOut: return "time-out";
    case Fault::NoConnection: return "no connection";
    case Fault::ServerError: return "server error";
    case Fault::Busy: return "busy";
    case Fault::SignedOut: return "signed out";
    }
    return "";
}

const char* screenName(Screen screen) {
    switch (screen) {
    case Screen::Feed: return "feed";
    case Screen::Cart: return "cart";
    case Screen::Orders: return "orders";
    case Screen::Messages: return "messages";
    }
    return "";
}

}  // namespace

// QVariant carries the test's columns, so both enums must be known to the meta-type system; the
// macro has to stand outside the namespace.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Screen)

class TestFailureSentences : public QObject {
    Q_OBJECT

    int m_ordersPause = 0;

private slots:
    // The orders' second try after a rate limit comes at once.
    void init() { m_ordersPause = std::exchange(OrdersViews::ordersRetryAfterRateLimitMs(), 0); }
    // Qt Test runs this after each data row, failed ones too, so the pause of zero never leaks
    // into another test.
    void cleanup() { OrdersViews::ordersRetryAfterRateLimitMs() = m_ordersPause; }

    // The kinds' sentences are told apart: no two kinds share one.
    void kindsHaveTheirOwnSentence() {
        const AppLocalizations en;
        QSet<QString> seen;
        for (failures::Kind kind : {failures::Kind::Unreachable, failures::Kind::TimedOut, failures::Kind::RateLimited,
                                    failures::Kind::ServerError, failures::Kind::Unreadable, failures::Kind::Refused,
                                    failures::Kind::SignedOut, failures::Kind::Other}) {
            // The sentence is looked up before it is added; the other way round each would find
            // itself.
            const QString sentence = failures::sentence(kind, en);
            QVERIFY(!sentence.isEmpty());
            QVERIFY2(!seen.contains(sentence), qPrintable(sentence));
            seen << sentence;
        }
    }

    // Four screens by seven faults make 28 rows; one is left out for the feed and two for
    // time-outs, which leaves 25.
    void oneSentencePerKind_data() {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<Fault>("fault");
        for (Screen screen : {Screen::Feed, Screen::Cart, Screen::Orders, Screen::Messages}) {
            for (Fault fault : {Fault::NotJson, Fault::WrongShape, Fault::TimedOut, Fault::NoConnection,
                                Fault::ServerError, Fault::Busy, Fault::SignedOut}) {
                // The catalogue is public: it has no session to lose. The cart and the orders
                // wait as long as the connection lives.
                if (screen == Screen::Feed && fault == Fault::SignedOut)
                    continue;
                if ((screen == Screen::Cart || screen == Screen::Orders) && fault == Fault::TimedOut)
                    continue;
                QTest::addRow("%s, %s", screenName(screen), faultName(fault)) << screen << fault;
            }
        }
    }
    void oneSentencePerKind() {
        QFETCH(Screen, screen);
        QFETCH(Fault, fault);
        HomeFixture f;
        // The feed's own load and the cart count are answered before the fault is set.
        f.api.server.on("GET", QStringLiteral("/api/products"), Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        signedInOnHome(f);
        // Shortened only after the sign-in, which keeps its normal limits. At this scale a request
        // limit below 160 s ends before the delayed answer comes (160 s × 0.05 = 8 s).
        ApiService::setTimeoutScaleForTesting(0.05);

        inject(f, screen, fault);
        open(f, screen);
        const QString sentence = failures::sentence(kindOf(fault));
        // The texts are gathered afresh at each poll, and a text must equal the sentence as a
        // whole. The 15 s leave room for the 8 s delay of the time-out rows.
        QTRY_VERIFY2_WITH_TIMEOUT(shownTexts(f).contains(sentence), qPrintable(shownTexts(f).join(QStringLiteral(" | "))), 15000);
        // No other kind's sentence beside it.
        for (failures::Kind other : {failures::Kind::Unreachable, failures::Kind::TimedOut, failures::Kind::RateLimited,
                                     failures::Kind::ServerError, failures::Kind::Unreadable, failures::Kind::Refused,
                                     failures::Kind::SignedOut, failures::Kind::Other})
            if (other != kindOf(fault))
                QVERIFY2(!shownTexts(f).contains(failures::sentence(other)), qPrintable(failures::sentence(other)));
        // Checked once without polling: the retry must already be there when the sentence is.
        QVERIFY(retryShown(f));
    }
};

QTEST_MAIN(TestFailureSentences)
#include "tst_failure_sentences.moc"
