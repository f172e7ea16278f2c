#include "cart/values/cart_store.h"

#include <QHash>
#include <QPointer>

namespace {
QPointer<CartStore> g_current;

qsizetype indexOf(const cart::CartLines& lines, const QString& id) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).id() == id)
            return i;
    return -1;
}
}  // namespace

CartStore::CartStore(QObject* parent) : QObject(parent) { g_current = this; }

CartStore::~CartStore() {
    if (g_current == this)
        g_current = nullptr;
}

CartStore* CartStore::current() { return g_current; }

void CartStore::setCount(int count) {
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
    return i < 0 ? nullptr : &m_lines.at(i);
}

void CartStore::setLines(cart::CartLines lines) {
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
    for (qsizetype i = 0; i < keptAfter.size(); ++i)
        if (keptAfter.at(i) != keptBefore.at(i) && !changed.contains(keptAfter.at(i)))
            changed << keptAfter.at(i);
    m_lines = std::move(lines);
    m_linesRead = true;
    if (!changed.isEmpty())
        emit linesChanged(changed);
}

void CartStore::addLine(const cart::CartLine& line) {
    if (!m_linesRead)
        return;
    const qsizetype i = indexOf(m_lines, line.id());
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
    if (i < 0 || quantity <= 0 || m_lines.at(i).quantity == quantity)
        return;
    m_lines[i].quantity = quantity;
    m_lines[i].quantitySent = {};
    emit linesChanged({id});
}

void CartStore::removeLine(const QString& id) {
    const qsizetype i = indexOf(m_lines, id);
    if (i < 0)
        return;
    m_lines.removeAt(i);
    emit linesChanged({id});
}

void CartStore::clearLines() {
    if (m_lines.isEmpty())
        return;
    QStringList ids;
    for (const cart::CartLine& l : std::as_const(m_lines))
        ids << l.id();
    m_lines.clear();
    emit linesChanged(ids);
}
