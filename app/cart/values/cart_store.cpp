/*
 * Holds the cart in memory and reports differences by line id. A load fetches the cart reply, then
 * each entry's product in turn, and hands the result to setLines(), which compares it with the
 * held lines; a send waits for the server's reply and only then applies the same change here. Two
 * counters tie these together across suspensions: m_loadsStarted shows that a newer load has
 * begun, m_changes that the lines were altered after a reply came. The coroutines hold a QPointer
 * to the store and stop once it is gone.
 */
#include "cart/values/cart_store.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

#include "services/record_readers.h"

namespace {
QPointer<CartStore> g_current;

// First match wins; -1 when no line has the id, which the callers test before they use the index.
qsizetype indexOf(const cart::CartLines& lines, const QString& id) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).id() == id)
            return i;
    return -1;
}
}  // namespace

CartStore::CartStore(QObject* parent) : QObject(parent) { g_current = this; }

CartStore::~CartStore() {
    // A newer store may already have taken the place, and it must stay current when an older one
    // is destroyed.
    if (g_current == this)
        g_current = nullptr;
}

CartStore* CartStore::current() { return g_current; }

void CartStore::setCount(int count) {
    // Clamped before the comparison, so -2 on a count of 0 is no change and emits nothing.
    count = qMax(0, count);
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged(m_count);
}

void CartStore::clear() {
    setCount(0);
    clearLines();
    m_linesRead = false;
}

const cart::CartLine* CartStore::line(const QString& id) const {
    const qsizetype i = indexOf(m_lines, id);
    // Points into m_lines, so it holds only until the lines next change.
    return i < 0 ? nullptr : &m_lines.at(i);
}

void CartStore::setLines(cart::CartLines lines) {
    // Id to position in the held lines; the position lets the second loop compare a line with its
    // earlier self.
    QHash<QString, qsizetype> before;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        before.insert(m_lines.at(i).id(), i);
    QHash<QString, qsizetype> after;
    for (qsizetype i = 0; i < lines.size(); ++i)
        after.insert(lines.at(i).id(), i);

    QStringList changed;
    QStringList keptBefore, keptAfter;   // the ids in both, in each list's order
    for (const cart::CartLine& old : std::as_const(m_lines)) {
        if (after.contains(old.id()))
            keptBefore << old.id();
        else
            changed << old.id();
    }
    for (const cart::CartLine& now : std::as_const(lines)) {
        const auto was = before.constFind(now.id());
        if (was == before.constEnd()) {
            changed << now.id();
            continue;
        }
        keptAfter << now.id();
        if (!(m_lines.at(*was) == now))
            changed << now.id();
    }
    // With distinct ids both kept lists hold the same ids, so a move shows as a difference at some
    // index. Lines that came or went are left out of them and cause no false moves: A,B,C to B,C
    // reports only A, while A,B to B,A reports both.
    for (qsizetype i = 0; i < keptAfter.size(); ++i)
        if (keptAfter.at(i) != keptBefore.at(i) && !changed.contains(keptAfter.at(i)))
            changed << keptAfter.at(i);
    m_lines = std::move(lines);
    // Set even when nothing differs, so an empty cart reply also counts as read.
    m_linesRead = true;
    if (!changed.isEmpty())
        emit linesChanged(changed);
}

void CartStore::addLine(const cart::CartLine& line) {
    if (!m_linesRead)
        return;
    const qsizetype i = indexOf(m_lines, line.id());
    // Counted before the quantity is looked at: a load under way then reads again even when the
    // held quantity cannot be summed.
    ++m_changes;
    if (i < 0) {
        m_lines.append(line);
    } else {
        cart::CartLine& held = m_lines[i];
        // A held quantity that cannot be read stays unreadable: the next reply tells the sum.
        if (held.quantity && line.quantity)
            held.quantity = *held.quantity + *line.quantity;
        else
            return;
    }
    emit linesChanged({line.id()});
}

void CartStore::updateQuantity(const QString& id, double quantity) {
    const qsizetype i = indexOf(m_lines, id);
    // An equal quantity returns before m_changes is touched, so confirming the present value makes
    // no running load start over.
    if (i < 0 || quantity <= 0 || m_lines.at(i).quantity == quantity)
        return;
    ++m_changes;
    m_lines[i].quantity = quantity;
    m_lines[i].quantitySent = {};
    emit linesChanged({id});
}

void CartStore::removeLine(const QString& id) {
    const qsizetype i = indexOf(m_lines, id);
    if (i < 0)
        return;
    ++m_changes;
    m_lines.removeAt(i);
    emit linesChanged({id});
}

void CartStore::markOrdered(const QStringList& ids) {
    QStringList gone;
    for (const QString& id : ids) {
        const qsizetype i = indexOf(m_lines, id);
        if (i < 0)
            continue;
        m_lines.removeAt(i);
        gone << id;
    }
    // Counted even when none of the ids was held, since a load under way may carry a reply from
    // before the order.
    ++m_changes;
    // Why first: a view still showing them learns they were bought before they leave it.
    if (!ids.isEmpty())
        emit linesOrdered(ids);
    if (!gone.isEmpty())
        emit linesChanged(gone);
}

void CartStore::clearLines() {
    ++m_changes;
    if (m_lines.isEmpty())
        return;
    // Collected first, because the signal goes out after the lines are gone.
    QStringList ids;
    for (const cart::CartLine& l : std::as_const(m_lines))
        ids << l.id();
    m_lines.clear();
    emit linesChanged(ids);
}

namespace {

// A reply to a change: the server's sentence when it refused.
void readChangeReply(const QVariantMap& reply) {
    // A reply without the key also counts as a refusal.
    if (reply.value(QStringLiteral("success")) == QVariant(true))
        return;
    throw cart::ChangeRefused(records::text(reply, {QStringLiteral("message"), QStringLiteral("error")}));
}

}  // namespace

QCoro::Task<void> CartStore::load(cart::LineTexts texts, QString refusedText) {
    QPointer<CartStore> self(this);
    const quint64 started = ++m_loadsStarted;
    for (int round = 0;; ++round) {
        const QVariantMap reply = co_await ApiService::getCart();
        if (!self)
            co_return;
        // Noted before the product requests: they suspend, and the other methods can alter the
        // lines meanwhile.
        const quint64 changesAtReply = m_changes;
        const QList<cart::CartEntry> entries = cart::readCartReply(reply, refusedText);
        cart::CartLines valid;
        QList<QPair<qint64, qint64>> toDrop;
        for (const cart::CartEntry& entry : entries) {
            // Only the server saying the product is gone, or a product without the line's
            // variant, takes a line out; any other failure keeps it.
            enum class Outcome { Found, Gone, NotLoaded } outcome = Outcome::NotLoaded;
            std::optional<cart::LineProduct> product;
            try {
                product = cart::readProductReply(co_await ApiService::getProduct(entry.productId));
                if (product)
                    outcome = cart::productHasVariant(*product, entry.variantIdx) ? Outcome::Found : Outcome::Gone;
                else
                    qDebug().noquote() << "🛒 Product" << entry.productId << "reply without the product; line kept";
            } catch (const ApiException& e) {
                if (e.status() == 404)
                    outcome = Outcome::Gone;
                else
                    qDebug().noquote() << "🛒 Product" << entry.productId << "not loaded:" << printableFailure(e);
            } catch (const std::exception& e) {
                qDebug().noquote() << "🛒 Product" << entry.productId << "not loaded:" << printableFailure(e);
            }
            if (!self)
                co_return;
            switch (outcome) {
            case Outcome::Found:
                valid.append(cart::lineOf(entry, *product, texts));
                break;
            case Outcome::Gone:
                toDrop.append({entry.productId, entry.variantIdx});
                break;
            case Outcome::NotLoaded:
                valid.append(cart::lineFromEntry(entry, texts));
                break;
            }
        }
        for (const auto& [productId, variantIdx] : std::as_const(toDrop)) {
            try {
                qDebug().noquote() << "🛒 Removing line of unknown product" << productId << "variant" << variantIdx;
                // Goes to ApiService directly, not through sendRemoval(), so m_changes stays as it
                // is and a failed removal is only logged.
                co_await ApiService::removeFromCart(productId, variantIdx);
            } catch (const std::exception& e) {
                qDebug().noquote() << "🛒 Could not remove line of product" << productId << ":" << printableFailure(e);
            }
            if (!self)
                co_return;
        }
        if (!toDrop.isEmpty()) {
            // Rounds 0, 1 and 2 may start over and round 3 goes on, so one load reads the cart at
            // most four times. The reload for changed lines below shares this counter.
            if (round < maxDropReloads)
                continue;
            qDebug().noquote() << "🛒 Lines of unknown products are still in the cart after" << maxDropReloads
                               << "reloads; showing the others";
        }
        if (started != m_loadsStarted) {
            // A later read brings newer lines than this reply.
            qDebug().noquote() << "🛒 A cart read was overtaken; its older lines are not shown";
            co_return;
        }
        if (changesAtReply != m_changes && round < maxDropReloads)
            continue;   // the lines changed after this reply: it is read again
        // Nothing suspends between the checks above and this line, so their result still holds
        // here.
        setLines(std::move(valid));
        co_return;
    }
}

QCoro::Task<void> CartStore::sendQuantity(qint64 productId, qint64 quantityHundredths, qint64 variantIdx) {
    QPointer<CartStore> self(this);
    // Throws on a refusal, so the line below runs only for a change the server took; 250
    // hundredths reach the line as 2.5.
    readChangeReply(co_await ApiService::updateCartQuantity(productId, quantityHundredths, variantIdx));
    if (self)
        updateQuantity(cart::CartLine::idOf(productId, variantIdx), double(quantityHundredths) / 100.0);
}

QCoro::Task<void> CartStore::sendRemoval(qint64 productId, qint64 variantIdx) {
    QPointer<CartStore> self(this);
    readChangeReply(co_await ApiService::removeFromCart(productId, variantIdx));
    if (self)
        removeLine(cart::CartLine::idOf(productId, variantIdx));
}

QCoro::Task<void> CartStore::sendClear() {
    QPointer<CartStore> self(this);
    readChangeReply(co_await ApiService::clearCart());
    if (self)
        clearLines();
}
