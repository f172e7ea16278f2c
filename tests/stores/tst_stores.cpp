// The cart, favourites, orders, session and display-settings stores: what each change leaves, which ids (or keys)
// it tells, that a change to nothing new tells nothing, and which store is the current one.
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include "cart/values/cart_store.h"
#include "services/favourites_store.h"
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"
#include "services/display_settings.h"
#include "signin/values/session_store.h"

using favourites::FollowedSeller;
using SessionEdits = QList<std::function<void(SignInSession&)>>;
// Registers the list of edits with Qt's meta-type system, through which test columns and QFETCH
// pass their values. The macro specializes a Qt template, so it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(SessionEdits)

namespace {
// A seller record as the server would send it. The bio key is left out when empty, so
// seller("hof") and seller("hof", "Apples") differ in that one key.
QVariantMap seller(const QString& username, const QString& bio = {}) {
    QVariantMap m{{"username", username}};
    if (!bio.isEmpty())
        m.insert("bio", bio);
    return m;
}

// The names in the order the store holds them, so a comparison with a list checks the order too.
QStringList usernames(const FavouritesStore& store) {
    QStringList names;
    for (const FollowedSeller& s : store.sellers())
        names << s.username;
    return names;
}

// One operation on the favourite products: "+7" adds 7, "-7" removes it, "=1,2" puts the list.
void apply(FavouritesStore& store, const QString& op) {
    if (op.startsWith('=')) {
        QList<qint64> ids;
        // Skipping empty parts makes "=" an empty list; without it the empty part would be read as
        // product 0.
        for (const QString& part : op.mid(1).split(',', Qt::SkipEmptyParts))
            ids << part.toLongLong();
        store.replaceProducts(ids);
    } else {
        // mid(1) cuts the sign off before the number is read, so "-7" means a removal of product 7
        // and not the id -7.
        store.setFavourite(op.mid(1).toLongLong(), op.startsWith('+'));
    }
}
// The ids as a set, in which order and repeats are lost. Skipping empty parts makes an empty text
// an empty set rather than a set holding one empty id.
QSet<QString> idSet(const QString& text) {
    const QStringList parts = text.split(',', Qt::SkipEmptyParts);
    return QSet<QString>(parts.begin(), parts.end());
}

// "3x2" is a line of product 3 (variant 0) at quantity 2; "3x?" one whose quantity cannot be read.
cart::CartLine cartLine(const QString& text) {
    const QStringList parts = text.split('x');
    cart::CartLine line;
    line.productId = parts.value(0).toLongLong();
    line.name = QStringLiteral("Product ") + parts.value(0);
    // The same price for every line, and a name made from the id, so that two lines of one product
    // can differ in nothing but their quantity.
    line.unitPrice = Money::fromMinor(250);
    // For "?" the quantity is not assigned and the optional stays empty, which is how a line with
    // an unreadable quantity is held.
    if (parts.value(1) != QLatin1String("?"))
        line.quantity = parts.value(1).toDouble();
    return line;
}
cart::CartLines linesOf(const QString& text) {
    cart::CartLines lines;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        lines << cartLine(part);
    return lines;
}
QString cartText(const cart::CartLines& lines) {
    QStringList parts;
    for (const cart::CartLine& l : lines)
        parts << QString::number(l.productId) + 'x' + (l.quantity ? QString::number(*l.quantity) : QStringLiteral("?"));
    return parts.join(',');
}
// One change the server took: "=3x2,4x1" the lines of a reply, "+3x1" an added line, "~3x4" a new
// quantity of 3, "-3" its removal, "0" an emptied cart.
void applyToCart(CartStore& store, const QString& op) {
    // The first character picks the change and the rest is its argument. The op must not be empty,
    // since at(0) needs a character.
    const QString rest = op.mid(1);
    switch (op.at(0).toLatin1()) {
    case '=': store.setLines(linesOf(rest)); break;
    case '+': store.addLine(cartLine(rest)); break;
    // For "~3x4" the part before the x gives product 3 and the part after it quantity 4. Variant 0
    // completes the id to "3/0", the same variant the lines from cartLine() have.
    case '~': store.updateQuantity(cart::CartLine::idOf(rest.section('x', 0, 0).toLongLong(), 0), rest.section('x', 1).toDouble()); break;
    case '-': store.removeLine(cart::CartLine::idOf(rest.toLongLong(), 0)); break;
    default: store.clearLines(); break;
    }
}

// A finished, successful orders reply with no orders in it. The coroutine awaits nothing, so the
// requests built from it need no server.
QCoro::Task<orders::ListReply> answered() {
    co_return orders::ListReply::read(QVariantMap{{"success", true}, {"orders", QVariantList{}}});
}
}  // namespace

// Most tests here follow one path: a store is made, a QSignalSpy listens to its change signal, the
// row's changes are applied, and both the final content and the recorded signals are compared. The
// column "told" has one entry per signal, so a missing, extra or merged signal fails as surely as
// a wrong id.
class TstStores : public QObject {
    Q_OBJECT
private slots:
    void cartCount_data() {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("told");
        QTest::newRow("none set") << QList<int>{} << 0 << QList<int>{};
        QTest::newRow("one count") << QList<int>{3} << 3 << QList<int>{3};
        QTest::newRow("the same again tells nothing") << QList<int>{3, 3} << 3 << QList<int>{3};
        // The signal carries the new count, not the difference: 2, 5 and then 0.
        QTest::newRow("up and back to none") << QList<int>{2, 5, 0} << 0 << QList<int>{2, 5, 0};
        // The negative count is taken as 0, and as a new store already counts 0, no signal
        // follows.
        QTest::newRow("a negative count is none") << QList<int>{-4} << 0 << QList<int>{};
    }
    void cartCount() {
        QFETCH(QList<int>, counts);
        CartStore store;
        QSignalSpy spy(&store, &CartStore::countChanged);
        for (int n : counts)
            store.setCount(n);
        QTEST(store.count(), "count");
        QList<int> told;
        // A spy entry is the argument list of one signal; its first argument is the count.
        for (const QList<QVariant>& call : spy)
            told << call.first().toInt();
        QTEST(told, "told");
    }

    // The lines the store holds after the server's answers, and which line ids each change told.
    void cartLines_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("told");
        // Line ids are product and variant with a slash between, so "3x2" is told as "3/0". One
        // signal names all the lines of a reply together.
        QTest::newRow("a reply") << QStringList{"=3x2,4x1"} << "3x2,4x1" << QStringList{"3/0,4/0"};
        QTest::newRow("the same reply again tells nothing") << QStringList{"=3x2,4x1", "=3x2,4x1"} << "3x2,4x1"
                                                            << QStringList{"3/0,4/0"};
        QTest::newRow("a reply tells the line that changed") << QStringList{"=3x2,4x1", "=3x2,4x5"} << "3x2,4x5"
                                                             << QStringList{"3/0,4/0", "4/0"};
        QTest::newRow("a reply tells who came and went") << QStringList{"=3x2,4x1", "=4x1,5x1"} << "4x1,5x1"
                                                         << QStringList{"3/0,4/0", "3/0,5/0"};
        // Here the same two lines come back in another order. Both have moved, so both are named,
        // in their new order.
        QTest::newRow("a new order tells the lines that moved") << QStringList{"=3x2,4x1", "=4x1,3x2"} << "4x1,3x2"
                                                                << QStringList{"3/0,4/0", "4/0,3/0"};
        QTest::newRow("a quantity tells its line") << QStringList{"=3x2,4x1", "~4x2.5"} << "3x2,4x2.5"
                                                   << QStringList{"3/0,4/0", "4/0"};
        QTest::newRow("the same quantity tells nothing") << QStringList{"=3x2", "~3x2"} << "3x2" << QStringList{"3/0"};
        // Product 9 has no line and quantity 0 is no quantity, so both updates leave the cart as
        // it was and tell nothing. A line is taken out by a removal, not by setting it to zero.
        QTest::newRow("a quantity of a line not held, or of none, changes nothing")
            << QStringList{"=3x2", "~9x1", "~3x0"} << "3x2" << QStringList{"3/0"};
        // An empty quantity differs from 1, so the update counts as a change and names the line a
        // second time.
        QTest::newRow("a quantity read again after an unreadable one") << QStringList{"=3x?", "~3x1"} << "3x1"
                                                                       << QStringList{"3/0", "3/0"};
        // Until a reply has set the lines, the store does not know what the cart holds. A single
        // added line would look like the whole cart, so it is dropped without a signal.
        QTest::newRow("no line is added to a cart not read yet") << QStringList{"+4x1"} << "" << QStringList{};
        QTest::newRow("an added line at the end") << QStringList{"=3x2", "+4x1"} << "3x2,4x1" << QStringList{"3/0", "4/0"};
        // The quantities are summed in the line that is there: 2 + 1.5 = 3.5. No second line with
        // the same id appears.
        QTest::newRow("an added line of one held adds its quantity") << QStringList{"=3x2", "+3x1.5"} << "3x3.5"
                                                                     << QStringList{"3/0", "3/0"};
        QTest::newRow("a removal tells its line") << QStringList{"=3x2,4x1", "-3"} << "4x1" << QStringList{"3/0,4/0", "3/0"};
        QTest::newRow("removing a line not held tells nothing") << QStringList{"=3x2", "-9"} << "3x2" << QStringList{"3/0"};
        // The first emptying names both lines in one signal. The second finds nothing to remove
        // and stays silent, hence two entries for three changes.
        QTest::newRow("emptied tells every line once") << QStringList{"=3x2,4x1", "0", "0"} << ""
                                                       << QStringList{"3/0,4/0", "3/0,4/0"};
    }
    void cartLines() {
        QFETCH(QStringList, ops);
        CartStore store;
        QSignalSpy spy(&store, &CartStore::linesChanged);
        for (const QString& op : ops)
            applyToCart(store, op);
        QTEST(cartText(store.lines()), "lines");
        QStringList told;
        for (const QList<QVariant>& call : spy)
            told << call.first().toStringList().join(',');
        QTEST(told, "told");
        // This compares addresses, not contents: line() has to point at the element the store
        // itself holds and not at a copy of it.
        for (const cart::CartLine& line : store.lines())
            QCOMPARE(store.line(line.id()), &line);
        // An id the store does not hold gives a null pointer, so callers have to test the result
        // before using it.
        QVERIFY(!store.line(QStringLiteral("9/0")));
    }

    // A buyer who signs out leaves no count and no lines, and no cart a later add could join.
    void cartCleared() {
        CartStore store;
        store.setCount(3);
        store.setLines(linesOf("3x2"));
        // The spy starts after the cart is filled, so the one signal counted below belongs to
        // clear().
        QSignalSpy lines(&store, &CartStore::linesChanged);
        store.clear();
        QCOMPARE(store.count(), 0);
        QVERIFY(store.lines().isEmpty());
        QCOMPARE(lines.count(), 1);
        // After clear() the cart counts as not read yet, just as in a new store. The added line is
        // dropped and the number of signals stays at 1.
        store.addLine(cartLine("4x1"));
        QVERIFY(store.lines().isEmpty());
        QCOMPARE(lines.count(), 1);
    }

    void favouriteProducts_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QList<QList<qint64>>>("told");
        QTest::newRow("add one") << QStringList{"+7"} << QList<qint64>{7} << QList<QList<qint64>>{{7}};
        QTest::newRow("add twice tells once") << QStringList{"+7", "+7"} << QList<qint64>{7} << QList<QList<qint64>>{{7}};
        QTest::newRow("remove one not held") << QStringList{"-7"} << QList<qint64>{} << QList<QList<qint64>>{};
        QTest::newRow("added at the end") << QStringList{"+7", "+3"} << QList<qint64>{7, 3}
                                          << QList<QList<qint64>>{{7}, {3}};
        // From 1,2 to 2,3 the signal names 3, which came, before 1, which went. Product 2 stays
        // and is not named.
        QTest::newRow("a load tells who came and went") << QStringList{"=1,2", "=2,3"} << QList<qint64>{2, 3}
                                                        << QList<QList<qint64>>{{1, 2}, {3, 1}};
        QTest::newRow("the same load tells nothing") << QStringList{"=1,2", "=1,2"} << QList<qint64>{1, 2}
                                                     << QList<QList<qint64>>{{1, 2}};
        // A changed order is still a change, so a signal comes, but its list is empty because no
        // product came or went. The cart's signal names the moved lines in such a case.
        QTest::newRow("a new order names no product") << QStringList{"=1,2", "=2,1"} << QList<qint64>{2, 1}
                                                      << QList<QList<qint64>>{{1, 2}, {}};
    }
    void favouriteProducts() {
        QFETCH(QStringList, ops);
        FavouritesStore store;
        QSignalSpy spy(&store, &FavouritesStore::productsChanged);
        for (const QString& op : ops)
            apply(store, op);
        QTEST(store.productIds(), "ids");
        QList<QList<qint64>> told;
        for (const QList<QVariant>& call : spy)
            told << call.first().value<QList<qint64>>();
        QTEST(told, "told");
    }

    void serverKnowledge() {
        FavouritesStore store;
        // The answer has three states: held, not held and unknown. A new store knows nothing, so
        // the optional is empty.
        QVERIFY(!store.serverHolds(5));
        store.setServerHoldsExactly({5, 6});
        // The fallback is the opposite of what is expected, so an unknown answer fails the check
        // instead of passing as the right one. The check for false below does the same with true.
        QCOMPARE(store.serverHolds(5).value_or(false), true);
        store.setServerHolds(5, false);
        QCOMPARE(store.serverHolds(5).value_or(true), false);
        // Forgetting is not the same as "not held": product 6 goes back to unknown.
        store.forgetServer(6);
        QVERIFY(!store.serverHolds(6));
        // The exact set replaces all that was known before. Product 5, known as not held until
        // now, is outside the new set and reads as unknown, not as false.
        store.setServerHoldsExactly({9});
        QVERIFY(!store.serverHolds(5));
        // What the server holds is no favourite of the buyer's on this device yet.
        QVERIFY(store.productIds().isEmpty());
    }

    void followedSellers_data() {
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<QString>("removed");   // removed after the replace, when set
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("told");   // of the last change
        QTest::newRow("first list") << QVariantList{} << QVariantList{seller("hof"), seller("kai")} << "" << QStringList{"hof", "kai"}
                                    << QStringList{"hof", "kai"};
        // The newcomer "ole" is named before "hof", who is gone; "kai" is in both lists unchanged
        // and is not named.
        QTest::newRow("one goes, one comes")
            << QVariantList{seller("hof"), seller("kai")} << QVariantList{seller("kai"), seller("ole")} << ""
            << QStringList{"kai", "ole"} << QStringList{"ole", "hof"};
        // The sellers are matched by user name, and a difference in the record is a change of that
        // seller. The order and the names stay the same.
        QTest::newRow("a changed bio names that seller")
            << QVariantList{seller("hof"), seller("kai")} << QVariantList{seller("hof", "Apples"), seller("kai")} << ""
            << QStringList{"hof", "kai"} << QStringList{"hof"};
        // The second entry is a text and no map. It is skipped, and the good entry before it is
        // still kept and told.
        QTest::newRow("an entry that is no record is left out")
            << QVariantList{} << QVariantList{seller("hof"), QVariant(QStringLiteral("kai"))} << "" << QStringList{"hof"}
            << QStringList{"hof"};
        QTest::newRow("unfollow") << QVariantList{} << QVariantList{seller("hof"), seller("kai")} << "hof" << QStringList{"kai"}
                                  << QStringList{"hof"};
    }
    void followedSellers() {
        QFETCH(QVariantList, before);
        QFETCH(QVariantList, after);
        QFETCH(QString, removed);
        FavouritesStore store;
        // The starting list is put in before the spy exists, so its signal is not recorded.
        store.replaceSellers(before);
        QSignalSpy spy(&store, &FavouritesStore::sellersChanged);
        store.replaceSellers(after);
        if (!removed.isEmpty())
            store.removeSeller(removed);
        QTEST(usernames(store), "names");
        QVERIFY(!spy.isEmpty());
        // The last signal is compared. When a seller is removed as well, that is the removal's
        // signal and not the one of the replaced list.
        QTEST(spy.last().first().toStringList(), "told");
        // The device keeps each entry as it came.
        for (const FollowedSeller& s : store.sellers())
            QVERIFY(after.contains(QVariant(s.fields)));
    }

    void sellerRecord_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("bio");
        QTest::newRow("no record") << QVariant(QStringLiteral("hof")) << false << "" << "";
        // Without a name the user name is shown, so "hof" appears instead of an empty label. The
        // next row has both, and the name wins.
        QTest::newRow("user name only") << QVariant(seller("hof")) << true << "hof" << "";
        QTest::newRow("with a name and a bio")
            << QVariant(QVariantMap{{"username", "hof"}, {"name", "Hof Berg"}, {"bio", "Apples"}}) << true << "Hof Berg"
            << "Apples";
    }
    void sellerRecord() {
        QFETCH(QVariant, value);
        QFETCH(bool, read);
        const std::optional<FollowedSeller> s = FollowedSeller::read(value);
        QCOMPARE(s.has_value(), read);
        // For a value that is no record the test ends here, as the optional is empty and must not
        // be dereferenced below.
        if (!s)
            return;
        QTEST(s->shownName(), "shown");
        QTEST(s->bio, "bio");
        // The record's map is kept whole, so keys that have no field of their own are not lost.
        QCOMPARE(s->fields, value.toMap());
    }

    void accountEndClearsFavourites() {
        FavouritesStore store;
        store.replaceProducts({1, 2});
        store.setServerHoldsExactly({1, 2});
        store.replaceSellers(QVariantList{seller("hof")});
        QSignalSpy products(&store, &FavouritesStore::productsChanged);
        QSignalSpy sellers(&store, &FavouritesStore::sellersChanged);
        // One call empties the favourites, the followed sellers and the knowledge about the
        // server. Each of the two signals comes once and names all that was held, so views can
        // reset those entries.
        store.clear();
        QVERIFY(store.productIds().isEmpty());
        QVERIFY(store.sellers().isEmpty());
        // The server's state is unknown again and not "not held", so the next account does not
        // inherit an answer.
        QVERIFY(!store.serverHolds(1));
        QCOMPARE(products.size(), 1);
        QCOMPARE(products.first().first().value<QList<qint64>>(), (QList<qint64>{1, 2}));
        QCOMPARE(sellers.size(), 1);
        QCOMPARE(sellers.first().first().toStringList(), QStringList{"hof"});
    }

    void displayChange_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("currency") << "currency" << "eur" << true << QStringList{"currency"};
        QTest::newRow("date format") << "date_format" << "dd.MM.yyyy" << true << QStringList{"date_format"};
        QTest::newRow("weight unit") << "weight_unit" << "lbs" << true << QStringList{"weight_unit"};
        // A new store already holds an empty theme. The key is known, so setText() returns true,
        // but without a change there is no signal: the return value speaks of the key, not of a
        // change.
        QTest::newRow("the value it holds") << "theme" << "" << true << QStringList{};
        // An unknown key gives false and changes nothing.
        QTest::newRow("no such setting") << "accentColor" << "red" << false << QStringList{};
    }
    void displayChange() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        DisplaySettings store;
        QSignalSpy spy(&store, &DisplaySettings::changed);
        QTEST(store.setText(key, value), "known");
        QFETCH(QStringList, told);
        // A single setText() may send at most one signal, and none when nothing is expected to be
        // told.
        QCOMPARE(spy.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QCOMPARE(spy.first().first().toStringList(), told);
    }

    void displayLoad() {
        DisplaySettings store;
        // Four fields are moved away from the values a new store holds. The signal has to name
        // exactly these four, so a changed default for one of them would alter the expected list.
        DisplayValues loaded;
        loaded.numberFormat = QStringLiteral("de");
        loaded.currency = QStringLiteral("eur");
        loaded.exchangeRate = 0.92;
        loaded.dockEnabled = false;
        QSignalSpy spy(&store, &DisplaySettings::changed);
        store.replace(loaded);
        QCOMPARE(spy.size(), 1);   // one load, one change
        QCOMPARE(spy.first().first().toStringList(),
                 (QStringList{"numberFormat", "currency", "exchangeRate", "dockEnabled"}));
        QCOMPARE(store.values(), loaded);
        // Loading equal values again is no change, and the count stays at 1.
        store.replace(loaded);
        QCOMPARE(spy.size(), 1);
        // The rate goes from the loaded 0.92 to 1.0, and the setter names that one field.
        store.setExchangeRate(1.0);
        QCOMPARE(spy.last().first().toStringList(), QStringList{"exchangeRate"});
    }

    // A chosen setting is what the store resolves to, whatever the desktop says.
    void displayResolvesChosenValues_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numbers");
        QTest::newRow("all chosen") << "fr" << "en" << "chf" << "en";
        // "system" means no choice of its own, so the number format follows the language, here
        // "en".
        QTest::newRow("numbers follow English") << "en" << "system" << "usd" << "en";
        // An empty number format is treated like "system" and follows the language too. A chosen
        // format is used as it is: in the first row the language is "fr" and the numbers are "en".
        QTest::newRow("numbers follow German") << "de" << "" << "eur" << "de";
        QTest::newRow("numbers follow another table language") << "it" << "system" << "eur" << "it";
    }
    void displayResolvesChosenValues() {
        QFETCH(QString, language);
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        DisplaySettings store;
        store.setLanguage(language);
        store.setNumberFormat(numberFormat);
        store.setCurrency(currency);
        store.setDateFormat(QStringLiteral("yyyy-MM-dd"));
        store.setDistanceUnit(QStringLiteral("miles"));
        QCOMPARE(store.resolvedLanguage(), language);
        QTEST(store.resolvedNumberFormat(), "numbers");
        QCOMPARE(store.resolvedCurrency(), currency);
        QCOMPARE(store.resolvedDateFormat(), QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(store.resolvedDistanceUnit(), QStringLiteral("miles"));
    }

    // The stores of the home page that lives now: the latest made, none once it is gone.
    void currentStore() {
        // This holds only if no CartStore is alive at this point. The other tests keep theirs as
        // local variables, so those are gone when their slot returns.
        QCOMPARE(CartStore::current(), nullptr);
        {
            CartStore first;
            FavouritesStore favourites;
            DisplaySettings display;
            QCOMPARE(CartStore::current(), &first);
            QCOMPARE(FavouritesStore::current(), &favourites);
            QCOMPARE(DisplaySettings::current(), &display);
            {
                // The newer store takes over as the current one while the first is still alive.
                CartStore second;
                QCOMPARE(CartStore::current(), &second);
            }
            // When the second store goes, the current one becomes null. It does not fall back to
            // the first, which still exists, so a page must not count on its store becoming
            // current again.
            QCOMPARE(CartStore::current(), nullptr);
        }
        QCOMPARE(FavouritesStore::current(), nullptr);
        QCOMPARE(DisplaySettings::current(), nullptr);
    }

    // "+7" hides order 7, "=1,2" puts the set the device kept.
    void hiddenOrders_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("hide one") << QStringList{"+7"} << "7" << QStringList{"7"};
        QTest::newRow("hide twice tells once") << QStringList{"+7", "+7"} << "7" << QStringList{"7"};
        // The text after the sign is empty. An empty id is ignored, or it could match other orders
        // that have no id.
        QTest::newRow("an order without an id is not hidden") << QStringList{"+"} << "" << QStringList{};
        // Order 1 went and order 3 came, told as "1,3". The joined texts are compared as they are,
        // so the store must name the ids in a steady order although hiddenIds() is a set.
        QTest::newRow("a load tells who came and went") << QStringList{"=1,2", "=2,3"} << "2,3"
                                                        << QStringList{"1,2", "1,3"};
        // The order of the ids means nothing in a set: "2,1" equals "1,2", so no signal follows.
        QTest::newRow("the same load tells nothing") << QStringList{"=1,2", "=2,1"} << "1,2" << QStringList{"1,2"};
        QTest::newRow("the account's end shows them all") << QStringList{"+4", "+9", "="} << ""
                                                          << QStringList{"4", "9", "4,9"};
    }
    void hiddenOrders() {
        QFETCH(QStringList, ops);
        OrdersStore* store = OrdersStore::instance();
        // The store is one shared instance that outlives a row, so ids hidden by the row before
        // must be cleared. This happens before the spy is made, to keep its signal out of the
        // record.
        store->setHidden({});
        QSignalSpy spy(store, &OrdersStore::hiddenChanged);
        for (const QString& op : ops) {
            if (op.startsWith('+'))
                store->hide(op.mid(1));
            else
                store->setHidden(idSet(op.mid(1)));
        }
        QFETCH(QString, hidden);
        // Compared as sets, so the order of the ids in the column does not matter.
        QCOMPARE(store->hiddenIds(), idSet(hidden));
        for (const QString& id : idSet(hidden))
            QVERIFY(store->isHidden(id));
        QStringList told;
        for (const QList<QVariant>& call : spy)
            told << call.first().toStringList().join(',');
        QTEST(told, "told");
    }

    // The kept request is the store's: a new one replaces it and says so, the same one again says
    // nothing, a discard drops it.
    void ordersRequest() {
        OrdersStore* store = OrdersStore::instance();
        // Drops a request an earlier user of the shared instance may have left, before the spy
        // starts counting.
        store->discardRequest();
        QSignalSpy spy(store, &OrdersStore::requestChanged);
        auto first = std::make_shared<OrdersFuture>(answered());
        store->setRequest(first);
        // The same pointer again is no change, so one signal is expected for the two calls.
        store->setRequest(first);
        QCOMPARE(store->request(), first);
        QCOMPARE(spy.count(), 1);
        // The reply may arrive through the event loop. QTRY_VERIFY keeps that loop running until
        // the condition holds or its time is up, where a plain QVERIFY could look too early.
        QTRY_VERIFY(first->hasReply());
        // The second request has the same content as the first but is another object, and that
        // makes it a change.
        auto second = std::make_shared<OrdersFuture>(answered());
        store->setRequest(second);
        QCOMPARE(store->request(), second);
        QCOMPARE(spy.count(), 2);
        store->discardRequest();
        // With no request left to drop, the second discard is silent: two replacements and one
        // discard make three signals.
        store->discardRequest();
        QVERIFY(!store->request());
        QCOMPARE(spy.count(), 3);
    }
    // Each edit names the fields it changed; an edit to nothing new tells nothing; a sign-out
    // names every field that was set.
    void session_data() {
        using Edit = std::function<void(SignInSession&)>;
        QTest::addColumn<SessionEdits>("edits");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<bool>("signedIn");
        // The edit used by most rows. It sets three fields in one go, which gives one signal
        // naming all three in the order isLoggedIn, userUsername, accessToken.
        const Edit signIn = [](SignInSession& s) {
            s.isLoggedIn = true;
            s.userUsername = QStringLiteral("anna");
            s.accessToken = QStringLiteral("t1");
        };
        QTest::newRow("nothing") << SessionEdits{} << QStringList{} << false;
        QTest::newRow("a sign-in names its fields") << SessionEdits{signIn}
                                                    << QStringList{"isLoggedIn,userUsername,accessToken"} << true;
        QTest::newRow("the same sign-in again tells nothing") << SessionEdits{signIn, signIn}
                                                              << QStringList{"isLoggedIn,userUsername,accessToken"} << true;
        QTest::newRow("one field") << SessionEdits{signIn, [](SignInSession& s) { s.twoFactorEnabled = true; }}
                                   << QStringList{"isLoggedIn,userUsername,accessToken", "twoFactorEnabled"} << true;
        QTest::newRow("the record and the picture")
            << SessionEdits{[](SignInSession& s) {
                   s.currentUser = signin::SessionUser::read(QVariantMap{{"id", 5}});
                   // An empty text is set where nothing was before. That counts as a change, and
                   // the field is named along with the record.
                   s.userProfileImage = QString();
               }}
            << QStringList{"currentUser,userProfileImage"} << false;
        // Four edits, three signals: setting productCount to 3 a second time changes nothing. A
        // change deep in the record, such as profile.name, is told as "currentUser", not by its
        // own name.
        QTest::newRow("a field of the record names the record")
            << SessionEdits{[](SignInSession& s) { s.currentUser = signin::SessionUser::read(QVariantMap{{"id", 5}}); },
                           [](SignInSession& s) { s.currentUser->productCount = 3; },
                           [](SignInSession& s) { s.currentUser->productCount = 3; },
                           [](SignInSession& s) { s.currentUser->profile.name = QStringLiteral("Mia"); }}
            << QStringList{"currentUser", "currentUser", "currentUser"} << false;
        // Assigning a fresh session is the sign-out. The signal names the four fields that differ
        // from the empty one, in one entry, though two separate edits had set them.
        QTest::newRow("sign-out names what was set")
            << SessionEdits{signIn, [](SignInSession& s) { s.businessName = QStringLiteral("Keller"); },
                           [](SignInSession& s) { s = SignInSession{}; }}
            << QStringList{"isLoggedIn,userUsername,accessToken", "businessName",
                           "isLoggedIn,userUsername,accessToken,businessName"}
            << false;
    }
    void session() {
        QFETCH(SessionEdits, edits);
        SessionStore store;
        QSignalSpy spy(&store, &SessionStore::changed);
        // One edit gives at most one signal, so a group of fields that belong together should be
        // changed within one edit; listeners then do not see it half done.
        for (const auto& edit : edits)
            store.edit(edit);
        QStringList told;
        for (const QList<QVariant>& call : spy)
            told << call.first().toStringList().join(',');
        QTEST(told, "told");
        QTEST(store.isSignedIn(), "signedIn");
    }

    void sessionClearAndUserId_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QVariant>("userId");
        QTest::newRow("a number") << QVariant(42) << QVariant(qint64(42));
        QTest::newRow("digits") << QVariant("42") << QVariant(qint64(42));
        // An invalid variant leaves the id key out of the record, see the map built below. No id
        // and an id that is no number both give an empty userId().
        QTest::newRow("no id") << QVariant() << QVariant();
        QTest::newRow("not a number") << QVariant("forty") << QVariant();
    }
    void sessionClearAndUserId() {
        QFETCH(QVariant, id);
        SessionStore store;
        SignInSession s;
        s.isLoggedIn = true;
        s.currentUser = signin::SessionUser::read(id.isValid() ? QVariantMap{{"id", id}} : QVariantMap{});
        // Replaces the whole session at once, before the spy is made, so the signals counted later
        // come from the two clear() calls.
        store.replace(s);
        QFETCH(QVariant, userId);
        QCOMPARE(store.userId() ? QVariant(*store.userId()) : QVariant(), userId);
        QSignalSpy spy(&store, &SessionStore::changed);
        store.clear();
        store.clear();
        // The first clear() ends the session and tells it; the second finds an empty session and
        // stays silent.
        QCOMPARE(spy.count(), 1);
        // Nothing may remain: the cleared session has to equal a newly made one in all the fields
        // its comparison covers.
        QCOMPARE(store.value(), SignInSession{});
        QVERIFY(!store.userId());
    }
};

// Runs the tests with a QCoreApplication. That gives the event loop QTRY_VERIFY needs, without a
// display.
QTEST_GUILESS_MAIN(TstStores)
#include "tst_stores.moc"
